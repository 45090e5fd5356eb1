#pragma once

#include "editor/core/spacing_cleanup.h"

#include <QDialog>
#include <QTextCursor>
#include <vector>

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QPlainTextEdit;

namespace evrelle::shell {
class DocumentSession;
class MainWindow;
}  // namespace evrelle::shell

namespace evrelle::panels {

// "Clean Up Spacing": the faults found in the session's selection (or the whole manuscript), the
// text as it will read, and Apply as one undo step. It closes without changes when the session
// ends or opens another manuscript.
class CleanupDialog : public QDialog {
    Q_OBJECT
public:
    CleanupDialog(shell::MainWindow& window, shell::DocumentSession& session);

    QCheckBox* spaces_box() const { return spaces_; }
    QCheckBox* blanks_box() const { return blanks_; }
    QLabel* summary() const { return summary_; }
    QPlainTextEdit* preview() const { return preview_; }
    QPushButton* apply_button() const;
    const std::vector<editor::SpacingChange>& changes() const { return changes_; }

    // Computes the changes for the scope again and shows them.
    void refresh();

private:
    void apply();

    shell::MainWindow& window_;
    shell::DocumentSession& session_;
    // A live cursor: its ends follow later edits.
    QTextCursor scope_;
    std::vector<editor::SpacingChange> changes_;
    QCheckBox* spaces_ = nullptr;
    QCheckBox* blanks_ = nullptr;
    QLabel* summary_ = nullptr;
    QPlainTextEdit* preview_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
};

// Runs the dialog on the window's active session; nothing when its editor is read-only.
void show_cleanup(shell::MainWindow& window);

}  // namespace evrelle::panels
