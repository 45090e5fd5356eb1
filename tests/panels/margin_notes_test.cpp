// The notes column: what each kind of card shows and offers, where cards stand beside the pages,
// and how the list of all notes and the navigation buttons behave.
#include "editor/core/editing_core.h"
#include "model/mapping/record_snapshot.h"
#include "panels/margin_notes.h"
#include "panels/note_card.h"
#include "panels/panels_plugins.h"
#include "shell/notes_panel.h"
#include "common/error.h"
#include "editor/paged_editor.h"
#include "layout/book_layout.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/prompts.h"
#include "shell/reader_controller.h"
#include "shell/reader_review.h"
#include "support/prompts/scripted_prompts.h"
#include "support/test_support.h"
#include "support/window/fake_reader_controller.h"
#include "support/window/window_test.h"

#include <QApplication>
#include <QCheckBox>
#include <QDockWidget>
#include <QLabel>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <deque>
#include <functional>
#include <gtest/gtest.h>

namespace evrelle::testing {
namespace {

using panels::MarginNotes;
using panels::NoteCard;

QStringList shown_buttons(const NoteCard& card) {
    QStringList names;
    if (card.action_widget->isHidden()) return names;
    for (QPushButton* button : {card.edit_button, card.delete_button, card.reply_button, card.resolve_button,
                                card.dismiss_button, card.reopen_button, card.place_button, card.retry_button})
        if (!button->isHidden()) names << button->text() + (button->isEnabled() ? "" : " (off)");
    return names;
}

TEST(NoteCard, EachKindShowsItsMetaLineCaptionAndButtons) {
    struct Case {
        Json row;
        bool anchored;
        const char* meta;  // empty: hidden
        const char* caption;
        QStringList buttons;
    };
    const Json editor = {{"id", "e"}, {"text", "Cut this"}, {"source", "editor_import"}, {"type", "editor_note"}};
    const auto with = [](Json row, const Json& extra) {
        row.update(extra);
        return row;
    };
    const Json reader = {{"id", "r"}, {"type", "reader_comment"}, {"text", "Slow"}, {"readerName", "Ann"}};
    const std::vector<Case> cases = {
        {{{"id", "n"}, {"text", "Mine"}}, true, "", "Mine", {"Edit", "Delete"}},
        {{{"id", "n"}, {"text", "Mine"}}, false, "", "Unattached · Mine", {"Edit", "Delete"}},
        {{{"id", "w"}, {"text", "Tighten"}, {"source", "word_comment"}, {"author", "Ann Lee"}, {"date", "2024-03-01T09:30:00Z"}},
         true, "Word comment · Ann Lee · 1 March 2024", "Tighten", {"Edit", "Delete"}},
        {{{"id", "w"}, {"text", "Tighten"}, {"source", "word_comment"}, {"author", ""}, {"date", ""}}, true, "Word comment",
         "Tighten", {"Edit", "Delete"}},
        {with(editor, {{"reviewer", "Kim"}}), true, "Editor Note · Kim · Open", "Cut this", {"Review… (off)", "Resolve (off)"}},
        {with(editor, {{"orphaned", true}}), false, "Editor Note · Reviewer · Open", "Unplaced Editor Note · Cut this",
         {"Review… (off)", "Resolve (off)", "Place… (off)"}},
        {with(editor, {{"status", "resolved"}}), false, "Editor Note · Reviewer · Resolved", "Resolved · Cut this",
         {"Review… (off)", "Reopen (off)"}},
        {{{"id", "f"}, {"type", "publishing_check"}, {"text", "Check"}}, true, "Publishing check", "Check", {}},
        {with(reader, {{"status", "open"}}), true, "Ann · Open", "Slow", {"Reply", "Resolve", "Dismiss"}},
        {with(reader, {{"status", "reader_replied"}}), true, "Ann · Needs response", "Slow", {"Reply", "Resolve", "Dismiss"}},
        {with(reader, {{"status", "awaiting_reader"}}), true, "Ann · Awaiting reader", "Slow", {"Reply", "Resolve", "Dismiss"}},
        {with(reader, {{"status", "accepted"}}), true, "Ann · Resolved", "Slow", {"Reply", "Reopen"}},
        {with(reader, {{"status", "dismissed"}}), true, "Ann · Dismissed", "Slow", {"Reply", "Reopen"}},
        {with(reader, {{"status", "needs_more_info"}, {"readerName", ""}}), true, "Beta reader · Needs More Info", "Slow",
         {"Reply", "Resolve", "Dismiss"}},
        {with(reader, {{"status", "awaiting_reader"}, {"syncPending", true}, {"syncError", "<b>offline</b>"}}), true,
         "Ann · Awaiting reader · Not sent", "Slow", {"Reply", "Resolve", "Dismiss", "Retry"}},
    };
    for (const Case& c : cases) {
        const QString caption = panels::note_caption(c.row, c.anchored);
        NoteCard card(c.row, caption, false);
        SCOPED_TRACE(c.row.dump());
        EXPECT_EQ(caption, QString::fromUtf8(c.caption));
        EXPECT_EQ(card.label->text(), caption);
        EXPECT_EQ(card.accessibleName(), caption);
        EXPECT_EQ(card.meta_label->isHidden() ? QString() : card.meta_label->text(), QString::fromUtf8(c.meta));
        EXPECT_EQ(shown_buttons(card), c.buttons);
    }

    // The error of an unsent action is shown as text, whatever it holds.
    NoteCard unsent(cases.back().row, "Slow", false);
    EXPECT_TRUE(unsent.meta_label->toolTip().contains("&lt;b&gt;offline&lt;/b&gt;"));
    // With the editing-copy operations an editor note's buttons work.
    EXPECT_EQ(shown_buttons(NoteCard(editor, "Cut this", true)), QStringList({"Review…", "Resolve"}));
}

TEST(NoteCard, FindingsThreadsAndHeights) {
    const Json finding = {{"id", "f"},          {"type", "publishing_check"}, {"text", "Repeated"},
                          {"rule", "adjacent_repetition"}, {"pair", "the the"},
                          {"context", "<img src=\"/etc/passwd\">"}};
    NoteCard card(finding, "Repeated", false);
    EXPECT_FALSE(card.repetition_actions->isHidden());
    EXPECT_EQ(card.allow_button->text(), "Allow “the the”");
    EXPECT_TRUE(card.toolTip().contains("&lt;img src="));
    EXPECT_EQ(card.label->textFormat(), Qt::PlainText);

    // A legacy reply is the author's; the thread is rebuilt only when the replies change.
    Json reader = {{"id", "r"}, {"type", "reader_comment"}, {"text", "<i>x</i>"}, {"reply", "Thanks"}};
    NoteCard comment(reader, "<i>x</i>", false);
    QList<QLabel*> lines = comment.thread_widget->findChildren<QLabel*>();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0]->text(), "You: Thanks");
    EXPECT_EQ(lines[0]->textFormat(), Qt::PlainText);
    reader["replies"] = Json::array({Json{{"role", "reader"}, {"name", "Ann"}, {"text", " Why? "}},
                                     Json{{"role", "reader"}, {"text", "  "}}, "plain"});
    comment.update_note(reader, "<i>x</i>");
    QStringList texts;
    for (QLabel* line : comment.thread_widget->findChildren<QLabel*>()) texts << line->text();
    EXPECT_EQ(texts, QStringList({"Ann: Why?", "Reply: plain"}));

