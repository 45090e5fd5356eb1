// The manuscripts of this computer that the hub lists: beta manuscripts and Format projects from
// the catalog, Publish drafts past their first step, with the open manuscript's own figures.
#include "author_hub/catalog.h"
#include "author_hub/hub/hub_actions.h"
#include "author_hub/hub/hub_window.h"
#include "common/digest.h"
#include "common/json.h"
#include "common/text.h"
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "model/record/project.h"
#include "model/record/word_pattern.h"
#include "publishing/edition_record.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/reader_controller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextDocument>
#include <exception>
#include <map>
#include <optional>

namespace evrelle::author_hub {

namespace {

const char UNTITLED[] = "Untitled Book";

// Records by project id, in the order their ids were first met; a replaced record keeps its place.
class HeldRecords {
public:
    ProjectPtr find(const QString& id) const {
        const auto found = by_id_.find(id);
        return found == by_id_.end() ? nullptr : found->second;
    }
    void put(const ProjectPtr& record) {
        if (!by_id_.count(record->project_id)) order_.push_back(record->project_id);
        by_id_[record->project_id] = record;
    }
    Projects list() const {
        Projects listed;
        for (const QString& id : order_) listed.push_back(by_id_.at(id));
        return listed;
    }

private:
    std::map<QString, ProjectPtr> by_id_;
    std::vector<QString> order_;
};

QString existing_file(const QString& path) { return !path.isEmpty() && QFileInfo(path).isFile() ? path : QString(); }

QString text_or(const Json& object, const char* key, const QString& fallback) {
    const QString text = json_text(object, key);
    return text.isEmpty() ? fallback : text;
}

// A new record for `id` whose extra is the held one's, if any.
ProjectPtr record_over(const HeldRecords& held, const QString& id, const QString& title) {
    ProjectPtr record = make_project(id, title);
    if (ProjectPtr before = held.find(id)) record->extra = before->extra;
    return record;
}

void add_catalog(HeldRecords& held, const std::vector<Json>& entries, const char* flag, bool first_step) {
    for (const Json& entry : entries) {
        const QString id = json_text(entry, "projectId");
        if (id.isEmpty() || (first_step && !exactly_true(entry, "firstStepComplete"))) continue;
        ProjectPtr record = record_over(held, id, text_or(entry, "title", QString::fromLatin1(UNTITLED)));
        record->manuscript_path = existing_file(json_text(entry, "manuscriptPath"));
        record->extra[flag] = true;
        held.put(record);
    }
}

void add_drafts(HeldRecords& held, const QString& folder) {
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        const std::optional<Json> parsed = parse_json(file.readAll());
        if (!parsed || !parsed->is_object() || !exactly_true(*parsed, "firstStepComplete")) continue;
        const Json& draft = *parsed;
        const QString id = json_text(draft, "projectId");
        if (id.isEmpty()) continue;
        const Json& details = json_member(draft, "workDetails", null_json());
        const Json work = details.is_object() ? details : Json::object();
        ProjectPtr record = record_over(held, id, text_or(work, "title", text_or(draft, "title", QString::fromLatin1(UNTITLED))));
        record->manuscript_path = existing_file(json_text(draft, "manuscriptPath"));
        record->cover_path = QFileInfo(path).path() + QLatin1Char('/') + QFileInfo(path).completeBaseName() + QStringLiteral(".cover");
        record->version_text = QStringLiteral("Publication in progress");
        record->extra["publishing_setup"] = true;
        record->extra["workDetails"] = to_ordered(work);
        held.put(record);
    }
}

QString setup_title(const model::ProjectRecord& project) {
    const Json& publishing = json_member(project.settings, "publishing", null_json());
    const Json& setup = publishing.is_object() ? json_member(publishing, "setup", null_json()) : null_json();
    return setup.is_object() ? json_text(setup, "title") : QString();
}

bool placeholder_title(const QString& title) {
    const QString folded = casefold(title.trimmed());
    return folded.isEmpty() || folded == QLatin1String("untitled book") || folded == QLatin1String("untitled") ||
           folded == QLatin1String("title not set");
}

void add_open_manuscript(HeldRecords& held, const shell::DocumentSession& session, WindowBridge* bridge_held) {
    const model::ProjectRecord& project = session.project();
    const QString id = json_text(project.manifest, "projectId");
    const ProjectPtr before = held.find(id);
    const QString path = session.path().value_or(QString());
    // A saved manuscript that Publish gave a book identity is the author's book even once its
    // draft is gone: its publication must not read as disconnected while it lies open here.
    const bool published_here = !path.isEmpty() && !json_text(project.manifest, "book_id").isEmpty();
    if (id.isEmpty() || (!before && !published_here)) return;
    QString title = before ? before->title : QString();
    if (placeholder_title(title)) title = setup_title(project);
    if (title.isEmpty()) title = json_text(project.manifest, "title");
    if (title.isEmpty() && !path.isEmpty()) title = QFileInfo(path).completeBaseName();
    if (title.isEmpty()) title = QString::fromLatin1(UNTITLED);
    ProjectPtr record = record_over(held, id, title);
    record->manuscript_path = path;
    if (before) record->cover_path = before->cover_path;
    record->version_text = QStringLiteral("Current manuscript");
    record->extra["local_available"] = true;
    if (published_here) record->extra["published_identity"] = true;
    record->extra["word_count"] = document_words(bridge_held, session.editor() ? session.editor()->core().document() : nullptr);
    held.put(record);
}

// The open manuscript's entry in the beta catalog follows its title and file while the journal
// still runs a beta for it; true when the entry was written again.
bool keep_beta_entry_current(shell::MainWindow& window, const QString& owner, const QString& location,
                             const std::vector<Json>& entries) {
    const shell::DocumentSession* session = window.active_session();
    const shell::ReaderController* reader = window.reader_integration();
    const shell::ReaderHubOperations* operations = reader ? reader->hub_operations() : nullptr;
    if (!session || !operations || !operations->beta_project) return false;
    const Json& manifest = session->project().manifest;
    const QString id = json_text(manifest, "projectId");
    const QString collection = QString::fromLatin1(catalog::BETA_MANUSCRIPTS);
    if (id.isEmpty() || !catalog::owns_for(owner, location, id, collection)) return false;
    const std::optional<Json> beta = operations->beta_project(id);
    if (!beta || exactly_true(*beta, "deleted")) return false;
    const QString title = text_or(manifest, "title", QString::fromLatin1(UNTITLED));
    const QString path = session->path().value_or(QString());
    // An entry that already says so is not written again on every load.
    for (const Json& entry : entries) {
        if (json_text(entry, "projectId") == id && json_text(entry, "title") == title &&
            json_text(entry, "manuscriptPath") == path && json_text(entry, "ownerAccountId") == owner)
            return false;
    }
    catalog::register_project_as(owner, location, id, title, path, collection, false);
    return true;
}

}  // namespace

