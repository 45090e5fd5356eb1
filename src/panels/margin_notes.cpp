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
#include <QPlainTextEdit>
#include <QPushButton>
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
        const Json& replies = json_member(row, "replies", null_json());
        add_text(replies.is_null() ? std::string("[]") : replies.dump());
        key += json_member(row, "syncPending", null_json()) == Json(true) ? 'p' : '-';
    }
    return key;
}

void set_roles(QListWidgetItem& item, const Json& row) {
    item.setData(shell::NOTE_ID_ROLE, json_text(row, "id"));
    item.setData(shell::NOTE_TYPE_ROLE, json_text(row, "type"));
    item.setData(shell::NOTE_STATUS_ROLE, row_status_text(row));
}

}  // namespace

MarginNotes::MarginNotes(shell::MainWindow& window, QWidget* parent) : NotesView(parent), window_(window) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumHeight(100);
    all_list = new QListWidget(this);
    all_list->setWordWrap(true);
    all_list->setStyleSheet(workspace::NOTES_STYLE);
    all_list->setItemDelegate(new NotesDelegate(all_list));
    all_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    all_list->hide();
    connect(all_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        shell::run_guarded(QStringLiteral("Notes"), [&] { emit itemClicked(item); });
    });
    connect(all_list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        shell::run_guarded(QStringLiteral("Notes"), [&] { emit itemDoubleClicked(item); });
    });
}

MarginNotes::~MarginNotes() = default;

std::optional<QString> MarginNotes::ask_reply(const QString& reader) {
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Reply to beta reader"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(QStringLiteral("Reply to %1:").arg(reader));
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
    if (selected && std::find(ordered_ids.begin(), ordered_ids.end(), *selected) == ordered_ids.end()) selected.reset();
    update_navigation();
    all_mode = show_all;
    all_list->setVisible(show_all);

    if (show_all) {
        const std::string key = content_key(notes);
        const int list_width = std::max(100, all_list->viewport()->width() - 12);
        const int card_width = std::max(100, list_width - 4);
        if (key != list_key && thin_all_list(notes, card_width)) list_key = key;
        if (key != list_key) {
            QString remembered;
            if (QListWidgetItem* current = all_list->currentItem()) remembered = current->data(shell::NOTE_ID_ROLE).toString();
            else if (selected) remembered = *selected;
            all_list->clear();
            all_cards.clear();
            all_items.clear();
            for (const shell::NoteRow& note : notes) {
                const QString id = json_text(note.row, "id");
                auto* item = new QListWidgetItem(all_list);
                set_roles(*item, note.row);
                NoteCard* card = make_card(note.row, note_caption(note.row, note.y.has_value()), all_list->viewport());
                connect(card, &QPushButton::clicked, this, shell::guarded(QStringLiteral("Notes"), [this, id] { _choose_all(id); }));
                connect(card, &NoteCard::doubleClicked, this, shell::guarded(QStringLiteral("Notes"), [this, id] { _double_click_all(id); }));
                connect(card, &NoteCard::editRequested, this, shell::guarded(QStringLiteral("Notes"), [this, id] { _double_click_all(id); }));
                item->setSizeHint(QSize(card_width, card->preferred_height(card_width) + 6));
                all_list->setItemWidget(item, card);
                all_cards[id] = card;
                all_items[id] = item;
                if (id == remembered) {
                    all_list->setCurrentItem(item);
                    card->setChecked(true);
                    selected = id;
                }
            }
            list_key = key;
        }
        for (auto& [id, card] : cards) card->hide();
        return;
    }

    list_key.reset();
    const QSet<QString> listed(ordered_ids.begin(), ordered_ids.end());
    for (auto it = cards.begin(); it != cards.end();) {
        if (!listed.contains(it->first)) {
            delete it->second;
            items.erase(it->first);
            it = cards.erase(it);
        } else {
            ++it;
        }
    }
    double origin = 0;
    if (editor::PagedEditor* editor = window_.editor())
        origin = mapFromGlobal(editor->viewport()->mapToGlobal(QPoint(0, 0))).y();
    double bottom = -1'000'000'000.0;
    const int width = std::max(100, this->width() - 12);
    for (const shell::NoteRow& note : notes) {
        const QString id = json_text(note.row, "id");
        const QString caption = note_caption(note.row, note.y.has_value());
        NoteCard*& card = cards[id];
        if (!card) {
            auto& item = items[id];
            card = make_card(note.row, caption, this);
            item = std::make_unique<QListWidgetItem>(caption);
            connect(card, &QPushButton::clicked, this, shell::guarded(QStringLiteral("Notes"), [this, id] { choose(id); }));
            const auto double_click = shell::guarded(QStringLiteral("Notes"), [this, id] {
                if (const auto found = items.find(id); found != items.end()) emit itemDoubleClicked(found->second.get());
            });
            connect(card, &NoteCard::doubleClicked, this, double_click);
            connect(card, &NoteCard::editRequested, this, double_click);
        } else if (card->note != note.row || card->label->text() != caption) {
            card->update_note(note.row, caption);
        } else if (card->measured_width == width) {
            // Nothing about the card changed: only its place.
            place_card(*card, note.y, origin, bottom, card->height, id);
            continue;
        }
        card->measured_width = width;
        QListWidgetItem& item = *items[id];
        item.setText(caption);
        set_roles(item, note.row);

        const std::string height_key = Json::array({width, to_std(caption), to_std(row_status_text(note.row)),
                                                    json_member(note.row, "replies", null_json()),
                                                    json_member(note.row, "syncPending", null_json())})
                                           .dump();
        if (card->height_key != height_key) {
            card->height_key = height_key;
            card->height = card->preferred_height(width);
        }
        place_card(*card, note.y, origin, bottom, card->height, id);
    }
}

