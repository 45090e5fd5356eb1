/*
 * Reads the active session's document for the publish checks and keeps one fingerprint cache per
 * main window. Each call goes from the window to its session, editor and document, and a gap on
 * that path ends in an empty string or a null document. The fingerprint call and the prepare call
 * share the same cache, which hangs on the window as a child object, so what one prepares is there
 * for the other.
 */
#include "publish/manuscript_checks.h"

#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "model/mapping/prose_text.h"
#include "publish/checks/manuscript_fingerprint.h"
#include "shell/document_session.h"
#include "shell/main_window.h"

#include <QObject>
#include <QTextDocument>

namespace evrelle::publish {
namespace {

// The window's kept fingerprint, owned by the window.
class KeptFingerprint : public QObject {
public:
    explicit KeptFingerprint(QObject* parent) : QObject(parent) {}
    FingerprintCache cache;
};

// Finds the cache by object name, or makes it on first use. The class declares no Q_OBJECT, so the
// lookup tells children apart by name alone: no other direct child of the window may carry this
// name.
KeptFingerprint& kept_fingerprint(shell::MainWindow& window) {
    static const QString name = QStringLiteral("PublishKeptFingerprint");
    if (auto* kept = window.findChild<KeptFingerprint*>(name, Qt::FindDirectChildrenOnly)) return *kept;
    auto* kept = new KeptFingerprint(&window);
    kept->setObjectName(name);
    return *kept;
}

editor::PagedEditor* manuscript_editor(shell::MainWindow& window) {
    shell::DocumentSession* session = window.active_session();
    return session ? session->editor() : nullptr;
}

}  // namespace

QString _publish_manuscript_text(shell::MainWindow& window) {
    try {
        editor::PagedEditor* editor = manuscript_editor(window);
        if (!editor) return {};
        if (const QTextDocument* document = editor->core().document()) return document->toPlainText();
    } catch (const std::exception&) {
    }
    return {};
}

QString _publish_prose_text(shell::MainWindow& window) {
    editor::PagedEditor* editor = manuscript_editor(window);
    const QTextDocument* document = editor ? editor->core().document() : nullptr;
    return document ? model::prose_plain_text(*document) : QString();
}

QString _publish_manuscript_fingerprint(shell::MainWindow& window) {
    editor::PagedEditor* editor = manuscript_editor(window);
    const QTextDocument* document = editor ? editor->core().document() : nullptr;
    // Without a session the project's settings are not read; an empty object takes their place
    // beside the null document.
    static const Json no_settings = Json::object();
    return kept_fingerprint(window).cache.fingerprint(document, window.active_session() ? window.project().settings
                                                                                         : no_settings);
}

void prepare_publish_fingerprint(shell::MainWindow& window) {
    editor::PagedEditor* editor = manuscript_editor(window);
    kept_fingerprint(window).cache.prepare(editor ? editor->core().document() : nullptr);
}

}  // namespace evrelle::publish