    const Json longest = {{"id", "n"}, {"text", QString(5000, u'w').replace(u'w', QStringLiteral("word ")).toStdString()}};
    EXPECT_EQ(NoteCard(longest, json_text(longest, "text"), false).preferred_height(200), 440);
    EXPECT_GE(NoteCard(Json{{"id", "n"}, {"text", ""}, {"type", "publishing_check"}}, "", false).preferred_height(400), 54);
}

TEST(NoteCard, AReplyIsSentOnlyWhenConfirmedAndNotBlank) {
    NoteCard card({{"id", "r"}, {"type", "reader_comment"}, {"text", "t"}, {"reader", "Bo"}}, "t", false);
    QSignalSpy replies(&card, &NoteCard::replyRequested);
    QStringList asked;
    for (const std::optional<QString>& answer :
         {std::optional<QString>(), std::optional<QString>(" \n "), std::optional<QString>("  Sure  ")}) {
        card.ask_reply = [&](const QString& reader) {
            asked << reader;
            return answer;
        };
        card.reply_button->click();
    }
    EXPECT_EQ(asked, QStringList({"Bo", "Bo", "Bo"}));
    ASSERT_EQ(replies.size(), 1);
    EXPECT_EQ(replies[0][1].toString(), "Sure");
}

// Answers the note dialogs with `dialog` and the questions from `answers`, else OK.
class AnsweringPrompts : public test_support::ScriptedPrompts {
public:
    AnsweringPrompts() { unanswered = QMessageBox::Ok; }
};

class MarginNotesTest : public test_support::WindowTest<AnsweringPrompts> {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        panels::install(registry);
        window = &make_window();
        column = dynamic_cast<MarginNotes*>(window->notes().notes_list);
        ASSERT_NE(column, nullptr);
        column->resize(300, 500);
        origin = column->mapFromGlobal(window->editor()->viewport()->mapToGlobal(QPoint(0, 0))).y();
    }
    // "First line" and "Second line" as two paragraphs, recorded.
    void write_two_lines() {
        QTextCursor cursor(window->editor()->core().document());
        cursor.insertText(QStringLiteral("First line"));
        cursor.insertBlock();
        cursor.insertText(QStringLiteral("Second line"));
        window->snapshot();
    }
    // The column borrows its rows: the fixture keeps them.
    shell::NoteRow row(const char* id, std::optional<double> y, const char* text = "note") {
        return {rows_kept.emplace_back(Json{{"id", id}, {"text", text}}), y};
    }
    QRect card(const char* id) const { return column->cards.at(id)->geometry(); }

    shell::MainWindow* window = nullptr;
    MarginNotes* column = nullptr;
    int origin = 0;
    std::deque<Json> rows_kept;
};

