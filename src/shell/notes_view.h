#pragma once

#include "common/json.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QListWidgetItem;

namespace evrelle::shell {

class MainWindow;

// One row the notes column shows: a note-shaped row and the top of its anchor's line in the
// active editor's viewport, absent when it has no live anchor. The list of all notes shows only
// whether a row has one: there it is 0. The row is borrowed for the one refresh that hands it over
// (a copy of a thousand findings at each refresh costs more than showing them): the column copies
// what it keeps.
struct NoteRow {
    const Json& row;
    std::optional<double> y;
};

// The data roles every list item of the notes column carries.
inline constexpr int NOTE_ID_ROLE = Qt::UserRole;
inline constexpr int NOTE_TYPE_ROLE = Qt::UserRole + 1;
inline constexpr int NOTE_STATUS_ROLE = Qt::UserRole + 2;

// The notes column the panel places in its dock. The panels library makes the real one; the panel
// only needs this much of it.
class NotesView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    // Shows the rows of one refresh, already filtered and in document order; the rows live until
    // this returns.
    virtual void update_notes(const std::vector<NoteRow>& notes, bool show_all) = 0;
    // The item of the selected note, or null.
    virtual QListWidgetItem* currentItem() const = 0;
    // Selects a note in margin mode, or in the list of all notes.
    virtual void choose(const QString& id) = 0;
    virtual void _choose_all(const QString& id) = 0;
    // The previous (−1) or next (+1) note.
    virtual void navigate(int direction) = 0;
    // The selected note's id; the window clears it when it deletes that note.
    std::optional<QString> selected;

signals:
    void itemClicked(QListWidgetItem* item);
    void itemDoubleClicked(QListWidgetItem* item);
    void ownNoteDeleteRequested(const QString& note_id);
    void readerReplyRequested(const QString& note_id, const QString& text);
    void readerResolveRequested(const QString& note_id);
    void readerDismissRequested(const QString& note_id);
    void readerReopenRequested(const QString& note_id);
    void editorPlaceRequested(const QString& note_id);
    // Hands the unsent actions of a reader comment to the reader controller again.
    void readerRetryRequested(const QString& note_id);
};

// What later subsystems give the notes panel, installed in the program's registry. Without the
// column the panel is not built; without the editing-copy operations editor notes are shown,
// navigated and filtered, but their commands are disabled; without the others their buttons do
// nothing.
struct NotesHooks {
    // The notes column, made once for the window.
    std::function<NotesView*(MainWindow& window)> make_notes_list;
    // Editing copies: sets an editor note's status ("open" or "resolved"); false when the id names
    // no editor note of the active project.
    std::function<bool(MainWindow& window, const QString& note_id, const QString& status)> editor_status;
    // The review window of one editor note.
    std::function<void(MainWindow& window, const Json& note)> review_note;
    std::function<void(MainWindow& window)> import_copy;
    std::function<void(MainWindow& window)> show_history;
    // Publishing review: back to the step that opened it, and a repeated-phrase finding's action.
    std::function<void(MainWindow& window)> return_to_content;
    std::function<void(MainWindow& window, const QString& note_id, const QString& action)> review_repetition;
    // Author hub: back from a beta review.
    std::function<void(MainWindow& window)> return_to_beta_review;
};

}  // namespace evrelle::shell
