#pragma once

// Find and Replace on a document session's find state, and its modeless dialog.

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QTextCursor>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace evrelle::shell {
class DocumentSession;
class MainWindow;
}  // namespace evrelle::shell

namespace evrelle::workspace {

// Selects the next (or previous) match of the session's find state, wrapping once; true on a
// match. With no search text the Find dialog opens for the window's active session instead.
bool find(shell::DocumentSession& session, bool backwards = false);
// The same on the window's active session ("Find Next", "Find Previous").
bool find(shell::MainWindow& window, bool backwards = false);

// Replaces every match in the session's manuscript (or inside `scope`) as one undo step; the
// number of replacements, 0 when read-only.
int replace_all(shell::DocumentSession& session, const QString& search, const QString& replacement,
                bool match_case = false, bool whole = false, const std::optional<QTextCursor>& scope = std::nullopt);

// Opens a dialog bound to the window's active session; `replace` picks the Find and Replace form,
// which a read-only session gets without its Replace controls.
void search_dialog(shell::MainWindow& window, bool replace);

// The modeless dialog: it acts on its own session even after the other pane became active (and
// makes that session active again), and closes when the session ends or gets another manuscript.
class FindDialog : public QDialog {
    Q_OBJECT
public:
    FindDialog(shell::MainWindow& window, shell::DocumentSession& session, bool replace);

    void find_next(bool backwards = false);
    void replace_one();
    void replace_every();

    QLineEdit* find_field() const { return find_field_; }
    // Null in the Find form.
    QLineEdit* replace_field() const { return replace_field_; }
    QCheckBox* case_box() const { return case_box_; }
    QCheckBox* whole_box() const { return whole_box_; }
    QCheckBox* scope_box() const { return scope_box_; }
    QLabel* message() const { return message_; }
    // The manuscript the dialog acts on; null once it has closed.
    shell::DocumentSession* session() const;

    // Escape closes the dialog and gives the keys back to the page, at the match.
    void reject() override;

private:
    // Moves the dialog off the selected match when it covers it.
    void keep_clear_of_match();
    // The fields into the session's find state and the session made active; null once the
    // session has closed.
    shell::DocumentSession* take_fields();

    QPointer<shell::DocumentSession> session_;
    std::optional<QTextCursor> selection_;
    QLineEdit* find_field_ = nullptr;
    QLineEdit* replace_field_ = nullptr;
    QCheckBox* case_box_ = nullptr;
    QCheckBox* whole_box_ = nullptr;
    QCheckBox* scope_box_ = nullptr;
    QLabel* message_ = nullptr;
};

}  // namespace evrelle::workspace
