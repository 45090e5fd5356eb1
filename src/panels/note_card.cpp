/*
 * Shows one note as a checkable button with a caption, an optional line about its origin, a reply
 * thread and action buttons. The child widgets are made once in the constructor; update_note then
 * fits them to a row, choosing by its source and type which of them stand visible, so a card can
 * take a new row without being made again. Button clicks leave the card as signals carrying the
 * current note_id, and the card changes no record itself. preferred_height and offered_actions
 * read the hidden flags update_note has set, so they answer for the row last given.
 */
#include "panels/note_card.h"

#include "shell/command_registry.h"
#include "theme/style_tokens.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLocale>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <QVBoxLayout>

namespace evrelle::panels {

namespace {

const QString ACTION_STYLE = QStringLiteral(
    "QPushButton { background: transparent; border: 1px solid palette(midlight); border-radius: 4px;"
    " padding: 2px 7px; min-height: 24px; font-size: 12px; }"
    "QPushButton:hover { border-color: palette(highlight); }"
    "QPushButton:focus { border: 2px solid palette(highlight); }");

bool status_is(const QString& status, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (status == QLatin1String(name)) return true;
    return false;
}

// Underscores to blanks, each word capitalised.
QString title_words(const QString& status) {
    // Repeated underscores leave no empty words and the rest of each word is lowered, so
    // "NEEDS__work" becomes "Needs Work". An empty status stays empty.
    QStringList words = status.split(u'_', Qt::SkipEmptyParts);
    for (QString& word : words) word = word.left(1).toUpper() + word.mid(1).toLower();
    return words.join(u' ');
}

// Text from a record or a reader as a tool tip: escaped and marked as rich text, so no markup in
// it is ever read.
QString plain_tool_tip(const QString& text) {
    return QStringLiteral("<p style='white-space:pre-wrap'>%1</p>").arg(text.toHtmlEscaped());
}

// Plain text format shows markup in a note as typed. The label lets mouse events through, so a
// click on the text presses the card beneath it.
QLabel* plain_label(QWidget* parent = nullptr) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// Style sheets are set only when they change: setting one re-polishes the widget and its children,
// and cards are updated on every caret move.
void set_sheet(QWidget* widget, const QString& sheet) {
    if (widget->styleSheet() != sheet) widget->setStyleSheet(sheet);
}

bool is_finished(const QString& status) { return status_is(status, {"resolved", "accepted", "dismissed", "rejected"}); }

}  // namespace

// Several stored statuses share one wording, such as "resolved" and "accepted". An unknown one is
// still readable: "under_review" gives "Under Review". An empty status gives empty text, so
// update_note turns it into "open" before calling.
QString reader_status_text(const QString& status) {
    if (status == QLatin1String("open")) return QStringLiteral("Open");
    if (status_is(status, {"needs_response", "reader_replied"})) return QStringLiteral("Needs response");
    if (status_is(status, {"awaiting_reader", "clarification_requested"})) return QStringLiteral("Awaiting reader");
    if (status_is(status, {"resolved", "accepted"})) return QStringLiteral("Resolved");
    if (status_is(status, {"dismissed", "rejected"})) return QStringLiteral("Dismissed");
    return title_words(status);
}

QString reader_name(const Json& row) {
    for (const char* key : {"reader_name", "readerName", "reader", "author"}) {
        const QString name = json_text(row, key);
        if (!name.isEmpty()) return name;
    }
    return QStringLiteral("Beta reader");
}

// The first matching prefix wins, so their order matters. An orphaned editor import reads
// "Unplaced Editor Note" even when resolved, and a resolved note without an anchor reads
// "Resolved", not "Unattached". Only the exact status "resolved" counts here; "accepted" gets no
// prefix.
QString note_caption(const Json& row, bool anchored) {
    const QString text = json_text(row, "text");
    if (json_text(row, "source") == QLatin1String("editor_import") &&
        json_member(row, "orphaned", null_json()) == Json(true))
        return QStringLiteral("Unplaced Editor Note · ") + text;
    if (json_text(row, "status") == QLatin1String("resolved")) return QStringLiteral("Resolved · ") + text;
    if (!anchored) return QStringLiteral("Unattached · ") + text;
    return text;
}

// An ISO date is written as day, English month name and year whatever the system's language, and
// without conversion to local time. Text that does not parse is shown as it stands, and a missing
// author or date is left out with its separator.
QString word_comment_meta(const Json& row) {
    QString meta = QStringLiteral("Word comment");
    if (const QString author = json_text(row, "author"); !author.isEmpty()) meta += QStringLiteral(" · ") + author;
    const QString date = json_text(row, "date");
    const QDateTime moment = QDateTime::fromString(date, Qt::ISODate);
    if (moment.isValid()) meta += QStringLiteral(" · ") + QLocale(QLocale::English).toString(moment.date(), QStringLiteral("d MMMM yyyy"));
    else if (!date.isEmpty()) meta += QStringLiteral(" · ") + date;
    return meta;
}

// Open, answered and unknown statuses share the last colour, so a status not listed here looks
// like one that needs attention.
QColor reader_accent(const QString& status) {
    if (status_is(status, {"resolved", "accepted"})) return QColor(0x3b8b50);
    if (status_is(status, {"dismissed", "rejected"})) return QColor(0x8d5555);
    if (status_is(status, {"awaiting_reader", "clarification_requested"})) return QColor(0x9a6a20);
    return QColor(0x9b1c1c);
}

// Groups the statuses as reader_accent does, but with a lighter set for dark backgrounds. The
// light set is not the same as the accents: resolved and awaiting are darker here. A status added
// to one function belongs in the other too.
QColor reader_list_color(const QString& status, bool dark) {
    if (status_is(status, {"resolved", "accepted"})) return QColor(dark ? 0x72b67e : 0x2f7d43);
    if (status_is(status, {"dismissed", "rejected"})) return QColor(dark ? 0xc98787 : 0x8d5555);
    if (status_is(status, {"awaiting_reader", "clarification_requested"})) return QColor(dark ? 0xdda856 : 0x8b611f);
    return QColor(dark ? 0xd36b6b : 0x9b1c1c);
}

// Creates each button the card may need, whatever the row, and ends with update_note, which must
// come last because it uses all these children. The layouts give the children their parents, so Qt
// deletes them with the card.
NoteCard::NoteCard(const Json& row, const QString& caption, bool editor_notes, QWidget* parent)
    : QPushButton(parent), editor_notes_(editor_notes) {
    setObjectName(QStringLiteral("noteCard"));
    setCheckable(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 7);
    layout->setSpacing(4);
    meta_label = plain_label();
    label = plain_label();
    layout->addWidget(meta_label);
    layout->addWidget(label);

    thread_widget = new QWidget;
    thread_widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* thread = new QVBoxLayout(thread_widget);
    thread->setContentsMargins(0, 1, 0, 1);
    thread->setSpacing(4);
    thread_widget->hide();
    layout->addWidget(thread_widget);

    action_widget = new QWidget;
    // The row shows the card through it.
    action_widget->setObjectName(QStringLiteral("noteActions"));
    action_widget->setStyleSheet(QStringLiteral("QWidget#noteActions { background: transparent; }"));
    auto* actions = new QHBoxLayout(action_widget);
    actions->setContentsMargins(0, 2, 0, 0);
    actions->setSpacing(5);
    actions->addStretch(1);
    const auto button = [this, actions](const QString& text) {
        auto* made = new QPushButton(text);
        made->setFocusPolicy(Qt::StrongFocus);
        made->setStyleSheet(ACTION_STYLE);
        actions->addWidget(made);
        return made;
    };
    edit_button = button(QStringLiteral("Edit"));
    delete_button = button(QStringLiteral("Delete"));
    // Setting a sheet replaces the one the lambda gave the button, so ACTION_STYLE has to be
    // repeated in front of the destructive colours.
    delete_button->setStyleSheet(ACTION_STYLE + workspace::DESTRUCTIVE_BUTTON_STYLE);
    reply_button = button(QStringLiteral("Reply"));
    resolve_button = button(QStringLiteral("Resolve"));
    dismiss_button = button(QStringLiteral("Dismiss"));
    reopen_button = button(QStringLiteral("Reopen"));
    place_button = button(QStringLiteral("Place…"));
    retry_button = button(QStringLiteral("Retry"));
    layout->addWidget(action_widget);

    repetition_actions = new QWidget;
    auto* repetition = new QVBoxLayout(repetition_actions);
    repetition->setContentsMargins(0, 0, 0, 0);
    const std::pair<const char*, const char*> choices[] = {
        {"Go to Text", "go"}, {"Ignore Once", "ignore"}, {"Allow repeated phrase", "allow"}};
    for (const auto& [text, action] : choices) {
        auto* made = new QPushButton(QString::fromUtf8(text));
        made->setFocusPolicy(Qt::StrongFocus);
        made->setStyleSheet(ACTION_STYLE);
        repetition->addWidget(made);
        connect(made, &QPushButton::clicked, this,
                [this, name = QString::fromLatin1(action)] { emit repetitionRequested(note_id, name); });
        // Overwritten on each round, so it ends as the last button, the one for "allow".
        // update_note puts the repeated pair into that button's text, so the entry must stay last
        // in the list.
        allow_button = made;
    }
    layout->addWidget(repetition_actions);

    // The lambdas read note_id at the moment of the click, not when connected, so a card that
    // update_note gave another row reports the new id. Reply goes through a method since it needs
    // a text first.
    connect(edit_button, &QPushButton::clicked, this, [this] { emit editRequested(note_id); });
    connect(delete_button, &QPushButton::clicked, this, [this] { emit deleteRequested(note_id); });
    connect(reply_button, &QPushButton::clicked, this, shell::guarded(QStringLiteral("Notes"), this, &NoteCard::reply));
    connect(resolve_button, &QPushButton::clicked, this, [this] { emit resolveRequested(note_id); });
    connect(dismiss_button, &QPushButton::clicked, this, [this] { emit dismissRequested(note_id); });
    connect(reopen_button, &QPushButton::clicked, this, [this] { emit reopenRequested(note_id); });
    connect(place_button, &QPushButton::clicked, this, [this] { emit placeRequested(note_id); });
    connect(retry_button, &QPushButton::clicked, this, [this] { emit retryRequested(note_id); });
    update_note(row, caption);
}

// Branches on an editor import first, then a publishing check, then any type other than a reader
// comment, and last the reader comment. The first match styles the card and returns. As the card
// may have shown another kind of note before, a branch must also undo what another could have
// left, such as a thread, a tool tip or a hidden action row.
void NoteCard::update_note(const Json& row, const QString& caption) {
    const bool repetition = json_text(row, "rule") == QLatin1String("adjacent_repetition");
    repetition_actions->setVisible(repetition);
    if (repetition) allow_button->setText(QStringLiteral("Allow “") + json_text(row, "pair") + QStringLiteral("”"));

    // Set before the thread is rebuilt, because rebuild_thread takes the reader's name from this
    // member and not from a parameter.
    note = row;
    note_id = json_text(row, "id");
    if (label->text() != caption) label->setText(caption);
    setAccessibleName(caption);

    place_button->hide();
    retry_button->hide();
    const QString type = json_text(row, "type");
    const QString raw_status = json_text(row, "status");
    const auto show_buttons = [this](std::initializer_list<QPushButton*> shown) {
        for (QPushButton* button : {edit_button, delete_button, reply_button, resolve_button, dismiss_button,
                                    reopen_button, place_button, retry_button})
            button->setVisible(std::find(shown.begin(), shown.end(), button) != shown.end());
    };
    // The empty array also resets the stored thread key, so a reader comment shown later has its
    // replies built again. If the key already stood for an empty array, rebuild_thread returns
    // early and hide() does the work.
    const auto clear_thread = [this] {
        rebuild_thread(Json::array());
        thread_widget->hide();
    };
    // Brings the row back after a publishing check hid it; the next line drops a sending error
    // left by an earlier reader comment.
    action_widget->show();
    meta_label->setToolTip(QString());

    if (json_text(row, "source") == QLatin1String("editor_import")) {
        const QString status = raw_status.isEmpty() ? QStringLiteral("open") : raw_status;
        const bool resolved = status == QLatin1String("resolved");
        meta_label->setText(QStringLiteral("Editor Note · ") + json_text(row, "reviewer", QStringLiteral("Reviewer")) +
                            QStringLiteral(" · ") + title_words(status));
        set_sheet(meta_label, QString());
        meta_label->show();
        clear_thread();
        edit_button->setText(QStringLiteral("Review…"));
        const bool orphaned = json_member(row, "orphaned", null_json()) == Json(true);
        // The edit button serves as "Review…" here and still emits editRequested. An orphaned open
        // note offers Review…, Place… and Resolve; a placed and resolved one offers Review… and
        // Reopen.
        QList<QPushButton*> shown{edit_button};
        if (orphaned) shown << place_button;
        shown << (resolved ? reopen_button : resolve_button);
        for (QPushButton* button : {edit_button, delete_button, reply_button, resolve_button, dismiss_button,
                                    reopen_button, place_button, retry_button}) {
            button->setVisible(shown.contains(button));
            // A card made without editor notes still shows these buttons, but disabled, so
            // offered_actions leaves them out.
            button->setEnabled(editor_notes_);
        }
        resolve_button->setToolTip(QString());
        setToolTip(QStringLiteral("Click to go to the passage. Review the original context, place or resolve this "
                                  "editor note."));
        set_sheet(this, workspace::NOTE_CARD_STYLE);
        set_sheet(label, QString());
        return;
    }
    for (QPushButton* button : {edit_button, reply_button, resolve_button, dismiss_button, reopen_button, place_button})
        button->setEnabled(true);
    edit_button->setText(QStringLiteral("Edit"));
    resolve_button->setToolTip(QString());

    if (type == QLatin1String("publishing_check")) {
        meta_label->setText(QStringLiteral("Publishing check"));
        set_sheet(meta_label, QStringLiteral("font-size: 11px; color: #a66c12; font-weight: 600;"));
        meta_label->show();
        clear_thread();
        action_widget->hide();
        const QString context = json_text(row, "context");
        // The context comes from the record, so it is escaped; without one the caption, which the
        // card may cut short, is shown in full.
        setToolTip(plain_tool_tip(context.isEmpty() ? caption : context));
        QString sheet = workspace::NOTE_CARD_STYLE;
        // Narrows the selectors to the card itself. A sheet set on a widget also reaches its
        // children, so a bare QPushButton rule would match the buttons inside the card as well.
        sheet.replace(QStringLiteral("QPushButton"), QStringLiteral("QPushButton#noteCard"));
        set_sheet(this, sheet + QStringLiteral("QLabel { font-size: 12px; }"));
        set_sheet(label, QString());
        return;
    }
    // Takes in the author's own notes and any unknown type, so both can be edited and deleted.
    if (type != QLatin1String("reader_comment")) {
        // A Word comment brought in with its document says who wrote it and when.
        if (json_text(row, "source") == QLatin1String("word_comment")) {
            meta_label->setText(word_comment_meta(row));
            set_sheet(meta_label, QString());
            meta_label->show();
        } else {
            meta_label->hide();
        }
        clear_thread();
        show_buttons({edit_button, delete_button});
        setToolTip(QStringLiteral("Click to go to this note. Double-click to edit."));
        set_sheet(this, workspace::NOTE_CARD_STYLE);
        set_sheet(label, QString());
        return;
    }

    const QString status = raw_status.isEmpty() ? QStringLiteral("open") : raw_status;
    const bool pending = json_member(row, "syncPending", null_json()) == Json(true);
    QString meta = reader_name(row) + QStringLiteral(" · ") + reader_status_text(status);
    // The author must not believe the reader was told while the action still waits to go out.
    if (pending) {
        meta += QStringLiteral(" · Not sent");
        const QString error = json_text(row, "syncError");
        if (!error.isEmpty()) meta_label->setToolTip(plain_tool_tip(error));
    }
    meta_label->setText(meta);
    const QString accent = reader_accent(status).name();
    set_sheet(meta_label, QStringLiteral("color: %1; font-weight: 600; font-size: 10px;").arg(accent));
    meta_label->show();

    Json replies = json_member(row, "replies", null_json());
    // Older rows hold a single reply in a field of their own. The first of the two that isn't
    // empty becomes a thread of one entry with the author's role, shown as "You: …". A row with
    // real replies ignores both fields.
    if (!replies.is_array() || replies.empty()) {
        replies = Json::array();
        for (const char* legacy : {"reply", "author_reply"}) {
            const QString text = json_text(row, legacy);
            if (!text.isEmpty()) {
                replies.push_back({{"role", "author"}, {"text", to_std(text)}});
                break;
            }
        }
    }
    rebuild_thread(replies);

    const bool finished = is_finished(status);
    // Reply is offered in any state. An accepted comment whose action still waits to go out shows
    // Reply, Reopen and Retry; an open one that has been sent shows Reply, Resolve and Dismiss.
    QList<QPushButton*> shown{reply_button};
    if (finished) shown << reopen_button;
    else shown << resolve_button << dismiss_button;
    if (pending) shown << retry_button;
    for (QPushButton* button : {edit_button, delete_button, reply_button, resolve_button, dismiss_button,
                                reopen_button, place_button, retry_button})
        button->setVisible(shown.contains(button));
    resolve_button->setToolTip(QStringLiteral("Mark this comment as addressed on the beta dashboard."));
    setToolTip(QStringLiteral("Click to go to the passage. Use this card to reply or resolve the feedback."));
    // Lightness runs from 0 to 255, so a base colour below 110 counts as dark. It is tested on
    // each call, and the caption's colour follows a changed palette at the next update_note.
    const bool dark = palette().color(QPalette::Base).lightness() < 110;
    set_sheet(this, QStringLiteral(
        "QPushButton#noteCard { background: palette(base); border: 1px solid palette(midlight); border-radius: 6px;"
        " text-align: left; }"
        "QPushButton#noteCard:hover { border-color: %1; }"
        "QPushButton#noteCard:checked, QPushButton#noteCard:focus { border: 2px solid %1; }"
        "QLabel { background: transparent; }")
                      .arg(accent));
    set_sheet(label, QStringLiteral("color: %1;").arg(dark ? QStringLiteral("#d36b6b") : QStringLiteral("#9b1c1c")));
}

// Keeps the present labels while the replies' JSON is the same, which spares making widgets on
// each update. Otherwise the old lines are removed and one label is made for each reply that has
// text.
void NoteCard::rebuild_thread(const Json& replies) {
    const std::string key = replies.dump();
    if (thread_key_ == key) return;
    thread_key_ = key;
    QLayout* layout = thread_widget->layout();
    // takeAt hands over the layout item but not its widget, so both must be deleted or the old
    // labels would stay as children of the thread.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QString reader = reader_name(note);
    for (const Json& reply : replies) {
        QString speaker;
        QString text;
        // A bare string is shown as "Reply: …". An object names its speaker by role, or by source
        // without a role: author, writer and you become "You", others use the reply's own name and
        // then the note's reader. Any other JSON value leaves the text empty and is skipped below.
        if (reply.is_string()) {
            speaker = QStringLiteral("Reply");
            text = json_text(reply);
        } else if (reply.is_object()) {
            text = json_text(reply, "text").trimmed();
            QString role = json_text(reply, "role");
            if (role.isEmpty()) role = json_text(reply, "source");
            if (role == QLatin1String("author") || role == QLatin1String("writer") || role == QLatin1String("you"))
                speaker = QStringLiteral("You");
            else
                speaker = json_text(reply, "name", json_text(reply, "author_name", reader));
            if (speaker.isEmpty()) speaker = reader;
        }
        if (text.isEmpty()) continue;
        QLabel* line = plain_label();
        line->setText(speaker + QStringLiteral(": ") + text);
        line->setStyleSheet(QStringLiteral("background: palette(alternate-base); border-left: 2px solid palette(midlight);"
                                           " padding: 4px 6px; color: palette(text); font-size: 10px;"));
        layout->addWidget(line);
    }
    thread_widget->setVisible(layout->count() > 0);
}

// Does nothing until ask_reply has been set. No value means the question was cancelled; a text of
// blanks alone sends nothing either, and the text sent is trimmed.
void NoteCard::reply() {
    if (!ask_reply) return;
    const std::optional<QString> text = ask_reply(reader_name(note));
    if (!text) return;
    const QString trimmed = text->trimmed();
    if (!trimmed.isEmpty()) emit replyRequested(note_id, trimmed);
}

// The base class is not called, since QWidget's default treats a double click as another press and
// the card would then emit clicked a second time. The first click of the pair has already been
// reported as usual.
void NoteCard::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    emit doubleClicked();
}

