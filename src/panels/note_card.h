#pragma once

#include "common/json.h"

#include <QColor>
#include <QList>
#include <QPushButton>
#include <QString>
#include <functional>
#include <optional>

class QLabel;

namespace evrelle::panels {

// The word a reader comment's status shows as ("Needs response", "Awaiting reader", …).
QString reader_status_text(const QString& status);
// The name of the reader who wrote a comment, "Beta reader" when the row names none.
QString reader_name(const Json& row);
// The caption of a row: its text after the prefix that says why it has no place, when it has none.
QString note_caption(const Json& row, bool anchored);
// The line above a Word comment's note: "Word comment", its author and its day.
QString word_comment_meta(const Json& row);
// A reader comment's colour for its status: the card accent, and the list's text on light or dark.
QColor reader_accent(const QString& status);
QColor reader_list_color(const QString& status, bool dark);

// One note of the notes column: a checkable card (checked while selected) with the note's meta
// line, caption, reply thread and the buttons its kind offers. It only reports what the author
// asked; the window acts on it.
class NoteCard : public QPushButton {
    Q_OBJECT
public:
    // `editor_notes` says whether the editing-copy operations are installed; without them an editor
    // note's buttons are shown disabled.
    NoteCard(const Json& row, const QString& caption, bool editor_notes, QWidget* parent = nullptr);

    // Shows `row` with `caption`; cheap when nothing changed.
    void update_note(const Json& row, const QString& caption);
    // The height the card needs at `width`, 54 to 440 px.
    int preferred_height(int width) const;
    // The buttons the card offers for its note now, in the order they stand.
    QList<QPushButton*> offered_actions() const;

    // Asks for a reply to the reader named; none when the author cancelled.
    std::function<std::optional<QString>(const QString& reader)> ask_reply;

    QString note_id;
    Json note;
    QLabel* meta_label = nullptr;
    QLabel* label = nullptr;
    QWidget* thread_widget = nullptr;
    QWidget* action_widget = nullptr;
    QWidget* repetition_actions = nullptr;
    QPushButton* edit_button = nullptr;
    QPushButton* delete_button = nullptr;
    QPushButton* reply_button = nullptr;
    QPushButton* resolve_button = nullptr;
    QPushButton* dismiss_button = nullptr;
    QPushButton* reopen_button = nullptr;
    QPushButton* place_button = nullptr;
    QPushButton* retry_button = nullptr;
    QPushButton* allow_button = nullptr;

signals:
    void doubleClicked();
    void editRequested(const QString& note_id);
    void deleteRequested(const QString& note_id);
    void replyRequested(const QString& note_id, const QString& text);
    void resolveRequested(const QString& note_id);
    void dismissRequested(const QString& note_id);
    void reopenRequested(const QString& note_id);
    void placeRequested(const QString& note_id);
    void repetitionRequested(const QString& note_id, const QString& action);
    void retryRequested(const QString& note_id);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void rebuild_thread(const Json& replies);
    void reply();

    bool editor_notes_;
    std::optional<std::string> thread_key_;
};

}  // namespace evrelle::panels