TEST_F(MarginNotesTest, CardsFollowTheirAnchorsPushedDownNeverOverlapping) {
    // Anchors 40 px below the column's top.
    const double at = 40.0 - origin;
    column->update_notes({row("a", at), row("b", at), row("above", -5000.0), row("c", std::nullopt)}, false);
    EXPECT_EQ(card("a").top(), 40);
    EXPECT_EQ(card("b").top(), card("a").top() + card("a").height() + 8);
    // An anchor above the column is pushed below the card before it.
    EXPECT_EQ(card("above").top(), card("b").top() + card("b").height() + 8);
    EXPECT_EQ(card("c").top(), card("above").top() + card("above").height() + 8);
    EXPECT_EQ(column->cards.at("c")->toolTip(), "Click to go to this note. Double-click to edit.");

    // Scrolled out of sight above: no card once its bottom has passed the top; unanchored rows start at 8 px.
    column->update_notes({row("a", -5000.0), row("c", std::nullopt)}, false);
    EXPECT_EQ(column->cards.count("a"), 0u);
    EXPECT_EQ(card("c").top(), 8);
    EXPECT_EQ(column->cards.count("b"), 0u);
    // Below the column: none either, and none for the rows after it.
    column->update_notes({row("a", 10000.0), row("b", 10.0)}, false);
    EXPECT_TRUE(column->cards.empty());
    // Only the cards in sight are made, however many notes there are.
    std::vector<shell::NoteRow> many;
    for (int i = 0; i < 2000; ++i) many.push_back(row(std::to_string(i).c_str(), 40.0 * i - 20000));
    column->update_notes(many, false);
    EXPECT_GT(column->cards.size(), 2u);
    EXPECT_LT(column->cards.size(), 20u);
    for (const auto& [id, made] : column->cards) {
        EXPECT_GE(made->geometry().bottom(), 0) << id.toStdString();
        EXPECT_LE(made->geometry().top(), column->height()) << id.toStdString();
    }

    column->update_notes({}, false);
    EXPECT_TRUE(column->cards.empty());
    EXPECT_FALSE(window->notes().previous_note->isEnabled());
    EXPECT_FALSE(window->notes().next_note->isEnabled());
}

TEST_F(MarginNotesTest, NextWithoutASelectionShowsAllNotesAndSelectsTheFirst) {
    const std::vector<shell::NoteRow> rows = {row("a", 10.0), row("b", 20.0)};
    column->update_notes(rows, false);
    shell::NotesPanel& panel = window->notes();
    EXPECT_TRUE(panel.next_note->isEnabled());
    EXPECT_FALSE(panel.previous_note->isEnabled());
    // The panel's refresh lists the manuscript's rows; these rows are the test's own.
    QObject::disconnect(panel.all_notes, nullptr, &panel, nullptr);
    QObject::connect(panel.all_notes, &QCheckBox::toggled, column, [&] { column->update_notes(rows, true); });
    panel.next_note->click();
    EXPECT_TRUE(panel.all_notes->isChecked());
    EXPECT_EQ(column->selected, "a");
    EXPECT_EQ(column->currentItem()->data(shell::NOTE_ID_ROLE).toString(), "a");
    panel.next_note->click();
    EXPECT_EQ(column->selected, "b");
    EXPECT_FALSE(panel.next_note->isEnabled());
    EXPECT_TRUE(panel.previous_note->isEnabled());
}

TEST_F(MarginNotesTest, TheListOfAllNotesChangesOnlyWhereItsContentChanges) {
    window->resize(1200, 800);
    window->show();
    QApplication::processEvents();
    column->update_notes({row("a", 10.0), row("b", 20.0), row("c", 30.0)}, true);
    const NoteCard* first = column->all_cards.at("a");
    const NoteCard* second = column->all_cards.at("b");
    column->update_notes({row("a", 300.0), row("b", 20.0), row("c", 30.0)}, true);
    EXPECT_EQ(column->all_cards.at("a"), first);

    // A changed text is shown on the card it had; a note left out takes only its own row away.
    column->update_notes({row("a", 300.0, "changed"), row("b", 20.0)}, true);
    ASSERT_EQ(column->all_list->count(), 2);
    EXPECT_EQ(column->all_cards.at("a"), first);
    EXPECT_EQ(column->all_cards.at("a")->note, (Json{{"id", "a"}, {"text", "changed"}}));
    EXPECT_EQ(column->all_cards.at("b"), second);
    EXPECT_EQ(column->all_cards.count("c"), 0u);
    const QListWidgetItem* item = column->all_items.at("a");
    EXPECT_EQ(item->data(shell::NOTE_STATUS_ROLE).toString(), "open");
    EXPECT_TRUE(item->text().isEmpty());
    // A screen reader reads the row as the card's caption.
    EXPECT_EQ(item->data(Qt::AccessibleTextRole).toString(), "changed");
    EXPECT_EQ(column->all_list->item(0)->sizeHint().height(), first->preferred_height(first->width()) + 6);

    // The same row without its anchor is captioned so, on the card it had.
    column->update_notes({row("a", std::nullopt, "changed"), row("b", 20.0)}, true);
    EXPECT_EQ(column->all_cards.at("a"), first);
    EXPECT_EQ(column->all_items.at("a")->data(Qt::AccessibleTextRole).toString(), "Unattached · changed");
    column->update_notes({row("a", 300.0, "changed"), row("b", 20.0)}, true);
    EXPECT_EQ(column->all_items.at("a")->data(Qt::AccessibleTextRole).toString(), "changed");

    // A new note, or another order, builds the list again in the notes' order.
    column->update_notes({row("b", 20.0), row("a", 300.0, "changed")}, true);
    ASSERT_EQ(column->all_list->count(), 2);
    EXPECT_EQ(column->all_list->item(0)->data(shell::NOTE_ID_ROLE).toString(), "b");
    column->update_notes({}, true);
    EXPECT_EQ(column->all_list->count(), 0);
    EXPECT_TRUE(column->all_cards.empty());
}

