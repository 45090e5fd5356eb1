#include "aids/history_restore.h"

#include "common/error.h"
#include "common/ids.h"
#include "common/workers.h"
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "model/mapping/document.h"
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

HistoryRestore::HistoryRestore(shell::MainWindow& window, const QString& version)
    : window_(window), session_(window.active_session()), store_(nullptr), version_(version), generation_(0) {
    editor::PagedEditor* editor = window.editor();
    if (!session_ || !editor || editor->core().read_only())
        throw Error("Create an editable copy before restoring a historical pane.");
    store_ = session_->history().store();
    if (!store_) throw Error(QStringLiteral("Current saving still works. ") + session_->history().error());
    frozen_ = window.snapshot();
    // Taken after the snapshot, which is no edit: any later change of the writing raises it.
    generation_ = session_->generation();
    path_ = session_->path();
}

void HistoryRestore::prepare() {
    const QString ident = json_text(frozen_.manifest(), std::string_view("projectId"));
    // Read and made first: a missing, damaged or foreign version stops before anything is written.
    const model::ProjectRecord current = frozen_.record();
    // Kept as the editor will capture it, as a Word import is: the book is then read after the
    // install with nothing left over, so its recovery copy reads no paragraph again (a whole capture
    // on the interface thread held the window for more than a second).
    model::ProjectRecord restored =
        model::saved_form(restored_project(current, store_->read(ident, version_), window_.registry()));

    session_->checkpoint(current, path_);
    session_->history().flush();
    const std::optional<QString> safety = store_->append(current, QString::fromLatin1(SAFETY_VERSION_NAME), {}, true);
    if (!safety) throw Error("The current writing could not be preserved.");
    store_->read(ident, *safety);
    restored_ = std::move(restored);
    safety_ = *safety;
}

QString HistoryRestore::finish() {
    if (!restored_) throw Error("The earlier version was not prepared.");
    editor::PagedEditor* editor = window_.editor();
    if (window_.active_session() != session_ || session_->closed() || !editor || editor->core().read_only())
        throw Error("The manuscript was closed or made read-only meanwhile, so nothing was restored.");
    // What was kept as the safety version is what would be replaced; a change made since is not in it.
    if (session_->generation() != generation_)
        throw Error("The manuscript changed while the earlier version was being prepared, so nothing was replaced "
                    "and your change is kept. Choose Restore again to restore that version.");
    session_->install_earlier_state(std::move(*restored_));
    restored_.reset();
    return safety_;
}

QString safe_restore(shell::MainWindow& window, const QString& version) {
    HistoryRestore restore(window, version);
    future_result(restore.session().io().submit([&restore] { restore.prepare(); }));
    return restore.finish();
}

}  // namespace evrelle::aids
