/*
 * Shows notes as cards, either beside the text they are anchored to or in a scrolling list of all
 * notes. update_notes() takes the new rows, stores their order in ordered_ids and then places
 * margin cards or brings the list up to date. Heights come from one hidden measuring card per mode
 * and are cached by note id, while sync_all_cards() gives real cards to list rows in sight.
 * `selected` is shared by both modes, so a selection survives the switch. User actions leave as
 * signals; clicks carry a list item, which in margin mode comes from `items` and belongs to no
 * list widget.
 */
#include "panels/margin_notes.h"

#include "editor/paged_editor.h"
#include "panels/note_card.h"
#include "panels/notes_delegate.h"
#include "shell/command_registry.h"
#include "shell/main_window.h"
#include "shell/notes_panel.h"
#include "theme/style_tokens.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QSet>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace evrelle::panels {

namespace {

QString row_status_text(const Json& row) { return json_text(row, "status", QStringLiteral("open")); }

// What decides whether the list of all notes must be built again; positions are not part of it.
// Each text is written with its length first, so no two different row lists give one key.
std::string content_key(const std::vector<shell::NoteRow>& notes) {
    std::string key;
    const auto add_text = [&key](const std::string& text) {
        key += std::to_string(text.size());
        key += ':';
        key += text;
    };
    const auto add = [&](const Json& value) {
        // The letter keeps strings apart from other values: the string 12 is written as s2:12 and
        // the number 12 as j2:12.
        key += value.is_string() ? 's' : 'j';
        add_text(value.is_string() ? value.get_ref<const std::string&>() : value.dump());
    };
    for (const shell::NoteRow& note : notes) {
        const Json& row = note.row;
        add(json_member(row, "id", null_json()));
        add(json_member(row, "text", null_json()));
        key += json_member(row, "orphaned", null_json()) == Json(true) ? 'o' : '-';
        add(json_member(row, "type", null_json()));
        add(json_member(row, "status", null_json()));
        // Absent replies are written like an empty array, so a row that merely gains an empty list
        // does not cause a rebuild.
        const Json& replies = json_member(row, "replies", null_json());
        add_text(replies.is_null() ? std::string("[]") : replies.dump());
        key += json_member(row, "syncPending", null_json()) == Json(true) ? 'p' : '-';
        // A row that lost its anchor is captioned so.
        key += note.y ? 'a' : 'u';
    }
    return key;
}

void set_roles(QListWidgetItem& item, const Json& row) {
    item.setData(shell::NOTE_ID_ROLE, json_text(row, "id"));
    item.setData(shell::NOTE_TYPE_ROLE, json_text(row, "type"));
    item.setData(shell::NOTE_STATUS_ROLE, row_status_text(row));
}

// Whether the window's focus is on `card` or inside it: such a card stays though its row left the
// sight.
bool holds_focus(const NoteCard* card) {
    const QWidget* focused = card->window()->focusWidget();
    return focused && (focused == card || card->isAncestorOf(focused));
}

// Takes a card away once the event that may have come from it is over.
void dispose(NoteCard* card) {
    // Deletion waits for the event loop, and without hiding the card would stay on screen until
    // then.
    card->hide();
    card->deleteLater();
}

}  // namespace

bool MarginNotes::Measured::of(const Json& note, bool with_anchor, int at) const {
    // The caption follows from the row and whether it has an anchor.
    return width == at && anchored == with_anchor && row == note;
}

// Lets thin_all_list() skip an unchanged row before its caption is even built.
bool MarginNotes::Measurer::current(const QString& id, const Json& row, bool anchored, int width) const {
    const auto found = heights.constFind(id);
    return found != heights.cend() && found->of(row, anchored, width);
}