bool MarginNotes::thin_all_list(const std::vector<shell::NoteRow>& notes, int card_width) {
    std::vector<bool> kept(size_t(all_list->count()), false);
    int row = 0;
    for (const shell::NoteRow& note : notes) {
        const QString id = json_text(note.row, "id");
        while (row < all_list->count() && all_list->item(row)->data(shell::NOTE_ID_ROLE).toString() != id) ++row;
        if (row == all_list->count()) return false;
        kept[size_t(row++)] = true;
    }
    for (int each = all_list->count() - 1; each >= 0; --each) {
        if (kept[size_t(each)]) continue;
        QListWidgetItem* item = all_list->item(each);
        const QString id = item->data(shell::NOTE_ID_ROLE).toString();
        all_cards.erase(id);
        all_items.erase(id);
        all_list->removeItemWidget(item);
        delete all_list->takeItem(each);
    }
    for (const shell::NoteRow& note : notes) {
        const QString id = json_text(note.row, "id");
        NoteCard* card = all_cards.at(id);
        const QString caption = note_caption(note.row, note.y.has_value());
        if (card->note == note.row && card->label->text() == caption) continue;
        card->update_note(note.row, caption);
        QListWidgetItem& item = *all_items.at(id);
        set_roles(item, note.row);
        item.setSizeHint(QSize(card_width, card->preferred_height(card_width) + 6));
    }
    return true;
}

void MarginNotes::place_card(NoteCard& card, const std::optional<double>& y, double origin, double& bottom, int height,
                             const QString& id) {
    const double desired = y ? origin + *y : 8.0;
    const double top = std::max(desired, bottom + 8);
    bottom = top + height;
    card.setGeometry(6, int(std::lround(top)), std::max(100, width() - 12), height);
    card.setChecked(selected && *selected == id);
    card.setVisible(bottom >= 0 && top <= this->height());
}

QListWidgetItem* MarginNotes::currentItem() const {
    if (all_mode) return all_list->currentItem();
    if (!selected) return nullptr;
    const auto found = items.find(*selected);
    return found == items.end() ? nullptr : found->second.get();
}

void MarginNotes::choose(const QString& id) {
    selected = id;
    for (auto& [card_id, card] : cards) card->setChecked(card_id == id);
    if (const auto found = items.find(id); found != items.end()) emit itemClicked(found->second.get());
    update_navigation();
}

void MarginNotes::_choose_all(const QString& id) {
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
    const auto at = selected ? std::find(ordered_ids.begin(), ordered_ids.end(), *selected) : ordered_ids.end();
    const long index = at == ordered_ids.end() ? -1 : long(at - ordered_ids.begin());
    const long target = index + direction;
    if (target < 0 || target >= long(ordered_ids.size())) return;
    const QString id = ordered_ids[size_t(target)];
    if (!all_mode) {
        if (QCheckBox* all = window_.notes().all_notes) all->setChecked(true);
    }
    _choose_all(id);
}

void MarginNotes::update_navigation() {
    shell::NotesPanel& panel = window_.notes();
    const auto at = selected ? std::find(ordered_ids.begin(), ordered_ids.end(), *selected) : ordered_ids.end();
    const long index = at == ordered_ids.end() ? -1 : long(at - ordered_ids.begin());
    if (panel.previous_note) panel.previous_note->setEnabled(index > 0);
    if (panel.next_note) panel.next_note->setEnabled(!ordered_ids.empty() && index < long(ordered_ids.size()) - 1);
}

void MarginNotes::review_repetition(const QString& id, const QString& action) {
    if (const auto& review = window_.registry().get<shell::NotesHooks>().review_repetition) review(window_, id, action);
}

void MarginNotes::resizeEvent(QResizeEvent* event) {
    NotesView::resizeEvent(event);
    all_list->setGeometry(rect());
    if (window_.notes().all_notes) window_.refresh_notes();
}

}  // namespace evrelle::panels
