#pragma once

// The author's side of the editing-copy round trip: the dialogs that create a copy, import a
// returned copy's comments, list the rounds and show one editor note; the status-bar indicator;
// and the two questions that keep rounds and editor notes from being lost. Every change goes
// through `commit`, which replaces only the editor's record and leaves the live document and its
// undo history alone.

#include "common/json.h"
#include "common/registry.h"
#include "model/record/project.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QTextCursor>
#include <optional>

class QPushButton;
class QVBoxLayout;

namespace evrelle::shell {
class MainWindow;
}

namespace evrelle::word {

// What the editing-copy workflow keeps with one window: the indicator button (made on first use)
// and the Editor Note dialog shown last.
class EditingCopyWindowState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    QPointer<QPushButton> editing_copy_status;
    QPointer<QDialog> _editor_note_dialog;
};
EditingCopyWindowState& editing_copy_state(shell::MainWindow& window);

// Fills the window's, the notes panel's and the record's editing-copy hooks.
void install_editing_copies(Registry& registry);

// ---- the operations behind the hooks ----
void update_indicator(shell::MainWindow& window);
void create_copy(shell::MainWindow& window);
void import_copy(shell::MainWindow& window, const std::optional<QString>& expected_id = std::nullopt);
void show_history(shell::MainWindow& window);
void review_note(shell::MainWindow& window, const Json& note);
// True when `ident` is an editor note of the window's manuscript (changed, or refused as read-only).
bool editor_status(shell::MainWindow& window, const QString& ident, const QString& status);
// True to go on.
bool confirm_fork(shell::MainWindow& window, const model::ProjectRecord& project);
bool confirm_editorial_discard(shell::MainWindow& window, const model::ProjectRecord& project,
                               const std::optional<QString>& path);

// ---- shared by the dialogs ----
struct WorkflowDialog {
    QDialog* dialog;  // a child of the window
    QVBoxLayout* layout;
};
// The look every workflow dialog shares: heading, explanation, and the caller's widgets below.
WorkflowDialog dialog(shell::MainWindow& window, const QString& title, const QString& explanation);
// A push button of the workflow's look; a primary one is the highlighted choice.
QPushButton* workflow_button(const QString& text, bool primary = false);
// An ISO-8601 time in local time, as "March 05, 2026 · 03:07 PM"; other texts unchanged.
QString date(const QString& value);
// False after telling the author that the manuscript is read-only.
bool _editable(shell::MainWindow& window);
// The live cursor of a placed note, or none (a note whose paragraphs are gone is marked orphaned).
std::optional<QTextCursor> _cursor(shell::MainWindow& window, Json& note);
// Makes `project`, made from a fresh capture, the manuscript's record and saves a recovery
// checkpoint. Throws Error when the text changed meanwhile, or when the checkpoint fails.
void commit(shell::MainWindow& window, model::ProjectRecord project);
// A recovery checkpoint of a fresh capture on the session's storage worker, awaited. Throws.
void checkpoint_now(shell::MainWindow& window);
// The destination with the extension ".docx" (any case kept) in place of another one, or added.
QString with_docx_extension(const QString& path);
// The proposed file name of a copy of a manuscript titled `title`.
QString copy_file_name(const QString& title);

}  // namespace evrelle::word