int MarginNotes::Measurer::height(const Json& row, const QString& caption, bool anchored, int width) {
    Measured& measured = heights[json_text(row, "id")];
    if (measured.of(row, anchored, width)) return measured.height;
    // All rows of a mode share this one card, so it is refilled unless it still shows this very
    // row and caption.
    if (card->note != row || card->label->text() != caption) card->update_note(row, caption);
    QStringList actions;
    // The button texts are cached with the height, because on a later cache hit the measuring card
    // may be showing another note.
    for (const QPushButton* button : card->offered_actions()) actions << button->text();
    measured = {row, caption, anchored, width, card->preferred_height(width), actions};
    return measured.height;
}

void MarginNotes::Measurer::keep_only(const std::vector<QString>& ids) {
    // A quick way out that tolerates some stale entries: with three ids and three heights, one of
    // them unlisted, nothing is erased, and with a fourth height the unlisted ones go. The cache
    // therefore never stays larger than the list of ids.
    if (heights.size() <= qsizetype(ids.size())) return;
    const QSet<QString> listed(ids.begin(), ids.end());
    for (auto it = heights.begin(); it != heights.end();) it = listed.contains(it.key()) ? std::next(it) : heights.erase(it);
}

MarginNotes::MarginNotes(shell::MainWindow& window, QWidget* parent) : NotesView(parent), window_(window) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumHeight(100);
    all_list = new QListWidget(this);
    all_list->setWordWrap(true);
    all_list->setStyleSheet(workspace::NOTES_STYLE);
    all_list->setItemDelegate(new NotesDelegate(all_list));
    // Rows differ in height and can be tall, so the list scrolls by pixels instead of jumping by
    // whole rows.
    all_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    all_list->hide();
    // The list's signals are emitted again as this view's own, so a listener connects to one
    // object for both modes.
    connect(all_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        shell::run_guarded(QStringLiteral("Notes"), [&] { emit itemClicked(item); });
    });
    connect(all_list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        shell::run_guarded(QStringLiteral("Notes"), [&] { emit itemDoubleClicked(item); });
    });
    // From the keyboard: the arrows move along the rows, Enter goes to the note as a click does.
    connect(all_list, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        shell::run_guarded(QStringLiteral("Notes"), [&] { _choose_all(item->data(shell::NOTE_ID_ROLE).toString()); });
    });
    all_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(all_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        shell::run_guarded(QStringLiteral("Notes"), [&] {
            QListWidgetItem* item = all_list->itemAt(at);
            // A request from the keyboard can come with a point that no row covers; the current
            // row is meant then.
            if (!item) item = all_list->currentItem();
            if (!item) return;
            QMenu menu(this);
            fill_row_menu(menu, item);
            if (!menu.isEmpty()) menu.exec(all_list->viewport()->mapToGlobal(all_list->visualItemRect(item).center()));
        });
    });
    connect(all_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        // While the rows change the cards are put right once they are done.
        if (!changing_rows_) sync_all_cards();
    });

    // The measuring cards stand where the cards of their mode do, so the same style applies.
    margin_measurer_.card = new NoteCard(Json::object(), QString(), false, this);
    // Stays hidden for its whole life: it is filled with one row after another and asked for
    // heights and offered actions.
    margin_measurer_.card->hide();
    list_measurer_.card = new NoteCard(Json::object(), QString(), false, all_list->viewport());
    list_measurer_.card->hide();
}

MarginNotes::~MarginNotes() = default;

// Returns nullopt when the dialog is cancelled and the typed text, possibly empty, when it is
// accepted, so the caller can tell the two apart.
std::optional<QString> MarginNotes::ask_reply(const QString& reader) {
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Reply to beta reader"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(QStringLiteral("Reply to %1:").arg(reader));
    // The reader's name goes into this label, and QLabel would otherwise render markup found in
    // it.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    layout->addWidget(label);
    auto* text = new QPlainTextEdit;
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    text->setFocus();
    if (window_.prompts().run(dialog) != QDialog::Accepted) return std::nullopt;
    return text->toPlainText();
}