TEST_F(MarginNotesTest, TheListOfAllNotesHasCardsOnlyOverTheRowsInSight) {
    window->resize(1200, 800);
    window->show();
    QApplication::processEvents();
    std::vector<shell::NoteRow> many;
    for (int i = 0; i < 2000; ++i) many.push_back(row(std::to_string(i).c_str(), 10.0 * i));
    column->update_notes(many, true);
    ASSERT_EQ(column->all_list->count(), 2000);
    // Rows are measured for the width they are shown at: beside the scroll bar of a long list,
    // across the whole viewport when a few rows fit without one.
    const auto measured_as_shown = [&] {
        column->all_list->doItemsLayout();
        const int width = std::max(100, column->all_list->viewport()->width() - 16);
        EXPECT_EQ(column->all_list->item(0)->sizeHint().width(), width);
        EXPECT_EQ(column->all_list->item(column->all_list->count() - 1)->sizeHint().width(), width);
    };
    measured_as_shown();
    const auto in_sight = [&] {
        ASSERT_FALSE(column->all_cards.empty());
        EXPECT_LT(column->all_cards.size(), 30u);
        for (const auto& [id, made] : column->all_cards) {
            const QRect place = column->all_list->visualItemRect(column->all_items.at(id));
            EXPECT_TRUE(place.intersects(column->all_list->viewport()->rect())) << id.toStdString();
            EXPECT_TRUE(place.contains(made->geometry().center())) << id.toStdString();
        }
    };
    in_sight();
    EXPECT_EQ(column->all_cards.count("0"), 1u);

    // Going to a note far down scrolls it into sight with its card, checked; the first card is gone.
    column->_choose_all(QStringLiteral("1500"));
    in_sight();
    ASSERT_EQ(column->all_cards.count("1500"), 1u);
    EXPECT_TRUE(column->all_cards.at("1500")->isChecked());
    EXPECT_EQ(column->all_cards.count("0"), 0u);

    // From the keyboard: the arrows move along the rows and Enter goes to the note.
    column->all_list->setFocus();
    QTest::keyClick(column->all_list, Qt::Key_Down);
    QTest::keyClick(column->all_list, Qt::Key_Return);
    EXPECT_EQ(column->selected, "1501");
    in_sight();

    // A card holding the focus stays while its row leaves the sight.
    NoteCard* focused = column->all_cards.at("1501");
    focused->setFocus();
    column->all_list->scrollToTop();
    EXPECT_EQ(column->all_cards.count("1501"), 1u);
    EXPECT_EQ(column->all_cards.count("0"), 1u);

    // Scrolled far down, the rows thinned to a few and then made again in another order.
    column->_choose_all(QStringLiteral("1900"));
    column->update_notes({many[1], many[5]}, true);
    ASSERT_EQ(column->all_list->count(), 2);
    in_sight();
    column->update_notes({many[5], many[1]}, true);
    EXPECT_EQ(column->all_list->item(0)->data(shell::NOTE_ID_ROLE).toString(), "5");
    in_sight();
    measured_as_shown();
}

TEST_F(MarginNotesTest, ARowOfTheListOffersItsCardsButtonsWithoutAMouse) {
    window->resize(1200, 800);
    window->show();
    QApplication::processEvents();
    std::vector<shell::NoteRow> many;
    for (int i = 0; i < 200; ++i) many.push_back(row(std::to_string(i).c_str(), 10.0 * i));
    const Json editor_note = {{"id", "e"}, {"text", "Cut this"}, {"source", "editor_import"}, {"type", "editor_note"}};
    many.push_back({rows_kept.emplace_back(editor_note), 5000.0});
    column->update_notes(many, true);
    QListWidgetItem* last = column->all_items.at("199");
    EXPECT_EQ(last->data(Qt::AccessibleDescriptionRole).toString(), "Context menu: Edit, Delete");
    EXPECT_TRUE(column->all_items.at("e")->data(Qt::AccessibleDescriptionRole).toString().isEmpty());

    // A row out of sight is brought into sight, and its menu's entries are the card's buttons.
    ASSERT_EQ(column->all_cards.count("199"), 0u);
    QSignalSpy deleted(column, &shell::NotesView::ownNoteDeleteRequested);
    QMenu menu;
    column->fill_row_menu(menu, last);
    QStringList entries;
    for (const QAction* action : menu.actions()) entries << action->text();
    EXPECT_EQ(entries, QStringList({"Edit", "Delete"}));
    menu.actions()[1]->trigger();
    ASSERT_EQ(deleted.size(), 1);
    EXPECT_EQ(deleted[0][0].toString(), "199");
}