qint64 document_words(WindowBridge* held, const QTextDocument* document) {
    if (!document) return 0;
    if (held && held->word_count.document == document && held->word_count.revision == document->revision())
        return held->word_count.words;
    const qint64 words = static_cast<qint64>(model::count_words(document->toPlainText()));
    if (held) held->word_count = {document, document->revision(), words};
    return words;
}

Projects author_hub_local_projects(shell::MainWindow& window) {
    HeldRecords held;
    const QString location = window.location();
    // One read of the stored login for every catalog look-up of this load.
    const QString owner = catalog::current_owner();
    const QString betas = QString::fromLatin1(catalog::BETA_MANUSCRIPTS);
    std::vector<Json> beta_entries = catalog::entries_for(owner, location, betas);
    try {
        if (keep_beta_entry_current(window, owner, location, beta_entries))
            beta_entries = catalog::entries_for(owner, location, betas);
    } catch (const std::exception&) {
        // An entry that cannot be rewritten is listed as it stands.
    }
    add_catalog(held, beta_entries, "beta_manuscript", false);
    add_catalog(held, catalog::entries_for(owner, location, QString::fromLatin1(catalog::FORMAT_PROJECTS)),
                "format_project", true);
    try {
        add_drafts(held, publish_drafts_folder(window));
    } catch (const std::exception&) {
        // A drafts folder that cannot be made holds no drafts to list.
    }
    if (const shell::DocumentSession* active = window.active_session()) add_open_manuscript(held, *active, bridge(window));
    for (const shell::DocumentSession* session : window.sessions()) {
        const model::ProjectRecord& project = session->project();
        if (session->read_only()) continue;
        const ProjectPtr record = held.find(json_text(project.manifest, "projectId"));
        if (!record) continue;
        // Built pages make the work formatted, not merely a Format project, whichever kind of
        // manuscript Format built them from (an imported Word document is one of kind "document").
        if (publishing::has_built_edition(project.settings)) record->extra["format_status"] = "formatted";
        if (json_text(project.manifest, "documentType") != QLatin1String("book")) continue;
        const QString title = setup_title(project);
        if (!title.isEmpty()) record->extra["savedTitle"] = title.toStdString();
        // Records travel as JSON-safe data: the cover's bytes as Base64 text.
        const QByteArray cover = publishing::stored_formatter_cover(project);
        if (!cover.isEmpty()) record->extra["cover_bytes"] = cover.toBase64().toStdString();
    }
    return held.list();
}

}  // namespace evrelle::author_hub