void MarginNotes::fill_row_menu(QMenu& menu, QListWidgetItem* item) {
    const QString id = item->data(shell::NOTE_ID_ROLE).toString();
    // Rows out of sight usually have no card, and the menu is made from the card's buttons. The
    // row is scrolled into view and the cards are synced explicitly, since no scroll signal comes
    // if the list did not move. Without a card even then, the menu stays empty and is not opened.
    if (!all_cards.count(id)) {
        all_list->scrollToItem(item);
        sync_all_cards();
    }
    const auto found = all_cards.find(id);
    if (found == all_cards.end()) return;
    for (QPushButton* button : found->second->offered_actions()) {
        // A single ampersand marks a shortcut letter in a menu, so it is doubled below to appear
        // as a character.
        QString text = button->text();
        // The card may be replaced while the menu is open; the action then does nothing.
        menu.addAction(text.replace(u'&', QStringLiteral("&&")), button, [button = QPointer<QPushButton>(button)] {
            if (button) button->click();
        });
    }
}

// Connects the requests that both modes treat alike. Clicks, double clicks and edits are left to
// the callers, because they lead to different handlers in the margin and in the list.
NoteCard* MarginNotes::make_card(const Json& row, const QString& caption, QWidget* parent) {
    const bool editor_notes = bool(window_.registry().get<shell::NotesHooks>().editor_status);
    auto* card = new NoteCard(row, caption, editor_notes, parent);
    card->ask_reply = [this](const QString& reader) { return ask_reply(reader); };
    connect(card, &NoteCard::repetitionRequested, this, &MarginNotes::review_repetition);
    connect(card, &NoteCard::deleteRequested, this, &MarginNotes::ownNoteDeleteRequested);
    connect(card, &NoteCard::replyRequested, this, &MarginNotes::readerReplyRequested);
    connect(card, &NoteCard::resolveRequested, this, &MarginNotes::readerResolveRequested);
    connect(card, &NoteCard::dismissRequested, this, &MarginNotes::readerDismissRequested);
    connect(card, &NoteCard::reopenRequested, this, &MarginNotes::readerReopenRequested);
    connect(card, &NoteCard::placeRequested, this, &MarginNotes::editorPlaceRequested);
    connect(card, &NoteCard::retryRequested, this, &MarginNotes::readerRetryRequested);
    return card;
}

void MarginNotes::update_notes(const std::vector<shell::NoteRow>& notes, bool show_all) {
    ordered_ids.clear();
    for (const shell::NoteRow& note : notes) ordered_ids.push_back(json_text(note.row, "id"));
    // A selection whose note is gone has to be dropped before update_navigation() works out its
    // position.
    if (selected && std::find(ordered_ids.begin(), ordered_ids.end(), *selected) == ordered_ids.end()) selected.reset();
    update_navigation();
    all_mode = show_all;
    all_list->setVisible(show_all);

    if (show_all) {
        // The margin's cards, items and heights are given up on the change to the list; on later
        // calls in this mode they are empty already.
        for (const auto& [id, card] : cards) dispose(card);
        cards.clear();
        items.clear();
        margin_measurer_.heights.clear();
        {
            // Adding and removing rows moves the scroll bar, whose handler would sync cards
            // against a half-built list. The flag falls back at the end of the block, before
            // sync_all_cards() runs for the finished rows.
            const QScopedValueRollback changing(changing_rows_, true);
            const std::string key = content_key(notes);
            // This is the room without scroll bars, so a bar that comes or goes does not count as
            // a new size.
            const QSize room = all_list->maximumViewportSize();
            // Rows measured for another room would be shown clipped or with gaps.
            if (key != list_key || room != list_room_) {
                // Rows are measured for the width they will be shown at. A list longer than the
                // viewport shows a scroll bar, and measuring a thousand rows twice takes a visible
                // while: they are measured beside the scroll bar first, and measured again for the
                // full width only when they all fit without it.
                const int narrow = card_width_for(room.width() - all_list->verticalScrollBar()->sizeHint().width());
                // Thinning keeps the existing items and cards, so it is tried first; it refuses
                // when a note is new or has moved, and the list is then built from nothing.
                if (!thin_all_list(notes, narrow)) rebuild_all_list(notes, narrow);
                // The ids already match at this point, so this call cannot fail and only measures
                // the rows again for the wider card.
                if (rows_fit()) thin_all_list(notes, card_width_for(room.width()));
                // Stored after the rows are done, so that if building them throws, the next update
                // tries again.
                list_key = key;
                list_room_ = room;
            }
            list_measurer_.keep_only(ordered_ids);
        }
        sync_all_cards();
        return;
    }

    // A key is set only while the list holds built rows, so this runs once on leaving the list
    // mode. all_cards and all_items point into the list and must be emptied together with it.
    if (list_key) {
        const QScopedValueRollback changing(changing_rows_, true);
        all_list->clear();
        all_cards.clear();
        all_items.clear();
        list_ids_.clear();
        list_measurer_.heights.clear();
        list_key.reset();
    }
    place_margin_cards(notes);
    margin_measurer_.keep_only(ordered_ids);
}