TEST_F(MarginNotesTest, TheListOfAllNotesIsMeasuredAgainWhenItsWidthChanges) {
    window->resize(1200, 800);
    window->show();
    QApplication::processEvents();
    const std::string words = QString(20, u'w').replace(u'w', QStringLiteral("word ")).toStdString();
    window->active_session()->notes_record().notes =
        Json::array({Json{{"id", "a"}, {"text", words}}, Json{{"id", "b"}, {"text", "short"}}});
    window->notes().all_notes->setChecked(true);
    // Every row as tall as its card at the width the list shows it at.
    const auto measured_as_shown = [&] {
        column->all_list->doItemsLayout();
        const int width = std::max(100, column->all_list->viewport()->width() - 16);
        ASSERT_EQ(column->all_cards.size(), 2u);
        for (const auto& [id, card] : column->all_cards)
            EXPECT_EQ(column->all_items.at(id)->sizeHint(), QSize(width, card->preferred_height(width) + 6))
                << id.toStdString();
    };
    measured_as_shown();
    const int height = column->all_items.at("a")->sizeHint().height();
    for (const int width : {column->width() + 200, column->width() - 100}) {
        column->resize(width, column->height());
        measured_as_shown();
    }
    EXPECT_NE(column->all_items.at("a")->sizeHint().height(), height);
}

TEST_F(MarginNotesTest, TheAuthorAddsGoesToAndDeletesANoteThroughTheCards) {
    QTextCursor cursor(window->editor()->core().document());
    // The passage stands well down the page, where its card is in sight.
    for (int i = 0; i < 20; ++i) cursor.insertBlock();
    cursor.insertText(QStringLiteral("Once upon a <b>time</b>"));
    window->snapshot();
    cursor.setPosition(24);
    window->editor()->core().set_cursor(cursor);
    prompts->dialog = [](QDialog& dialog) {
        dialog.findChild<QPlainTextEdit*>()->setPlainText(QStringLiteral("<img src=\"/etc/hosts\"> check"));
        return int(QDialog::Accepted);
    };
    window->notes().add_button->click();
    ASSERT_EQ(column->cards.size(), 1u);
    NoteCard* card = column->cards.begin()->second;
    EXPECT_EQ(card->label->text(), "<img src=\"/etc/hosts\"> check");
    EXPECT_EQ(card->label->textFormat(), Qt::PlainText);
    EXPECT_FALSE(window->notes().notes_dock->isHidden());

    window->editor()->core().set_cursor(QTextCursor(window->editor()->core().document()));
    card->click();
    EXPECT_EQ(window->editor()->core().cursor().selectedText(), "Once");
    EXPECT_EQ(column->selected, card->note_id);

    prompts->answers = {QMessageBox::Yes};
    card->delete_button->click();
    EXPECT_TRUE(window->project().notes.empty());
    EXPECT_FALSE(column->selected);
    EXPECT_TRUE(column->cards.empty());
}

TEST_F(MarginNotesTest, ASaveThatOrphansANoteShowsItUnattachedAtOnce) {
    QTextDocument& document = *window->editor()->core().document();
    QTextCursor cursor(&document);
    for (int i = 0; i < 20; ++i) cursor.insertBlock();
    cursor.insertText(QStringLiteral("Doomed line"));
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("Kept line"));
    window->snapshot();
    cursor.setPosition(document.findBlockByNumber(20).position() + 2);
    window->editor()->core().set_cursor(cursor);
    prompts->dialog = [](QDialog& dialog) {
        dialog.findChild<QPlainTextEdit*>()->setPlainText(QStringLiteral("check"));
        return int(QDialog::Accepted);
    };
    window->notes().add_button->click();
    window->snapshot();
    window->refresh_now();
    ASSERT_EQ(column->cards.size(), 1u);
    const auto caption = [&] { return column->cards.begin()->second->label->text(); };
    ASSERT_EQ(caption(), "check");

    // The author deletes the note's paragraph; the card stands by the paragraph that took its place.
    QTextCursor doomed(document.findBlockByNumber(20));
    doomed.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
    doomed.removeSelectedText();
    window->refresh_now();
    EXPECT_EQ(caption(), "check");
    // The save's capture finds the passage gone: the next pass shows it, with no scroll or keystroke.
    window->snapshot();
    EXPECT_TRUE(window->refresh().pending());
    window->refresh_now();
    ASSERT_EQ(column->cards.size(), 1u);
    EXPECT_EQ(caption(), "Unattached · check");
}

TEST_F(MarginNotesTest, AKeystrokeReplacesTheCardsOnlyWhenItMovesAnAnchor) {
    editor::PagedEditor& editor = *window->editor();
    write_two_lines();
    QTextCursor anchor(editor.core().document());
    anchor.setPosition(14);
    editor.core().project().notes = Json::array({Json{{"id", "second"}, {"text", "s"}}});
    window->active_session()->note_cursors() = {{"second", anchor}};
    editor.core().repaginate();
    window->refresh_notes();
    window->refresh_now();
    const long long before = window->notes().refreshes();
    const int top = card("second").top();
    const auto type_at = [&](int position, const std::function<void(QTextCursor&)>& edit) {
        QTextCursor caret(editor.core().document());
        caret.setPosition(position);
        editor.core().set_cursor(caret);
        edit(caret);
        editor.core().repaginate();
        window->refresh_now();
    };

    // A letter at the end of the last line moves no anchor: the cards stay as they were placed.
    type_at(editor.core().document()->characterCount() - 1, [](QTextCursor& caret) { caret.insertText("s"); });
    EXPECT_EQ(window->notes().refreshes(), before);
    EXPECT_EQ(card("second").top(), top);

    // A new paragraph above the anchor moves it down, and its card follows.
    type_at(2, [](QTextCursor& caret) { caret.insertBlock(); });
    EXPECT_EQ(window->notes().refreshes(), before + 1);
    EXPECT_GT(card("second").top(), top);

    // A changed note is shown though no anchor moved.
    window->active_session()->notes_record().notes[0]["text"] = "changed";
    window->refresh().mark(shell::Change::document);
    window->refresh_now();
    EXPECT_EQ(column->cards.at("second")->label->text(), "changed");
}

