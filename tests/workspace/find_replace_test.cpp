// The Find and Replace dialog on a window: its two forms, the messages, one undo step for Replace
// All, filtered fields, and a dialog that stays bound to its own pane and closes with it.
#include "editor/core/editing_core.h"
#include "window_fixture.h"

#include "fixtures/paragraph_records.h"
#include "shell/split_view.h"
#include "workspace/find_replace.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace evrelle::testing {
namespace {

using workspace::FindDialog;

// Each test installs a one-paragraph manuscript with book(), opens a dialog through the window's
// own command with open(), and then works its fields and buttons directly. Results are read back
// from the session, so the dialog, the command and the page are checked together.
class FindReplaceTest : public WorkspaceWindowTest {
protected:
    // EXPECT_TRUE rather than ASSERT_TRUE, because googletest's fatal assertions only compile in
    // functions that return void. A failed install is therefore reported while the test runs on.
    shell::MainWindow& book(const QString& text) {
        shell::MainWindow& made = window();
        model::ProjectRecord project = model::new_project();
        project.blocks.push_back(paragraph_block(text));
        EXPECT_TRUE(made.install_project(project, std::nullopt));
        return made;
    }
    // Goes through the command table, so the wiring of the command is tested as well. The last
    // dialog found is taken, which keeps an earlier dialog that is closed but still a child of the
    // window out of the way; null means that the command opened nothing.
    static FindDialog* open(shell::MainWindow& on, const QString& command) {
        on.commands().at(command).trigger();
        const QList<FindDialog*> dialogs = on.findChildren<FindDialog*>();
        return dialogs.isEmpty() ? nullptr : dialogs.back();
    }
    // The label must match in full, so "Replace" does not press "Replace all". A missing button is
    // a non-fatal failure, and the test goes on without the click.
    static void press(FindDialog& dialog, const QString& text) {
        for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
            if (button->text() == text) return button->click();
        }
        ADD_FAILURE() << "no button " << text.toStdString();
    }
    // Labels in the order findChildren returns them. The callers compare whole lists, so an extra,
    // missing or reordered button fails.
    static QStringList buttons(const FindDialog& dialog) {
        QStringList texts;
        for (const QPushButton* button : dialog.findChildren<QPushButton*>()) texts << button->text();
        return texts;
    }
    static QString selected(const shell::DocumentSession& session) { return session.editor()->core().cursor().selectedText(); }
};

// Walks one window through three states: no selection, a selection, and a read-only page. Each
// dialog is closed before the next state is set up.
TEST_F(FindReplaceTest, TheFormsFollowTheCommandAndTheSession) {
    shell::MainWindow& main = book(QStringLiteral("a a"));
    const QString title = main.active_session()->title();
    FindDialog* find = open(main, QStringLiteral("Find…"));
    ASSERT_TRUE(find);
    EXPECT_EQ(find->windowTitle(), "Find · " + title);
    EXPECT_FALSE(find->isModal());
    EXPECT_FALSE(find->replace_field());
    EXPECT_EQ(buttons(*find), (QStringList{"Find next", "Find previous"}));
    EXPECT_FALSE(find->scope_box()->isEnabled()) << "nothing was selected";
    find->close();

    // Setting the position and then moving it with KeepAnchor selects the first "a". This comes
    // before the command, so the new dialog has a selection to offer as its scope.
    main.editor()->core().cursor().setPosition(0);
    main.editor()->core().cursor().setPosition(1, QTextCursor::KeepAnchor);
    FindDialog* replace = open(main, QStringLiteral("Find and Replace…"));
    ASSERT_TRUE(replace && replace->replace_field());
    EXPECT_EQ(replace->windowTitle(), "Find and Replace · " + title);
    EXPECT_EQ(buttons(*replace), (QStringList{"Find next", "Find previous", "Replace", "Replace all"}));
    EXPECT_TRUE(replace->scope_box()->isEnabled());
    replace->close();

    // On a read-only page the replace command keeps its title but gives the find form, so
    // replace_field() is null and both replace buttons are gone.
    main.editor()->core().set_read_only(true);
    FindDialog* read_only = open(main, QStringLiteral("Find and Replace…"));
    ASSERT_TRUE(read_only);
    EXPECT_EQ(read_only->windowTitle(), "Find and Replace · " + title);
    EXPECT_FALSE(read_only->replace_field());
    EXPECT_EQ(buttons(*read_only), (QStringList{"Find next", "Find previous"}));
}