void MarginNotes::place_margin_cards(const std::vector<shell::NoteRow>& notes) {
    // Top of the editor's viewport in this widget's coordinates; the positions of the rows are
    // added to it.
    double origin = 0;
    if (editor::PagedEditor* editor = window_.editor())
        origin = mapFromGlobal(editor->viewport()->mapToGlobal(QPoint(0, 0))).y();
    // A start far above the view, so that the first card is not pushed down by a card before it.
    double bottom = -1'000'000'000.0;
    const int width = std::max(100, this->width() - 12);
    QSet<QString> shown;
    // The rows are expected in order of position: the loop ends at the first card below the lower
    // edge, so a higher note listed after it would get no card.
    for (const shell::NoteRow& note : notes) {
        // Cards are pushed down to keep a gap of 8. If two notes want 100 and 120 and the first
        // card is 60 high, bottom becomes 160 and the second card goes to 168. A note without a
        // position asks for 8.
        const double desired = note.y ? origin + *note.y : 8.0;
        const double top = std::max(desired, bottom + 8);
        // This card and every later one stand below the column.
        if (top > this->height()) break;
        const QString caption = note_caption(note.row, note.y.has_value());
        const int height = margin_measurer_.height(note.row, caption, note.y.has_value(), width);
        bottom = top + height;
        // A card wholly above the view had to be measured, since its height pushes the later ones
        // down, but it needs no widget.
        if (bottom < 0) continue;
        const QString id = json_text(note.row, "id");
        NoteCard* card = margin_card(id, note.row, caption);
        card->setGeometry(6, int(std::lround(top)), width, height);
        card->setChecked(selected && *selected == id);
        card->show();
        shown.insert(id);
    }
    for (auto it = cards.begin(); it != cards.end();) {
        if (shown.contains(it->first)) {
            ++it;
            continue;
        }
        dispose(it->second);
        it = cards.erase(it);
    }
    // The selected note keeps its item after its card has scrolled away, so currentItem() can
    // still return it.
    for (auto it = items.begin(); it != items.end();)
        it = cards.count(it->first) || (selected && *selected == it->first) ? std::next(it) : items.erase(it);
}

// Returns the card for a note, making or refilling it only when needed, and keeps the note's item
// in step with it, so that emitted items carry the current caption and roles.
NoteCard* MarginNotes::margin_card(const QString& id, const Json& row, const QString& caption) {
    // For a new id this is a null entry in the map, and the assignment through the reference
    // stores the new card there.
    NoteCard*& card = cards[id];
    std::unique_ptr<QListWidgetItem>& item = items[id];
    if (!item) item = std::make_unique<QListWidgetItem>();
    if (!card) {
        card = make_card(row, caption, this);
        connect(card, &QPushButton::clicked, this, shell::guarded(QStringLiteral("Notes"), [this, id] { choose(id); }));
        // The item is looked up by id when the event comes, because the one existing now may have
        // been erased by then.
        const auto double_click = shell::guarded(QStringLiteral("Notes"), [this, id] {
            if (const auto found = items.find(id); found != items.end()) emit itemDoubleClicked(found->second.get());
        });
        connect(card, &NoteCard::doubleClicked, this, double_click);
        connect(card, &NoteCard::editRequested, this, double_click);
    } else if (card->note != row || card->label->text() != caption) {
        card->update_note(row, caption);
    } else {
        return card;
    }
    item->setText(caption);
    set_roles(*item, row);
    return card;
}