TEST_F(MarginNotesTest, EveryWriterOfTheRowsIsFollowedAndAKeystrokeDigestsNone) {
    editor::PagedEditor& editor = *window->editor();
    // Two lines well down the page, where their cards are in sight.
    QTextCursor text(editor.core().document());
    for (int i = 0; i < 20; ++i) text.insertBlock();
    text.insertText(QStringLiteral("First line"));
    text.insertBlock();
    text.insertText(QStringLiteral("Second line"));
    window->snapshot();
    shell::DocumentSession& session = *window->active_session();
    auto owned = std::make_unique<FakeReaderController>();
    FakeReaderController& reader = *owned;
    window->set_reader_controller(std::move(owned));
    const auto at = [&](int position) {
        QTextCursor caret(editor.core().document());
        caret.setPosition(position);
        return caret;
    };
    session.notes_record().notes = Json::array({Json{{"id", "n"}, {"text", "note"}}});
    session.note_cursors() = {{"n", at(22)}};
    editor.core().repaginate();
    window->refresh_notes();
    // Each row in order: its caption, and its meta line where it has one.
    const auto shown = [&] {
        QStringList rows;
        for (const QString& id : column->ordered_ids) {
            if (!column->cards.count(id)) {
                rows << id + " out of sight";
                continue;
            }
            const NoteCard& card = *column->cards.at(id);
            rows << id + ": " + card.label->text() + (card.meta_label->isHidden() ? "" : " / " + card.meta_label->text());
        }
        return rows;
    };
    ASSERT_EQ(shown(), QStringList({"n: note"}));

    // Each write is followed by a pass marked as a keystroke marks it, with no anchor moved.
    struct Writer {
        const char* name;
        std::function<void()> write;
        QStringList shown;
    };
    const std::vector<Writer> writers = {
        {"a note added", [&] { session.notes_record().notes.push_back({{"id", "m"}, {"text", "more"}}); },
         {"n: note", "m: Unattached · more"}},
        {"a note edited", [&] { session.notes_record().notes[0]["text"] = "edited"; },
         {"n: edited", "m: Unattached · more"}},
        {"an anchor placed", [&] { session.note_cursors()["m"] = at(34); }, {"n: edited", "m: more"}},
        {"a note deleted", [&] { session.notes_record().notes.erase(1); }, {"n: edited"}},
        {"a finding placed",
         [&] {
             session.publishing().notes = Json::array({Json{{"id", "f"}, {"type", "publishing_check"}, {"text", "check"}}});
             session.publishing().cursors = {{"f", at(25)}};
         },
         {"n: edited", "f: check / Publishing check"}},
        {"the findings cleared", [&] { shell::clear_findings(session); }, {"n: edited"}},
        {"a reader comment arrived", [&] { reader.scripted_rows.push_back(reader_row("c", "Ann", "Slow")); },
         {"n: edited", "c: Unattached · Slow / Ann · Open"}},
        {"a comment resolved",
         [&] { shell::reader_review_entry(session.notes_record().settings, "c")["status"] = "resolved"; },
         {"n: edited", "c: Resolved · Slow / Ann · Resolved"}},
    };
    for (const Writer& writer : writers) {
        SCOPED_TRACE(writer.name);
        writer.write();
        window->refresh().mark(shell::Change::document);
        window->refresh_now();
        EXPECT_EQ(shown(), writer.shown);
    }

    // An anchor written elsewhere on a page the layout kept is read again.
    const int top = column->cards.at("n")->geometry().top();
    session.note_cursors()["n"] = at(34);
    window->refresh().mark(shell::Change::document);
    window->refresh_now();
    EXPECT_GT(column->cards.at("n")->geometry().top(), top);

    // A letter that moves no anchor reads no row; a capture that changes no row reads them once
    // and re-places nothing, and the next letter reads none again. (The first capture writes the
    // notes' anchors into them.)
    window->snapshot();
    window->refresh().mark(shell::Change::document);
    window->refresh_now();
    const long long refreshes = window->notes().refreshes();
    const auto digests_after = [&](const std::function<void()>& act) {
        const long long before = window->notes().digests();
        act();
        editor.core().repaginate();
        window->refresh_now();
        return window->notes().digests() - before;
    };
    const auto type_a_letter = [&] {
        QTextCursor caret = at(editor.core().document()->characterCount() - 1);
        editor.core().set_cursor(caret);
        caret.insertText("s");
    };
    EXPECT_EQ(digests_after(type_a_letter), 0);
    EXPECT_GT(digests_after([&] {
                  window->snapshot();
                  window->refresh().mark(shell::Change::document);
              }),
              0);
    EXPECT_EQ(digests_after(type_a_letter), 0);
    EXPECT_EQ(window->notes().refreshes(), refreshes);
}

