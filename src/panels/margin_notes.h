#pragma once

#include "shell/notes_view.h"

#include <QHash>
#include <QSize>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QListWidget;
class QListWidgetItem;
class QMenu;

namespace evrelle::shell {
class MainWindow;
}

namespace evrelle::panels {

class NoteCard;

// The notes column beside the pages. In margin mode each card floats at the height of its note's
// passage in the editor, pushed down below the card above; in all-notes mode the notes stand as
// rows of a scrolling list. Either way a card widget is made only for a note in sight: a manuscript
// may hold thousands of findings, and making or deleting a widget for each costs seconds. Heights
// are measured once per note on a hidden card and kept while the note stays the same. The column
// keeps nothing else but the rows of the last refresh; every action goes to the window by a signal.
class MarginNotes : public shell::NotesView {
    Q_OBJECT
public:
    explicit MarginNotes(shell::MainWindow& window, QWidget* parent = nullptr);
    ~MarginNotes() override;

    void update_notes(const std::vector<shell::NoteRow>& notes, bool show_all) override;
    QListWidgetItem* currentItem() const override;
    void choose(const QString& id) override;
    void _choose_all(const QString& id) override;
    void navigate(int direction) override;
    void update_navigation();
    void review_repetition(const QString& id, const QString& action);
    // The card's buttons for a row of the list of all notes, which its context menu offers: the
    // list reaches the keyboard and assistive technology by rows, not by the cards over them.
    void fill_row_menu(QMenu& menu, QListWidgetItem* item);

    // Margin mode's cards in sight, and the detached items that stand for them and for the
    // selected note (it stays the current one while out of sight).
    std::map<QString, NoteCard*> cards;
    std::map<QString, std::unique_ptr<QListWidgetItem>> items;
    // The list of all notes: an item for every row, a card only over the rows in sight.
    QListWidget* all_list = nullptr;
    std::map<QString, NoteCard*> all_cards;
    std::map<QString, QListWidgetItem*> all_items;
    bool all_mode = false;
    std::optional<std::string> list_key;
    std::vector<QString> ordered_ids;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // A note's height as measured for one width, kept while its row and whether it has an anchor
    // (which make its caption) stay the same.
    struct Measured {
        Json row;
        QString caption;  // of the row, anchored or not
        bool anchored = false;
        int width = -1;
        int height = 0;
        QStringList actions;  // the texts of the buttons the card offers
        bool of(const Json& note, bool with_anchor, int at) const;
    };
    // A hidden card of one mode (it inherits that mode's style) and the heights it measured; the
    // list's cards are made from the rows kept here.
    struct Measurer {
        NoteCard* card = nullptr;
        QHash<QString, Measured> heights;
        // Whether the note was last measured as it stands.
        bool current(const QString& id, const Json& row, bool anchored, int width) const;
        // `caption` is the row's caption, anchored or not.
        int height(const Json& row, const QString& caption, bool anchored, int width);
        // Forgets the notes no longer listed.
        void keep_only(const std::vector<QString>& ids);
    };

    NoteCard* make_card(const Json& row, const QString& caption, QWidget* parent);
    void place_margin_cards(const std::vector<shell::NoteRow>& notes);
    // Makes the card of a margin row, or brings the one it has up to date.
    NoteCard* margin_card(const QString& id, const Json& row, const QString& caption);
    void rebuild_all_list(const std::vector<shell::NoteRow>& notes, int card_width);
    // When `notes` are the listed notes with some left out, in their order: removes the others and
    // updates the kept rows in place, true; else false and nothing changed. Clearing or thinning a
    // long list of findings then costs no row made again.
    bool thin_all_list(const std::vector<shell::NoteRow>& notes, int card_width);
    // The width of the list's cards in a viewport that wide.
    static int card_width_for(int viewport_width);
    // Whether the list's rows, as measured, fit its viewport without a scroll bar.
    bool rows_fit() const;
    void set_list_row(QListWidgetItem& item, const Json& row, const QString& caption, bool anchored, int card_width);
    // Puts a card over each row of the list in sight and takes the others away; none while the
    // list is not on screen. The card holding the focus stays.
    void sync_all_cards();
    void _double_click_all(const QString& id);
    std::optional<QString> ask_reply(const QString& reader);

    // The ids of the list's items, in its order, and the viewport room they were measured for.
    std::vector<QString> list_ids_;
    QSize list_room_;
    bool changing_rows_ = false;
    Measurer margin_measurer_;
    Measurer list_measurer_;
    shell::MainWindow& window_;
};

}  // namespace evrelle::panels