// A viewport of 400 gives 400 - 12 = 388 and then 384. At 112 or less the inner floor gives 100,
// less 4 is 96, and the outer floor lifts it to 100 again.
int MarginNotes::card_width_for(int viewport_width) { return std::max(100, std::max(100, viewport_width - 12) - 4); }

bool MarginNotes::rows_fit() const {
    const int room = all_list->maximumViewportSize().height();
    int height = 0;
    // Stops as soon as the sum exceeds the room, so a long list costs only its first rows. A sum
    // equal to the room still fits.
    for (int row = 0; row < all_list->count() && height <= room; ++row) height += all_list->item(row)->sizeHint().height();
    return height <= room;
}

void MarginNotes::set_list_row(QListWidgetItem& item, const Json& row, const QString& caption, bool anchored,
                               int card_width) {
    set_roles(item, row);
    item.setData(Qt::AccessibleTextRole, caption);
    // Measuring comes before the actions are read below, because height() fills the cache entry
    // they are taken from.
    item.setSizeHint(QSize(card_width, list_measurer_.height(row, caption, anchored, card_width) + 6));
    // The card's buttons are not reachable through the list: the row names them and its context
    // menu (the Menu key, Shift+F10) offers them.
    const QStringList actions = list_measurer_.heights.value(json_text(row, "id")).actions;
    item.setData(Qt::AccessibleDescriptionRole,
                 actions.isEmpty() ? QString() : QStringLiteral("Context menu: ") + actions.join(QStringLiteral(", ")));
}

void MarginNotes::rebuild_all_list(const std::vector<shell::NoteRow>& notes, int card_width) {
    // The current row is remembered by id, since clear() deletes its item. The list's own current
    // row takes precedence over `selected`.
    QString remembered;
    if (QListWidgetItem* current = all_list->currentItem()) remembered = current->data(shell::NOTE_ID_ROLE).toString();
    else if (selected) remembered = *selected;
    all_list->clear();
    all_cards.clear();
    all_items.clear();
    // Must mirror the items row by row, because thin_all_list() uses an index into list_ids_ as a
    // row number.
    list_ids_ = ordered_ids;
    for (const shell::NoteRow& note : notes) {
        const QString id = json_text(note.row, "id");
        auto* item = new QListWidgetItem(all_list);
        set_list_row(*item, note.row, note_caption(note.row, note.y.has_value()), note.y.has_value(), card_width);
        all_items[id] = item;
        // `selected` follows the row made current here; if the remembered note is not among the
        // rows, it stays as it was.
        if (id == remembered) {
            all_list->setCurrentItem(item);
            selected = id;
        }
    }
}

