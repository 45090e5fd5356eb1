#pragma once

#include "common/json.h"
#include "shell/notes_view.h"
#include "shell/window_refresh.h"

#include <QObject>
#include <QString>
#include <QTextCursor>
#include <QTimer>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QDockWidget;
class QListWidgetItem;
class QPushButton;
class QToolButton;
class QWidget;

namespace evrelle::shell {

class DocumentSession;
class MainWindow;
class ReaderController;
class SidePanelTab;

// The filters of the notes panel, in menu order: title and key.
struct NotesFilter {
    const char* title;
    const char* key;
};
inline constexpr NotesFilter NOTES_FILTERS[] = {
    {"All notes", "all"},
    {"My notes", "mine"},
    {"Editor Notes", "editor"},
    {"Open", "open"},
    {"Unplaced Editor Notes", "unplaced_editor"},
    {"Reader feedback", "reader"},
    {"Needs response", "needs_response"},
    {"Awaiting reader", "awaiting_reader"},
    {"Resolved", "resolved"},
    {"Dismissed", "dismissed"},
    {"Unattached", "unattached"},
};

// Whether the filter `key` admits `row` (with its viewport position `y`); an empty or unknown key
// admits every row.
bool notes_filter_admits(const QString& key, const Json& row, const std::optional<double>& y);

// The right-hand column of the writing workspace: every note-shaped row of the active manuscript
// (the author's notes, imported editor notes, publishing findings and reader comments), filtered
// and in document order, handed to the notes column; and the window's operations on notes.
// Nothing of it is stored but the notes, their tombstones and the reader-comment review state.
class NotesPanel : public QObject {
    Q_OBJECT
public:
    explicit NotesPanel(MainWindow& window);

    // Builds the panel once, as the workspace splitter's third widget; nothing without a notes
    // column in the registry.
    void build_notes();
    bool built() const { return notes_list != nullptr; }

    // Recollects, filters, orders and shows the rows of the active manuscript.
    void refresh_notes();
    // The window's refresh pass: recollects after a change of the pane, otherwise only when a row
    // or the place of an anchor differs from the last refresh (a keystroke that moves no anchor
    // and writes no note costs a walk over the anchors; a write to the notes, which the session
    // marks, costs a digest of each row). True when it recollected.
    bool follow(Changes what);
    // How many times the rows were recollected and handed to the column.
    long long refreshes() const { return refreshes_; }
    // How many times an anchor's place was read (each costs laying out its line).
    long long measurements() const { return measurements_; }
    // How many rows were digested to tell whether they changed.
    long long digests() const { return digests_; }
    // A note at the caret, or on the selection `selection_cursor` holds.
    void add_note(const std::optional<QTextCursor>& selection_cursor = std::nullopt);
    // The row behind a list item (the column's current item when null), merged with its review
    // state for a reader comment; none when there is none.
    std::optional<Json> selected_note(QListWidgetItem* item = nullptr);
    void navigate_note(QListWidgetItem* item);
    void edit_note(QListWidgetItem* item);
    // Without an id, the selected row.
    void delete_note(const std::optional<QString>& note_id = std::nullopt);
    void place_editor_note(const QString& note_id);
    void import_editor_notes();
    void show_editing_copies();

    // The author's review of reader comments.
    void reply_reader_comment(const QString& note_id, const QString& text);
    void resolve_reader_comment(const QString& note_id);
    void dismiss_reader_comment(const QString& note_id);
    void reopen_reader_comment(const QString& note_id);
    // Hands the comment's unsent actions over again, oldest first.
    void retry_reader_comment(const QString& note_id);
    void _reader_comment_action(const QString& note_id, const QString& action, const Json& payload);

    void _set_notes_options_expanded(bool expanded);
    // The filter's key, "all" before the panel is built.
    QString filter_key() const;
    void select_filter(const QString& key);

    // The widgets, null until built.
    QWidget* notes_shell = nullptr;
    QWidget* notes_tab_rail = nullptr;
    SidePanelTab* notes_edge_tab = nullptr;
    QDockWidget* notes_dock = nullptr;
    QToolButton* notes_options_toggle = nullptr;
    QWidget* notes_options = nullptr;
    QPushButton* import_button = nullptr;
    QCheckBox* all_notes = nullptr;
    QComboBox* notes_filter = nullptr;
    QPushButton* return_to_content = nullptr;
    QPushButton* return_to_beta = nullptr;
    QPushButton* previous_note = nullptr;
    QPushButton* next_note = nullptr;
    NotesView* notes_list = nullptr;
    QPushButton* add_button = nullptr;

private:
    // Every note-shaped row of the active manuscript in collecting order, with its live anchor
    // when it has one. Rows made for the visit (reader comments) are kept in `made` when given,
    // so that every row visited outlives the walk.
    void each_row(const std::function<void(const Json& row, const QTextCursor* anchor)>& visit,
                  std::deque<Json>* made = nullptr);
    // Where the editor's viewport stands in the column: the cards are placed from it.
    double column_origin() const;
    // Whether the rows, their anchors' places and the column's origin are those of the last refresh.
    bool placement_current();
    // The note text dialog: the plain text and whether OK was pressed.
    std::optional<QString> _note_text_dialog(const QString& title, const QString& prompt, const QString& text);
    // Where a live cursor stands: its document position, the viewport y of its line's top and
    // its page.
    struct Place {
        double position;
        std::optional<double> y;
        int page;
    };
    Place place(const QTextCursor& cursor);
    // What every write to the rows raises: the active manuscript's notes revision and the reader
    // controller's. Rows are digested only when it moved.
    struct RowsStamp {
        const DocumentSession* session;
        long long notes;
        const ReaderController* reader;
        long long readers;
        bool operator==(const RowsStamp&) const = default;
    };
    RowsStamp rows_stamp() const;
    std::size_t digest(const Json& row);
    // What moves every page on the screen: the scroll, the zoom and the page grid.
    struct PageView {
        double origin;
        double height;
        double zoom;
        int columns;
        bool operator==(const PageView&) const = default;
    };
    PageView page_view() const;
    // The pages placed anew since the last refresh's places, when the places it read hold on the
    // others (the same rows under the same page view); every page otherwise.
    std::pair<int, int> replaced_since_seen(bool rows_as_seen);
    // The project note with that id, or null.
    Json* project_note(const QString& note_id);
    bool editing_allowed() const;
    void hand_over(Json& entry, const QString& note_id, const QString& action, const Json& payload);

    // What the last refresh collected, before filtering: each row's digest (a copy of every row
    // would cost a thousand findings' records made and freed again at each refresh), its anchor (a
    // cursor sharing the anchor's, so it follows the text) and the anchor's document position
    // (infinite without one), place (0 in the list of all notes, which shows only whether a note
    // has one) and page. An anchor on a page before the first one the page layout has placed anew
    // since `seen_placements_`, under the same page view, stands where it stood.
    struct Seen {
        std::size_t row;
        std::optional<QTextCursor> anchor;
        double position;
        std::optional<double> y;
        int page;
        // Whether `y` was read since the anchor last may have moved: a check that stops below the
        // column leaves the anchors after it unread.
        bool read = true;
    };
    std::vector<Seen> seen_;
    // The indices of `seen_` in the order of the text.
    std::vector<std::size_t> seen_order_;
    std::optional<RowsStamp> seen_stamp_;
    bool seen_listing_ = false;
    double seen_origin_ = 0;
    std::optional<PageView> seen_view_;
    long long seen_placements_ = -1;
    long long refreshes_ = 0;
    long long measurements_ = 0;
    long long digests_ = 0;

    MainWindow& window_;
};

}  // namespace evrelle::shell
