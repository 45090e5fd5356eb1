// New, open and recovery in the active pane, and the File menu that reaches them.
#include "editor/paged_editor.h"
#include "model/record/project.h"
#include "shell/main_window.h"
#include "shell/recovery_dialog.h"

#include <QFileInfo>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

namespace evrelle::shell {

void MainWindow::build_file_menu() {
    // The plain File menu of the first builds; the command registry replaces it.
    file_menu_ = menuBar()->addMenu(QStringLiteral("&File"));
    const auto add = [this](const QString& title, const QKeySequence& shortcut, auto handler) {
        QAction* action = file_menu_->addAction(title);
        action->setShortcut(shortcut);
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    add(QStringLiteral("&New"), QKeySequence::New, [this] { new_book(); });
    add(QStringLiteral("&Open…"), QKeySequence::Open, [this] { open_file(); });
    add(QStringLiteral("&Save"), QKeySequence::Save, [this] { save(); });
    add(QStringLiteral("Save &As…"), QKeySequence::SaveAs, [this] { save(true); });
    file_menu_->addSeparator();
    add(QStringLiteral("&Quit"), QKeySequence::Quit, [this] { close(); });
}

bool MainWindow::install_project(const model::ProjectRecord& record, const std::optional<QString>& file,
                                 bool recovered) {
    const QString ident = json_text(record.manifest, "projectId");
    if ((file && path_in_use(*file, active_session_)) || document_in_use(ident, active_session_)) {
        prompts().message(this, {QMessageBox::Warning, QStringLiteral("Manuscript already open"),
                                 QStringLiteral("This manuscript is already open in the other pane. Close that pane "
                                                "before opening its recovery copy."),
                                 {}, {}, QMessageBox::Ok, QMessageBox::Ok});
        return false;
    }
    active_session_->install_project(record, file, recovered);
    return true;
}

void MainWindow::new_book() {
    if (!active_session_->confirm_changes()) return;
    install_project(model::new_project(QStringLiteral("book")), std::nullopt);
}

void MainWindow::offer_recovery() {
    const std::vector<model::RecoveryCandidate> candidates = active_session_->recovery().candidates();
    if (candidates.empty()) return;
    RecoveryDialog dialog(candidates, this);
    if (prompts().run(dialog) != QDialog::Accepted) return;
    const int row = dialog.selected();
    if (row < 0 || row >= int(candidates.size()) || !candidates[size_t(row)].project) return;
    const model::RecoveryCandidate& candidate = candidates[size_t(row)];
    if (dialog.choice() == RecoveryDialog::Choice::recover) {
        if (!active_session_->confirm_changes()) return;
        const std::optional<QString> manual =
            candidate.manual_path.isEmpty() ? std::nullopt : std::optional<QString>(candidate.manual_path);
        install_project(*candidate.project, manual, true);
    } else if (dialog.choice() == RecoveryDialog::Choice::open_manual) {
        if (!candidate.manual_path.isEmpty() && QFileInfo::exists(candidate.manual_path))
            open_file(candidate.manual_path);
    }
}

}  // namespace evrelle::shell