// Fits the existing list to the new rows by deleting and updating alone. Returns false, with
// nothing changed yet, when a note is new or out of order. From ids 1 2 3 4 to 1 3 it keeps rows 0
// and 2; from 1 2 3 4 to 3 1 it fails, as the search for 1 starts after 3.
bool MarginNotes::thin_all_list(const std::vector<shell::NoteRow>& notes, int card_width) {
    // The ids of the rows to show are `ordered_ids`, those of the list's items `list_ids_`: both in
    // order, matched without reading an item's data.
    std::vector<bool> kept(list_ids_.size(), false);
    size_t row = 0;
    for (const QString& id : ordered_ids) {
        while (row < list_ids_.size() && list_ids_[row] != id) ++row;
        if (row == list_ids_.size()) return false;
        kept[row++] = true;
    }
    // Goes from the end, so that taking a row out does not shift the rows still to be visited; in
    // the example row 3 goes before row 1.
    for (size_t each = list_ids_.size(); each-- > 0;) {
        if (kept[each]) continue;
        const QString& id = list_ids_[each];
        QListWidgetItem* item = all_list->item(int(each));
        if (const auto card = all_cards.find(id); card != all_cards.end()) {
            // Clearing the item widget makes the list delete the card, so its pointer must leave
            // all_cards as well.
            all_list->setItemWidget(item, nullptr);
            all_cards.erase(card);
        }
        all_items.erase(id);
        // takeItem() hands ownership to the caller, who has to delete the item.
        delete all_list->takeItem(int(each));
    }
    list_ids_ = ordered_ids;
    // notes and ordered_ids share their indexes, because update_notes() filled the ids from these
    // same rows.
    for (size_t each = 0; each < notes.size(); ++each) {
        const shell::NoteRow& note = notes[each];
        const QString& id = ordered_ids[each];
        // Its item and card were last set from this very row: its caption is that row's too.
        if (list_measurer_.current(id, note.row, note.y.has_value(), card_width)) continue;
        const QString caption = note_caption(note.row, note.y.has_value());
        set_list_row(*all_items.at(id), note.row, caption, note.y.has_value(), card_width);
        if (const auto card = all_cards.find(id); card != all_cards.end()) {
            if (card->second->note != note.row || card->second->label->text() != caption)
                card->second->update_note(note.row, caption);
        }
    }
    return true;
}

// Gives a card to each measured row in sight, reusing those already there, and takes cards away
// from the others unless they hold the focus. A thousand rows thus need only a screenful of
// widgets.
void MarginNotes::sync_all_cards() {
    std::map<QString, NoteCard*> wanted;
    if (all_list->isVisible() && all_list->count() > 0) {
        const int bottom = all_list->viewport()->height();
        // Starting at the row under the top edge keeps the cost independent of how far the list is
        // scrolled. If no row lies there, the walk begins at row 0 and passes over the rows above
        // the view.
        QModelIndex index = all_list->indexAt(QPoint(1, 0));
        if (!index.isValid()) index = all_list->model()->index(0, 0);
        for (int row = index.row(); row < all_list->count(); ++row) {
            QListWidgetItem* item = all_list->item(row);
            const QRect place = all_list->visualItemRect(item);
            if (place.top() >= bottom) break;
            if (place.bottom() < 0) continue;
            const QString id = item->data(shell::NOTE_ID_ROLE).toString();
            const auto found = list_measurer_.heights.find(id);
            // The cached measurement also holds the row and caption that the card is made from, so
            // without it there is nothing to show.
            if (found == list_measurer_.heights.end()) continue;
            NoteCard* card = nullptr;
            if (const auto made = all_cards.find(id); made != all_cards.end()) {
                card = made->second;
                if (card->note != found->row || card->label->text() != found->caption)
                    card->update_note(found->row, found->caption);
            } else {
                card = make_card(found->row, found->caption, all_list->viewport());
                connect(card, &QPushButton::clicked, this, shell::guarded(QStringLiteral("Notes"), [this, id] { _choose_all(id); }));
                connect(card, &NoteCard::doubleClicked, this, shell::guarded(QStringLiteral("Notes"), [this, id] { _double_click_all(id); }));
                connect(card, &NoteCard::editRequested, this, shell::guarded(QStringLiteral("Notes"), [this, id] { _double_click_all(id); }));
                // The list owns the card from here on, and all_cards keeps a plain pointer to it.
                all_list->setItemWidget(item, card);
            }
            card->setChecked(selected && *selected == id);
            wanted[id] = card;
        }
    }
    for (const auto& [id, card] : all_cards) {
        if (wanted.count(id)) continue;
        if (holds_focus(card)) {
            wanted[id] = card;
            continue;
        }
        // This makes the list delete the card; the pointer to it disappears when `wanted` replaces
        // the old map below.
        all_list->setItemWidget(all_items.at(id), nullptr);
    }
    all_cards = std::move(wanted);
}