TEST_F(MarginNotesTest, AKeystrokeReadsAgainOnlyTheAnchorsOnPagesItPlacedAnew) {
    editor::PagedEditor& editor = *window->editor();
    QTextDocument& document = *editor.core().document();
    QTextCursor writer(&document);
    for (int i = 0; i < 250; ++i) {
        if (i > 0) writer.insertBlock();
        writer.insertText(QStringLiteral("Line %1").arg(i));
    }
    window->snapshot();
    editor.core().repaginate();
    layout::BookLayout& pages = editor.core().page_layout();
    ASSERT_GE(pages.pages(), 4);
    const auto page_of = [&](const QTextBlock& block) { return pages.anchor_page_position(block.position()).page; };
    // Anchors on the second line of the book and on the first line of the second page.
    QTextBlock next = document.begin();
    while (page_of(next) == 0) next = next.next();
    const QTextBlock last_on_first = next.previous();
    // And two on the page before the last, far below the column.
    QTextBlock below = next;
    while (page_of(below) < pages.pages() - 2) below = below.next();
    QTextCursor early(&document), later(&document), far(&document), farther(&document);
    early.setPosition(document.begin().next().position());
    later.setPosition(next.position());
    far.setPosition(below.position());
    farther.setPosition(below.next().position());
    editor.core().project().notes = Json::array({Json{{"id", "early"}, {"text", "e"}}, Json{{"id", "later"}, {"text", "l"}},
                                                 Json{{"id", "farther"}, {"text", "r"}}, Json{{"id", "far"}, {"text", "f"}}});
    window->active_session()->note_cursors() = {{"early", early}, {"later", later}, {"far", far}, {"farther", farther}};
    // The second page's top in sight.
    editor.verticalScrollBar()->setValue(int(editor.page_origin(1).y() + editor.verticalScrollBar()->value() - 100));
    window->refresh_notes();
    window->refresh_now();
    ASSERT_EQ(column->cards.count("later"), 1u);
    const int top = card("later").top();
    const long long refreshes = window->notes().refreshes();
    const auto edit_at = [&](int position, const std::function<void(QTextCursor&)>& edit) {
        QTextCursor caret(&document);
        caret.setPosition(position);
        editor.core().set_cursor(caret);
        edit(caret);
        editor.core().repaginate();
        const long long measured = window->notes().measurements();
        window->refresh_now();
        return window->notes().measurements() - measured;
    };

    // A letter on the last page, after every anchor, reads none of them; one on the first page
    // reads them down to the first one below the column, not the one after it.
    EXPECT_EQ(edit_at(document.lastBlock().position() + 2, [](QTextCursor& caret) { caret.insertText("s"); }), 0);
    EXPECT_EQ(edit_at(document.findBlockByNumber(5).position() + 2, [](QTextCursor& caret) { caret.insertText("s"); }), 3);
    EXPECT_EQ(window->notes().refreshes(), refreshes);

    // Lines pushed from the foot of the first page move the anchor on the second: its card follows.
    EXPECT_GT(edit_at(last_on_first.position(), [](QTextCursor& caret) {
                  for (int i = 0; i < 3; ++i) caret.insertBlock();
              }),
              0);
    EXPECT_EQ(window->notes().refreshes(), refreshes + 1);
    EXPECT_GT(card("later").top(), top);

    // Paragraphs after the anchor on the second page move the two below it: the three from there
    // on are read again (the first below twice: it shows that the places moved), and the one on
    // the first page is not.
    const QTextBlock anchored = document.findBlock(std::as_const(*window->active_session()).note_cursors().at("later").position());
    EXPECT_EQ(edit_at(anchored.next().position(), [](QTextCursor& caret) {
                  for (int i = 0; i < 3; ++i) caret.insertBlock();
              }),
              5);
}

TEST_F(MarginNotesTest, TheListOfAllNotesFollowsTheirOrderNotTheirPlaces) {
    editor::PagedEditor& editor = *window->editor();
    write_two_lines();
    const auto at = [&](int position) {
        QTextCursor anchor(editor.core().document());
        anchor.setPosition(position);
        return anchor;
    };
    editor.core().project().notes = Json::array({Json{{"id", "a"}, {"text", "a"}}, Json{{"id", "b"}, {"text", "b"}}});
    window->active_session()->note_cursors() = {{"a", at(2)}, {"b", at(14)}};
    window->notes().all_notes->setChecked(true);
    editor.core().repaginate();
    window->refresh_now();
    EXPECT_EQ(column->ordered_ids, (std::vector<QString>{"a", "b"}));
    const long long before = window->notes().refreshes();

    // A paragraph above both moves their places, not their order: the list stays.
    QTextCursor(editor.core().document()).insertBlock();
    editor.core().repaginate();
    window->refresh_now();
    EXPECT_EQ(window->notes().refreshes(), before);

    // An anchor carried past the other reorders the list.
    window->active_session()->note_cursors().at("a") = at(editor.core().document()->characterCount() - 1);
    window->refresh().mark(shell::Change::document);
    window->refresh_now();
    EXPECT_EQ(column->ordered_ids, (std::vector<QString>{"b", "a"}));
}