// The first case has a replacement that contains the search text: "a a" must become "aa aa" with 2
// matches, so inserted text is not searched again. The others cover a count of zero and the
// singular "1 match".
TEST_F(FindReplaceTest, ReplaceAllReportsEveryCountAndUndoesInOneStep) {
    const struct {
        QString search, replacement, message, result;
    } cases[] = {
        {"a", "aa", "Replaced 2 matches", "aa aa"},
        {"b", "c", "Replaced 0 matches", "a a"},
        {"a a", "x", "Replaced 1 match", "x"},
    };
    for (const auto& c : cases) {
        shell::MainWindow& main = book(QStringLiteral("a a"));
        FindDialog* dialog = open(main, QStringLiteral("Find and Replace…"));
        ASSERT_TRUE(dialog);
        dialog->find_field()->setText(c.search);
        dialog->replace_field()->setText(c.replacement);
        press(*dialog, "Replace all");
        EXPECT_EQ(dialog->message()->text(), c.message);
        EXPECT_EQ(text_of(*main.active_session()), c.result);
        EXPECT_EQ(main.active_session()->search_text, c.search) << "the fields became the session's find state";
        // A single Undo must restore "a a" even where two matches were replaced. In the case with
        // no match there is no replacement to take back, and the text must stay as it was.
        main.commands().at(QStringLiteral("Undo")).trigger();
        EXPECT_EQ(text_of(*main.active_session()), "a a");
        // A result equal to "a a" marks the case that replaced nothing. Its message stays after
        // Undo, while the other two are cleared.
        EXPECT_EQ(dialog->message()->text(), c.result == "a a" ? c.message : "")
            << "the count goes with the replacement it told of";
    }
}

// The positions follow from "cat dog cat": the words start at 0, 4 and 8. The steps build on each
// other, since each press starts from the selection the previous one left.
TEST_F(FindReplaceTest, FindNextReplaceAndTheMessage) {
    shell::MainWindow& main = book(QStringLiteral("cat dog cat"));
    shell::DocumentSession& session = *main.active_session();
    // "Find Next" without a search text opens the Find dialog.
    EXPECT_FALSE(workspace::find(main));
    ASSERT_EQ(main.findChildren<FindDialog*>().size(), 1);
    main.findChildren<FindDialog*>()[0]->close();

    FindDialog* dialog = open(main, QStringLiteral("Find and Replace…"));
    ASSERT_TRUE(dialog);
    dialog->find_field()->setText(QStringLiteral("cat"));
    dialog->replace_field()->setText(QStringLiteral("cow"));
    // Selects "dog", positions 4 to 7, which differs from the search text "cat".
    session.editor()->core().cursor().setPosition(4);
    session.editor()->core().cursor().setPosition(7, QTextCursor::KeepAnchor);
    press(*dialog, "Replace");  // "dog" is no match: only the next match is selected
    EXPECT_EQ(text_of(session), "cat dog cat");
    EXPECT_EQ(session.editor()->core().cursor().selectionStart(), 8);
    // The selection is now the "cat" at 8, a real match, so this press replaces it. The search
    // then runs past the end and comes round to the "cat" at 0.
    press(*dialog, "Replace");
    EXPECT_EQ(text_of(session), "cat dog cow");
    EXPECT_EQ(session.editor()->core().cursor().selectionStart(), 0) << "wrapped to the next match";
    EXPECT_EQ(dialog->message()->text(), "");
    // A search without a match must only set the message; the selection left by the last Replace
    // has to survive it.
    dialog->find_field()->setText(QStringLiteral("horse"));
    press(*dialog, "Find next");
    EXPECT_EQ(dialog->message()->text(), "No matches");
    EXPECT_EQ(selected(session), "cat") << "the selection stays";
    // The state outlives the dialog for "Find Next".
    dialog->find_field()->setText(QStringLiteral("dog"));
    // The selection is at 0 and "dog" starts at 4, so a backward search reaches it only by
    // wrapping round from the end.
    press(*dialog, "Find previous");
    dialog->close();
    // Drops the selection that "Find previous" made. Otherwise the check for "dog" below would
    // pass even if find() did nothing.
    session.editor()->core().cursor().setPosition(0);
    EXPECT_TRUE(workspace::find(main));
    EXPECT_EQ(selected(session), "dog");
}