// Can be null in either mode: with nothing selected, and in the margin also when the selected note
// has had no card there yet.
QListWidgetItem* MarginNotes::currentItem() const {
    if (all_mode) return all_list->currentItem();
    if (!selected) return nullptr;
    const auto found = items.find(*selected);
    return found == items.end() ? nullptr : found->second.get();
}

void MarginNotes::choose(const QString& id) {
    // Set before the signal, so that a handler that reads `selected` or currentItem() finds the
    // new note.
    selected = id;
    for (auto& [card_id, card] : cards) card->setChecked(card_id == id);
    if (const auto found = items.find(id); found != items.end()) emit itemClicked(found->second.get());
    update_navigation();
}

void MarginNotes::_choose_all(const QString& id) {
    // A click can arrive for a row that has since been removed; it is ignored.
    if (all_items.find(id) == all_items.end()) return;
    selected = id;
    all_list->setCurrentItem(all_items[id]);
    for (auto& [card_id, card] : all_cards) card->setChecked(card_id == id);
    emit itemClicked(all_items[id]);
    // The handler may have rebuilt the list.
    if (const auto found = all_items.find(id); found != all_items.end()) all_list->scrollToItem(found->second);
    update_navigation();
}

void MarginNotes::_double_click_all(const QString& id) {
    const auto found = all_items.find(id);
    if (found == all_items.end()) return;
    selected = id;
    all_list->setCurrentItem(found->second);
    emit itemDoubleClicked(found->second);
}

void MarginNotes::navigate(int direction) {
    if (ordered_ids.empty()) return;
    // With nothing selected the index is -1, so a step of +1 leads to the first note, while -1
    // gives -2 and does nothing. There is no wrapping at either end.
    const auto at = selected ? std::find(ordered_ids.begin(), ordered_ids.end(), *selected) : ordered_ids.end();
    const long index = at == ordered_ids.end() ? -1 : long(at - ordered_ids.begin());
    const long target = index + direction;
    if (target < 0 || target >= long(ordered_ids.size())) return;
    // Copied, because checking the box below can lead to an update that refills ordered_ids.
    const QString id = ordered_ids[size_t(target)];
    // _choose_all() works on all_items, which is filled only in the list mode, so the box is
    // checked first.
    if (!all_mode) {
        if (QCheckBox* all = window_.notes().all_notes) all->setChecked(true);
    }
    _choose_all(id);
}

void MarginNotes::update_navigation() {
    shell::NotesPanel& panel = window_.notes();
    const auto at = selected ? std::find(ordered_ids.begin(), ordered_ids.end(), *selected) : ordered_ids.end();
    // Follows the same index rule as navigate(): with no selection the previous button is off and
    // the next one is on if there are notes. With the last of three notes selected, 2 < 2 is false
    // and the next button goes off.
    const long index = at == ordered_ids.end() ? -1 : long(at - ordered_ids.begin());
    if (panel.previous_note) panel.previous_note->setEnabled(index > 0);
    if (panel.next_note) panel.next_note->setEnabled(!ordered_ids.empty() && index < long(ordered_ids.size()) - 1);
}

void MarginNotes::review_repetition(const QString& id, const QString& action) {
    // The hook is optional; without it the request has no effect.
    if (const auto& review = window_.registry().get<shell::NotesHooks>().review_repetition) review(window_, id, action);
}

void MarginNotes::resizeEvent(QResizeEvent* event) {
    NotesView::resizeEvent(event);
    all_list->setGeometry(rect());
    // Card widths and the visible part of the margin depend on the size, so the rows are requested
    // again. This waits until the notes panel has its box for all notes.
    if (window_.notes().all_notes) window_.refresh_notes();
}

void MarginNotes::showEvent(QShowEvent* event) {
    NotesView::showEvent(event);
    // sync_all_cards() makes no cards while the list is not visible, so those for rows set in the
    // meantime are made now.
    if (all_mode) sync_all_cards();
}

}  // namespace evrelle::panels

#include "moc_margin_notes.cpp"
