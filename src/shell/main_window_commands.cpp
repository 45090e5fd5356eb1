// New, open and recovery in the active pane, and the document-mode chrome that follows the
// manuscript installed there.
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "model/record/project.h"
#include "model/storage/recovery_store.h"
#include "shell/busy_work.h"
#include "shell/crutch_highlighter.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/recovery_dialog.h"

#include <QFileInfo>
#include <QLabel>
#include <QScopeGuard>
#include <QTextCursor>

namespace evrelle::shell {

bool MainWindow::install_project(model::ProjectRecord record, const std::optional<QString>& file,
                                 bool recovered) {
    const QString ident = json_text(record.manifest, "projectId");
    if ((file && path_in_use(*file, active_session_)) || document_in_use(ident, active_session_)) {
        prompts().message(this, {QMessageBox::Warning, QStringLiteral("Manuscript already open"),
                                 QStringLiteral("This manuscript is already open in the other pane. Close that pane "
                                                "before opening its recovery copy."),
                                 {}, {}, QMessageBox::Ok, QMessageBox::Ok});
        return false;
    }
    active_session_->install_project(std::move(record), file, recovered);
    return true;
}

void MainWindow::new_book() {
    if (!active_session_->confirm_changes()) return;
    install_project(model::new_project(QStringLiteral("book")), std::nullopt);
}

void MainWindow::new_document() {
    const TemplateHooks& templates = registry_.get<TemplateHooks>();
    if (!templates.choose_document) return;
    std::optional<NewDocument> made = templates.choose_document(*this);
    if (!made || !active_session_->confirm_changes()) return;
    if (!install_project(made->project, std::nullopt)) return;
    editor::PagedEditor* view = editor();
    if (made->starter_content) {
        // Never saved: Save asks for a file and checks against no earlier revision.
        active_session_->set_saved_revision(std::nullopt);
        active_session_->on_change();
        QTextCursor cursor = view->core().cursor();
        cursor.select(QTextCursor::BlockUnderCursor);
        view->core().set_cursor(cursor);
    }
    view->core().cursor_updated();
    view->setFocus();
}

void MainWindow::offer_recovery() {
    // Each slot is a whole book, read and held against its saved file (itself read whole): a book's
    // worth of work that waits on a worker with the window painting.
    const QString folder = active_session_->recovery().folder();
    std::vector<model::RecoveryCandidate> candidates =
        wait_busy(*this, QStringLiteral("Recovery copies"), QStringLiteral("Looking for recovery copies\u2026"),
                  opening_worker().submit([folder] { return model::RecoveryStore(folder).candidates(); }));
    // The books not taken are freed on the worker, not in the window's turn.
    const auto free_rest = qScopeGuard([&candidates] {
        if (!candidates.empty()) free_on(opening_worker(), std::move(candidates));
    });
    if (candidates.empty()) return;
    RecoveryDialog dialog(candidates, this);
    if (prompts().run(dialog) != QDialog::Accepted) return;
    const int row = dialog.selected();
    if (row < 0 || row >= int(candidates.size()) || !candidates[size_t(row)].project) return;
    model::RecoveryCandidate& candidate = candidates[size_t(row)];
    if (dialog.choice() == RecoveryDialog::Choice::recover) {
        if (!active_session_->confirm_changes()) return;
        const std::optional<QString> manual =
            candidate.manual_path.isEmpty() ? std::nullopt : std::optional<QString>(candidate.manual_path);
        install_project(std::move(*candidate.project), manual, true);
    } else if (dialog.choice() == RecoveryDialog::Choice::open_manual) {
        if (!candidate.manual_path.isEmpty() && QFileInfo::exists(candidate.manual_path))
            open_file(candidate.manual_path);
    }
}

void MainWindow::update_mode(bool update_notes_visibility) {
    const bool book = json_text(project().manifest, "documentType") == QLatin1String("book");
    if (QLabel* label = formatting_.mode_label) label->setText(book ? QStringLiteral("  BOOK  ") : QStringLiteral("  DOCUMENT  "));
    if (active_session_) active_session_->crutch().schedule();
    if (chrome_.reschedule_crutch) chrome_.reschedule_crutch(*this);
    const bool focused = chrome_.focus_mode_active && chrome_.focus_mode_active(*this);
    if (update_notes_visibility && !focused) view_.toggle_notes(book);
    refresh_.mark(Change::pane);
}

void MainWindow::session_installed(DocumentSession* session) {
    // Only the active manuscript reaches the chrome, and only once the window stands.
    if (session != active_session_ || !built_) return;
    // The Publish wizard's sections always belong to the active manuscript.
    if (chrome_.apply_publication_draft) chrome_.apply_publication_draft(*this);
    update_mode();
    if (chrome_.sync_author_tools) chrome_.sync_author_tools(*this);
}

}  // namespace evrelle::shell