// The keys go where the author looks: Return finds the next match; Find again brings back the
// same dialog with its search selected, so typing replaces it; the dialog moves off a match it
// would cover; Escape gives the keys back to the page at the match.
TEST_F(FindReplaceTest, KeysGoWhereTheAuthorLooks) {
    shell::MainWindow& main = book(QStringLiteral("gulls and customs men and gulls"));
    // The window has to be on screen here: the test checks visibility, keyboard focus and screen
    // positions.
    main.show();
    shell::DocumentSession& session = *main.active_session();
    editor::PagedEditor& page = *session.editor();
    FindDialog* dialog = open(main, QStringLiteral("Find…"));
    ASSERT_TRUE(dialog);
    QTest::keyClicks(dialog->find_field(), QStringLiteral("gulls"));
    QTest::keyClick(dialog->find_field(), Qt::Key_Return);
    EXPECT_EQ(session.editor()->core().cursor().selectionStart(), 0);
    QTest::keyClick(dialog->find_field(), Qt::Key_Return);
    // The second "gulls" starts at 26, after "gulls and customs men and ".
    EXPECT_EQ(session.editor()->core().cursor().selectionStart(), 26);
    EXPECT_EQ(text_of(session), "gulls and customs men and gulls") << "Return never reached the page";

    // The command must return the very same object, and the count below makes sure that no second
    // dialog is visible beside it.
    EXPECT_EQ(open(main, QStringLiteral("Find…")), dialog);
    int shown = 0;
    for (const FindDialog* each : main.findChildren<FindDialog*>()) shown += each->isVisible();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(dialog->find_field()->selectedText(), "gulls");
    QTest::keyClicks(dialog->find_field(), QStringLiteral("customs"));
    EXPECT_EQ(dialog->find_field()->text(), "customs");

    // Over the match it is about to select, the dialog moves aside.
    session.editor()->core().cursor().setPosition(0);
    // The caret rectangle is in viewport coordinates, whereas a dialog is moved in screen
    // coordinates, hence the mapping.
    const QPoint caret = page.viewport()->mapToGlobal(page.caret_rect().topLeft().toPoint());
    // Puts the dialog's corner 40 pixels left of the caret and 20 above it, so that it lies over
    // the start of the line before the search runs.
    dialog->move(caret - QPoint(40, 20));
    QTest::keyClick(dialog->find_field(), Qt::Key_Return);
    ASSERT_EQ(selected(session), "customs");
    // "customs" starts at position 10. Uniting the rectangle there with that of the caret, which
    // stands at the end of a forward selection, gives the area the match takes up.
    QTextCursor start(page.core().document());
    start.setPosition(10);
    const QRect match = page.caret_rect().united(page.cursor_view_rect(start)).toAlignedRect();
    // frameGeometry() includes the title bar and borders and is in screen coordinates, so the
    // match is mapped to the screen before the two are compared.
    EXPECT_FALSE(dialog->frameGeometry().intersects(QRect(page.viewport()->mapToGlobal(match.topLeft()), match.size())));

    QTest::keyClick(dialog->find_field(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    // The window system may hand over the focus some time after the dialog hides, so the test
    // waits for it instead of checking at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return page.hasFocus(); }, scaled(5000)));
    EXPECT_EQ(selected(session), "customs") << "the page takes the keys at the match";
}

TEST_F(FindReplaceTest, PastedControlAndObjectCharactersAreDropped) {
    shell::MainWindow& main = book(QStringLiteral("x"));
    FindDialog* dialog = open(main, QStringLiteral("Find and Replace…"));
    ASSERT_TRUE(dialog);
    dialog->find_field()->setText(QStringLiteral("x"));
    // insert() adds at the cursor as a paste does, here after the "x". The object replacement
    // character and the tab must both vanish, leaving "x".
    dialog->find_field()->insert(QStringLiteral("\uFFFC\t"));
    dialog->replace_field()->insert(QStringLiteral("a\uFFFCb\u2029"));
    EXPECT_EQ(dialog->find_field()->text(), "x");
    EXPECT_EQ(dialog->replace_field()->text(), "ab");
    // Shows that the filtered texts are the ones used: "x" still matches, and the page receives
    // "ab" without the paragraph separator.
    press(*dialog, "Replace all");
    EXPECT_EQ(text_of(*main.active_session()), "ab");
}

TEST_F(FindReplaceTest, ADialogStaysWithItsPaneAndClosesWithItsManuscript) {
    shell::MainWindow& main = book(QStringLiteral("left one left"));
    shell::DocumentSession& left = *main.active_session();
    FindDialog* dialog = open(main, QStringLiteral("Find…"));
    ASSERT_TRUE(dialog);
    // The plain pointer would dangle once the dialog is destroyed; QPointer becomes null instead,
    // which is what the end of the test looks at.
    QPointer<FindDialog> watched(dialog);

    // A second pane is made active after the dialog was opened, so a dialog that followed the
    // active session would now search the wrong one.
    shell::DocumentSession* right = main.create_session();
    main.split_view()->add_pane(right);
    main.split_view()->activate(right);
    ASSERT_EQ(main.active_session(), right);
    dialog->find_field()->setText(QStringLiteral("left"));
    press(*dialog, "Find next");
    EXPECT_EQ(main.active_session(), &left) << "the dialog made its own pane active again";
    EXPECT_EQ(selected(left), "left");
    EXPECT_EQ(left.search_text, "left");
    EXPECT_TRUE(right->search_text.isEmpty());

    // The left session is active again after "Find next", so the new manuscript replaces the one
    // the dialog belongs to.
    ASSERT_TRUE(main.install_project(model::new_project(), std::nullopt));
    // Objects given to deleteLater() live until their DeferredDelete event is delivered. No event
    // loop runs here, so the events are sent by hand, for all receivers.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watched.isNull()) << "another manuscript closes the dialog";
    EXPECT_TRUE(left.search_text.isEmpty());
}

}  // namespace
}  // namespace evrelle::testing
