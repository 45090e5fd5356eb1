#include "aids/history_restore.h"

#include "common/error.h"
#include "common/ids.h"
#include "common/workers.h"
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "model/mapping/record_snapshot.h"
#include "model/storage/revision_history.h"
#include "model/storage/snapshots.h"
#include "shell/document_session.h"
#include "shell/main_window.h"

namespace evrelle::aids {

model::ProjectRecord restored_project(const model::ProjectRecord& current, const model::ProjectRecord& historical,
                                      const Registry& registry) {
    const auto id = [](const model::ProjectRecord& project) {
        const QString text = json_text(project.manifest, std::string_view("projectId"));
        return normalized_uuid(text).value_or(text);
    };
    if (id(current) != id(historical)) throw Error("The selected version belongs to another document.");
    return model::as_next_revision(current, historical, registry);
}

QString safe_restore(shell::MainWindow& window, const QString& version) {
    shell::DocumentSession* session = window.active_session();
    editor::PagedEditor* editor = window.editor();
    if (!session || !editor || editor->core().read_only())
        throw Error("Create an editable copy before restoring a historical pane.");
    model::HistoryStore* store = session->history().store();
    if (!store) throw Error(QStringLiteral("Current saving still works. ") + session->history().error());

    const model::ProjectRecord current = window.snapshot().record();
    const QString ident = json_text(current.manifest, std::string_view("projectId"));
    // Read first: a missing or damaged version stops the restore before anything is written.
    const model::ProjectRecord historical = store->read(ident, version);

    const std::optional<QString> path = session->path();
    future_result(session->io().submit([session, current, path] { session->checkpoint(current, path); }));
    session->history().flush();
    const std::optional<QString> safety = store->append(current, QString::fromLatin1(SAFETY_VERSION_NAME), {}, true);
    if (!safety) throw Error("The current writing could not be preserved.");
    store->read(ident, *safety);

    session->install_earlier_state(restored_project(current, historical, window.registry()));
    return *safety;
}

}  // namespace evrelle::aids