TEST_F(MarginNotesTest, RowsAreOrderedByTheirPassagesWithUnplacedRowsLast) {
    write_two_lines();
    const auto at = [&](int position) {
        QTextCursor caret(window->editor()->core().document());
        caret.setPosition(position);
        return caret;
    };
    shell::DocumentSession& session = *window->active_session();
    window->editor()->core().project().notes = Json::array({Json{{"id", "later"}, {"text", "l"}},
                                                      Json{{"id", "lost"}, {"text", "o"}},
                                                      Json{{"id", "earlier"}, {"text", "e"}}});
    session.note_cursors() = {{"later", at(13)}, {"earlier", at(2)}};
    session.publishing().notes = Json::array({Json{{"id", "finding"}, {"type", "publishing_check"}, {"text", "f"}}});
    session.publishing().cursors = {{"finding", at(2)}};
    window->refresh_notes();
    EXPECT_EQ(column->ordered_ids, std::vector<QString>({"earlier", "finding", "later", "lost"}));
    EXPECT_TRUE(column->cards.at("lost")->label->text().startsWith("Unattached · "));

    window->notes().select_filter(QStringLiteral("unattached"));
    EXPECT_EQ(column->ordered_ids, std::vector<QString>({"lost"}));
    window->notes().select_filter(QStringLiteral("all"));
    session.publishing().deferred = true;
    window->refresh_notes();
    EXPECT_EQ(column->ordered_ids, std::vector<QString>({"earlier", "later", "lost"}));
    EXPECT_TRUE(window->notes().return_to_content->isHidden());
}

// One comment by Ann whose hand-over fails while `offline` is set.
class OneComment : public shell::ReaderController, public shell::CommentActions {
public:
    bool offline = true;
    QStringList sent;
    Json rows() override {
        return Json::array({Json{{"id", "c"}, {"type", "reader_comment"}, {"text", "Slow"}, {"reader_name", "Ann"},
                                 {"status", "open"}}});
    }
    long long revision() const override { return 0; }
    std::optional<QTextCursor> anchor(const Json&) override { return std::nullopt; }
    bool navigate(const Json&) override { return false; }
    void comment_window(const Json&) override {}
    void close() override {}
    shell::CommentActions* comment_actions() override { return this; }
    QString comment_action(const QString&, const QString& action, const Json&) override {
        if (offline) throw Error("No connection");
        sent << action;
        return QStringLiteral("sent");
    }
};

TEST_F(MarginNotesTest, AnActionTheReaderWasNotToldOfShowsNotSentUntilRetried) {
    auto owned = std::make_unique<OneComment>();
    OneComment& reader = *owned;
    window->set_reader_controller(std::move(owned));
    ASSERT_EQ(column->cards.count("c"), 1u);
    column->cards.at("c")->resolve_button->click();
    NoteCard* card = column->cards.at("c");
    EXPECT_EQ(card->meta_label->text(), "Ann · Resolved · Not sent");
    ASSERT_FALSE(card->retry_button->isHidden());

    reader.offline = false;
    card->retry_button->click();
    EXPECT_EQ(reader.sent, QStringList({"resolve"}));
    EXPECT_EQ(column->cards.at("c")->meta_label->text(), "Ann · Resolved");
    EXPECT_TRUE(column->cards.at("c")->retry_button->isHidden());

    // A comment is never deleted from the notes.
    column->choose(QStringLiteral("c"));
    window->notes().delete_note();
    EXPECT_EQ(prompts->titles(), QStringList({"Reader Comment"}));
}

// The columns beside the pages take their room from the editor: a page wider than what is left
// can be scrolled into sight edge to edge, with both columns open and with the notes alone.
TEST_F(MarginNotesTest, ThePageStaysReachableBesideTheColumns) {
    window->resize(1000, 760);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    editor::PagedEditor& editor = *window->editor();
    for (const bool navigation : {true, false}) {
        window->view().set_navigation_visible(navigation);
        window->view().toggle_notes(true);
        QApplication::processEvents();
        const QList<int> sizes = window->workspace_splitter()->sizes();
        EXPECT_LE(sizes[0] + sizes[1] + sizes[2] + 2 * window->workspace_splitter()->handleWidth(),
                  window->workspace_splitter()->width())
            << navigation;
        EXPECT_EQ(editor.mapTo(window, QPoint(editor.width(), 0)).x(),
                  window->notes().notes_shell->mapTo(window, QPoint(0, 0)).x() - window->workspace_splitter()->handleWidth())
            << navigation;
        QScrollBar& sideways = *editor.horizontalScrollBar();
        const double page = editor.layout_size().width();
        const int room = editor.viewport()->width();
        // With both columns the page at 100% no longer fits beside them.
        if (navigation) {
            ASSERT_GT(page + 48, room);
        }
        if (page + 48 <= room) {
            EXPECT_EQ(sideways.maximum(), 0) << navigation;
            continue;
        }
        EXPECT_TRUE(sideways.isVisible()) << navigation;
        sideways.setValue(0);
        EXPECT_GE(editor.page_origin(0).x(), 0) << navigation;
        sideways.setValue(sideways.maximum());
        EXPECT_LE(editor.page_origin(0).x() + page, room) << navigation;
    }
}

}  // namespace
}  // namespace evrelle::testing
