#include "shell/session_editor_host.h"

#include "common/error.h"
#include "shell/document_session.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace evrelle::shell {

namespace {

const char* const UNREADABLE = "My Evrelle Styles could not be read. The saved file was not changed.";

bool builtin_style(const std::string& id) {
    return id == "normal" || id == "noSpacing" || id == "heading1" || id == "heading2" || id == "heading3";
}

}  // namespace

Json FolderStyleLibrary::read() {
    const QString path = QDir(folder_).filePath(QStringLiteral("styles.json"));
    if (!QFileInfo::exists(path)) return Json::object();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw Error(file.errorString());
    const std::optional<Json> content = parse_json(file.readAll());
    const Json& version = content ? json_member(*content, "version", null_json()) : null_json();
    const Json& styles = content ? json_member(*content, "styles", null_json()) : null_json();
    if (json_number(version) != 1.0 || !styles.is_object()) throw Error(UNREADABLE);
    for (const auto& [id, definition] : styles.items()) {
        if (!definition.is_object() || json_member(definition, "id", null_json()) != Json(id) ||
            !json_member(definition, "displayName", null_json()).is_string() ||
            !json_member(definition, "paragraph", null_json()).is_object() || builtin_style(id))
            throw Error(UNREADABLE);
    }
    return styles;
}

SessionEditorHost::SessionEditorHost(DocumentSession& session, const QString& location) : session_(session) {
    // A window without an application data folder has no library.
    if (!location.isEmpty()) library_.emplace(location);
}

editor::NoteCursors* SessionEditorHost::note_cursors() { return &session_.note_cursors(); }

editor::PersonalStyleLibrary* SessionEditorHost::library() { return library_ ? &*library_ : nullptr; }

}  // namespace evrelle::shell