// Asks for a widget's own hidden flag, not whether it is on screen, so a card that is itself
// hidden still gives the right list. A hidden row is skipped whole, because its buttons keep their
// own flags from an earlier note.
QList<QPushButton*> NoteCard::offered_actions() const {
    QList<QPushButton*> offered;
    for (const QWidget* row : {action_widget, repetition_actions}) {
        if (!row || row->isHidden()) continue;
        for (QPushButton* button : row->findChildren<QPushButton*>())
            if (!button->isHidden() && button->isEnabled()) offered << button;
    }
    return offered;
}

// Adds up the parts update_note left unhidden, with a least height for each. The 20 and the 15 are
// the layout's margins, 10 + 10 across and 8 + 7 down, and must change with them. With one-line
// texts at their least heights, a publishing check comes to 15 + 17 + 21 = 53 and is raised to 54,
// while an author's note with its buttons at 28 gives 15 + 21 + 32 = 68. Long notes stop at 440.
int NoteCard::preferred_height(int width) const {
    // Measured with the style sheets applied, as the card is drawn.
    const_cast<NoteCard*>(this)->ensurePolished();
    const int inner = std::max(60, width - 20);
    int height = 15;
    if (!meta_label->isHidden()) height += std::max(14, meta_label->heightForWidth(inner)) + 3;
    height += std::max(18, label->heightForWidth(inner)) + 3;
    if (QLayout* thread = thread_widget->layout())
        for (int i = 0; i < thread->count(); ++i)
            if (QWidget* line = thread->itemAt(i)->widget()) height += std::max(18, line->heightForWidth(inner)) + 5;
    if (!action_widget->isHidden()) height += std::max(28, action_widget->sizeHint().height()) + 4;
    if (!repetition_actions->isHidden()) height += repetition_actions->sizeHint().height() + 4;
    return std::clamp(height, 54, 440);
}

}  // namespace evrelle::panels

#include "moc_note_card.cpp"
