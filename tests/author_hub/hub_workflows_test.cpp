// Dialogs and windows hosted as hub pages while Author shows: the embedded run with its nested
// loop and every way it ends, the layout preparation, and the page stack's backdrop.
#include "accounts/ui/account_dialog.h"
#include "aids/aids_plugins.h"
#include "author_hub/hub/author_background.h"
#include "author_hub/hub/author_hub.h"
#include "author_hub/hub/hub_plugins.h"
#include "author_hub/hub/hub_window.h"
#include "author_hub/hub/hub_workflows.h"
#include "publish/book_details_step.h"
#include "publish/draft_store.h"
#include "publish/publish_hooks.h"
#include "publish/publish_plugins.h"
#include "shell/author_hub_hooks.h"
#include "shell/command_registry.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "support/service/data_folder.h"
#include "support/test_support.h"
#include "support/window/author_profile.h"
#include "support/window/window_test.h"
#include "workspace/workspace_plugins.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>

namespace evrelle::author_hub {
namespace {

using evrelle::testing::signed_in_profile;

// Shared by the hub tests: each one makes a window, points `held` at that window's bridge and
// reads the hub through it. WindowTest supplies the registry, the window maker and the scripted
// prompts used here.
class HubWorkflowTest : public test_support::WindowTest<test_support::ScriptedPrompts> {
public:
    // The installs go into the registry before a test makes its window. publish::install is left
    // out, so a test that needs the publish module has to install it itself before calling
    // in_author().
    void SetUp() override {
        WindowTest::SetUp();
        workspace::install(registry);
        aids::install(registry);
        author_hub::install(registry);
    }

    // A window in Author on My Books.
    shell::MainWindow& in_author() {
        // Calling this again in the same test makes another window and moves `held` to it, so
        // hub(), current() and marked() then speak of the newest window. The bridge has to be held
        // before the last step, which reaches the hub through it.
        shell::MainWindow& made = make_window();
        held = bridge(made);
        refresh_author_access(made, signed_in_profile());
        made.show();
        show_author_workspace(made);
        held->hub->show_page(AuthorHub::PAGE_BOOKS);
        return made;
    }
    // Dereferences `held` unchecked, so a test must call in_author() or set `held` before using
    // this or the helpers built on it.
    AuthorHub& hub() const { return *held->hub; }
    // The sidebar entries that read as current: page indexes, and ENTRY_FEEDBACK for Reader Feedback.
    std::vector<int> marked() const {
        // Entries are gathered in page order with Reader Feedback last. Comparing the result with
        // a one-element list therefore proves two things at once: that entry is checked, and no
        // other is.
        std::vector<int> entries;
        for (int index = 0; index < AuthorHub::PAGE_COUNT; ++index)
            if (hub().nav_buttons()[index]->isChecked()) entries.push_back(index);
        if (hub().feedback_button()->isChecked()) entries.push_back(AuthorHub::ENTRY_FEEDBACK);
        return entries;
    }
    QWidget* current() const { return hub().stack()->currentWidget(); }
    QWidget* page(int index) const { return hub().stack()->widget(index); }

    // Runs `during` once the dialog's nested loop is running, then gives the run's result.
    static int run(QDialog& dialog, const std::function<void()>& during, std::function<void()> on_navigate = {}) {
        // The zero timer is queued first and fires when the loop started by exec_workflow turns,
        // because exec_workflow does not return until the run is over. `during`, or something it
        // sets off, must end the dialog, or this call keeps waiting. With the dialog as context,
        // the callback is dropped if the dialog is destroyed first.
        QTimer::singleShot(0, &dialog, during);
        return exec_workflow(dialog, std::move(on_navigate));
    }

    evrelle::testing::ScopedDataFolder data_folder;
    // A plain pointer that the fixture never deletes. It is null until a window has been bridged.
    WindowBridge* held = nullptr;
};

TEST_F(HubWorkflowTest, EveryWayAnEmbeddedDialogEnds) {
    struct Case {
        const char* name;
        // What the author does while the dialog shows.
        std::function<void(HubWorkflowTest&, shell::MainWindow&, QDialog&)> during;
        // The value the run must return: what the dialog itself set with accept() or done(), or
        // Rejected when something outside the dialog ended it.
        int result;
        // The hub page current afterwards, when the hub still shows.
        int page;
    };
    const auto back = [](HubWorkflowTest& test, shell::MainWindow&, QDialog&) {
        // Searched for in the page around the dialog. The test's dialog has no children of its
        // own, so the button found here was added by the embedding.
        QPushButton* button = test.current()->findChild<QPushButton*>(QStringLiteral("SecondaryButton"));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), "← Back");
        button->click();
    };
    // The first three endings come from the dialog or its Back button and return to the page shown
    // before. The next three come from outside: the sidebar, a switch of workspace, and the
    // session announcing a replacement. The 7 shows that a custom code passes through unchanged,
    // and a page of -1 means the hub no longer shows.
    const std::vector<Case> cases = {
        {"accepted", [](HubWorkflowTest&, shell::MainWindow&, QDialog& dialog) { dialog.accept(); }, QDialog::Accepted,
         AuthorHub::PAGE_BOOKS},
        {"own code", [](HubWorkflowTest&, shell::MainWindow&, QDialog& dialog) { dialog.done(7); }, 7, AuthorHub::PAGE_BOOKS},
        {"back", back, QDialog::Rejected, AuthorHub::PAGE_BOOKS},
        {"sidebar navigation",
         [](HubWorkflowTest& test, shell::MainWindow&, QDialog&) { test.hub().show_page(AuthorHub::PAGE_ACCOUNT); },
         QDialog::Rejected, AuthorHub::PAGE_ACCOUNT},
        {"back to Rudiz", [](HubWorkflowTest&, shell::MainWindow& window, QDialog&) { window.show_write_workspace(); },
         QDialog::Rejected, -1},
        {"manuscript replaced",
         [](HubWorkflowTest&, shell::MainWindow& window, QDialog&) { emit window.active_session()->replacing(); },
         QDialog::Rejected, AuthorHub::PAGE_BOOKS},
        {"remembered page gone",
         [](HubWorkflowTest& test, shell::MainWindow&, QDialog& dialog) {
             // Destroys the page the run would go back to while the dialog still shows. The accept
             // that follows must keep its result, and the hub must fall back to Home.
             delete test.hub().transient_page(TransientSlot::WORK);
             dialog.accept();
         },
         QDialog::Accepted, AuthorHub::PAGE_HOME},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.name);
        shell::MainWindow& window = in_author();
        // Shown before `remembered` and `pages` are read, so in this case the extra page is the
        // remembered one and is part of the count.
        if (std::string(one.name) == "remembered page gone") hub().show_transient(TransientSlot::WORK, new QWidget);
        QWidget* remembered = current();
        const int pages = hub().stack()->count();
        // As when the sidebar's Publish entry started the workflow.
        hub().nav_buttons()[AuthorHub::PAGE_PUBLISH]->setChecked(true);
        // Lives on the stack with the window as its parent. The embedding may move it into a page
        // for the run, but has to hand it back before that page is destroyed, or the page would
        // delete an object it does not own.
        QDialog dialog(&window);
        dialog.setWindowTitle(QStringLiteral("Delete Beta Read"));
        bool checked = false;
        const int result = run(dialog, [&] {
            // Set inside the nested loop and tested after it, so a run that returned without ever
            // calling back cannot pass with its inner checks skipped.
            checked = true;
            EXPECT_EQ(current()->objectName(), "AuthorWorkflowPage");
            EXPECT_EQ(current()->accessibleName(), QStringLiteral("Delete Beta Read"));
            EXPECT_TRUE(current()->isAncestorOf(&dialog));
            // An embedded dialog must not block the window, or the sidebar could not be used to
            // leave it. The menu bar is disabled instead.
            EXPECT_FALSE(dialog.isModal());
            EXPECT_FALSE(window.menuBar()->isEnabled());
            // While the dialog is embedded the hub holds a leave hook. It must be empty again once
            // the run ends, or later navigation would call into a finished run.
            EXPECT_TRUE(hub().workflow_leave());
            one.during(*this, window, dialog);
        });
        EXPECT_TRUE(checked);
        EXPECT_EQ(result, one.result);
        EXPECT_TRUE(window.menuBar()->isEnabled());
        EXPECT_FALSE(hub().workflow_leave());
        // The caller still owns its dialog, hidden, after the page went.
        EXPECT_EQ(dialog.parentWidget(), &window);
        EXPECT_FALSE(dialog.isVisible());
        // Objects released with deleteLater() stay until their deferred delete event is handled.
        // Delivering those events now lets the page count and the name search below see the final
        // stack.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (one.page < 0) {
            EXPECT_NE(window.main_workspace()->currentWidget(), &hub());
        } else {
            // `remembered` is compared only when Books is expected. In the case that deleted the
            // remembered page the expected page is Home, so the dangling pointer is never used and
            // page(PAGE_HOME) is compared instead.
            EXPECT_EQ(current(), one.page == AuthorHub::PAGE_BOOKS && remembered ? remembered : page(one.page));
            EXPECT_TRUE(hub().nav_buttons()[one.page]->isChecked());
            EXPECT_FALSE(hub().nav_buttons()[AuthorHub::PAGE_PUBLISH]->isChecked());
        }
        // The workflow's own page must leave no trace, so the count returns to what it was. In the
        // deleting case one more page is missing, since `pages` had counted the page that the case
        // destroyed.
        const int left = std::string(one.name) == "remembered page gone" ? pages - 1 : pages;
        EXPECT_EQ(hub().stack()->count(), left);
        EXPECT_EQ(hub().stack()->findChild<QWidget*>(QStringLiteral("AuthorWorkflowPage")), nullptr);
    }
}

TEST_F(HubWorkflowTest, WithoutAShowingHubTheDialogRunsModallyAndWindowsStandAlone) {
    shell::MainWindow& window = make_window();
    // The bridge exists and access is granted, but the Author workspace is never shown, so there
    // is no visible hub to host anything.
    held = bridge(window);
    refresh_author_access(window, signed_in_profile());
    int runs = 0;
    // Answers in place of a modal run. The 5 it returns must come back from exec_workflow, and the
    // count shows that the dialog was run once. The theme property is read here because it has to
    // be set before the dialog runs.
    prompts->dialog = [&runs](QDialog& shown) {
        ++runs;
        EXPECT_TRUE(shown.property("authorThemed").toBool());
        return 5;
    };
    QDialog dialog(&window);
    EXPECT_EQ(shell::exec_workflow(&window, dialog), 5);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(window.menuBar()->isEnabled());

    // Has no parent and no hub to become a page of, so it must open as a window of its own.
    QWidget formatter;
    shell::show_workflow(formatter, &window);
    EXPECT_TRUE(formatter.isVisible());
    EXPECT_TRUE(formatter.isWindow());
}

TEST_F(HubWorkflowTest, WorkflowsNestAndTheOuterOneComesBack) {
    shell::MainWindow& window = in_author();
    QWidget* books = current();
    QDialog outer(&window);
    QDialog inner(&window);
    int inner_result = -1;
    const int outer_result = run(outer, [&] {
        QWidget* outer_page = current();
        // This call blocks inside the outer dialog's callback until Back is clicked, which puts
        // two nested loops on the stack. The inner loop has to unwind before the outer checks
        // below can run.
        inner_result = run(inner, [&] {
            EXPECT_NE(current(), outer_page);
            EXPECT_TRUE(current()->isAncestorOf(&inner));
            current()->findChild<QPushButton*>(QStringLiteral("SecondaryButton"))->click();
        });
        // The outer page and its hook are back: the sidebar now ends the outer dialog.
        EXPECT_EQ(current(), outer_page);
        // Ending the inner run must not enable the menu bar, because the outer run still needs it
        // disabled. It comes back after both have ended.
        EXPECT_FALSE(window.menuBar()->isEnabled());
        EXPECT_TRUE(outer.isVisible());
        // Ends the outer dialog as Rejected and goes to the chosen page. The last checks confirm
        // that Home stays current and that Books, the page from before the workflows, is not
        // restored over it.
        hub().show_page(AuthorHub::PAGE_HOME);
    });
    EXPECT_EQ(inner_result, QDialog::Rejected);
    EXPECT_EQ(outer_result, QDialog::Rejected);
    EXPECT_EQ(current(), page(AuthorHub::PAGE_HOME));
    EXPECT_NE(current(), books);
    EXPECT_TRUE(window.menuBar()->isEnabled());
}

TEST_F(HubWorkflowTest, AStepWithItsOwnNavigationLeavesOnlyWhenItsSaveFinishesIt) {
    shell::MainWindow& window = in_author();
    QDialog step(&window);
    // With this property the page gets no Back button and the dialog sits directly in it. Leaving
    // through the sidebar then goes through the callback passed to run().
    step.setProperty("stickyWorkflowFooter", true);
    int saves = 0;
    // Passed as on_navigate. The hub stays on the step unless this callback ends the dialog: after
    // the first call `saves` is 1 and the step remains, after the second it is 2 and the step is
    // accepted.
    const auto save = [&] {
        // The first save refuses (invalid input), the second finishes the step.
        if (++saves == 2) step.accept();
    };
    QWidget* step_page = nullptr;
    const int result = run(
        step,
        [&] {
            step_page = current();
            EXPECT_EQ(step_page->findChild<QPushButton*>(QStringLiteral("SecondaryButton")), nullptr);
            EXPECT_EQ(step.parentWidget(), step_page);  // placed directly, its footer in view
            // Publish is the entry the step itself belongs to, so choosing it is no attempt to
            // leave: nothing is saved and the page stays.
            hub().show_page(AuthorHub::PAGE_PUBLISH);
            EXPECT_EQ(saves, 0);
            EXPECT_EQ(current(), step_page);
            // The first real attempt to leave. The save runs during this call, so its count can be
            // checked on the next line, and the refusal keeps the step current.
            hub().show_page(AuthorHub::PAGE_SETTINGS);
            EXPECT_EQ(saves, 1);
            EXPECT_EQ(current(), step_page);
            hub().show_page(AuthorHub::PAGE_SETTINGS);
        },
        save);
    // Accepted, although the sidebar set off the ending: the result is the one the save gave the
    // step. The page asked for in the second attempt is then shown.
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(saves, 2);
    EXPECT_EQ(current(), page(AuthorHub::PAGE_SETTINGS));
    EXPECT_TRUE(window.menuBar()->isEnabled());
}

// While a step's save refuses to leave (its question up), only Publish reads as current; a press
// through assistive technology returns before that question runs.
TEST_F(HubWorkflowTest, ARefusedLeaveKeepsOneEntryCurrentAndAnAccessiblePressReturnsAtOnce) {
    shell::MainWindow& window = in_author();
    hub().nav_buttons()[AuthorHub::PAGE_PUBLISH]->setChecked(true);
    QDialog step(&window);
    step.setProperty("stickyWorkflowFooter", true);
    // One list of marked entries per question shown, so its size also tells how often the question
    // has run.
    std::vector<std::vector<int>> during_refusal;
    const auto save = [&] {
        // The refusal's question: the entries as they read while it is up.
        QDialog question(&window);
        // Fires inside the question's own loop, records the sidebar as it reads at that moment and
        // closes the question. Without it the exec() below would wait for input that never comes.
        QTimer::singleShot(0, &question, [&] {
            during_refusal.push_back(marked());
            question.reject();
        });
        question.exec();
    };
    const int result = run(
        step,
        [&] {
            // A mouse-like click runs the question before it returns, so the first record is there
            // on the next line. A checkable button could have marked Settings by then; the
            // expected list shows that Publish alone stays marked.
            hub().nav_buttons()[AuthorHub::PAGE_SETTINGS]->click();
            ASSERT_EQ(during_refusal.size(), 1u);
            EXPECT_EQ(during_refusal[0], std::vector<int>{AuthorHub::PAGE_PUBLISH});
            EXPECT_EQ(marked(), std::vector<int>{AuthorHub::PAGE_PUBLISH});

            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(hub().nav_buttons()[AuthorHub::PAGE_BOOKS]);
            ASSERT_TRUE(face && face->actionInterface());
            // Unlike the click above, this must return with the question still to come. The count
            // is therefore still 1 right after it, and reaches 2 once wait_until has let the event
            // loop run.
            face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            EXPECT_EQ(during_refusal.size(), 1u) << "the question ran inside the accessibility call";
            EXPECT_TRUE(evrelle::testing::wait_until([&] { return during_refusal.size() == 2; }));
            EXPECT_EQ(during_refusal.back(), std::vector<int>{AuthorHub::PAGE_PUBLISH});
            EXPECT_EQ(marked(), std::vector<int>{AuthorHub::PAGE_PUBLISH});
            // The save never finishes the step, so the test has to end it here for run() to
            // return.
            step.reject();
        },
        save);
    EXPECT_EQ(result, QDialog::Rejected);
}

// The Publish start runs a wait dialog before the first step, and each step ends before the next
// begins: every step marks Publish however it was reached, and the page underneath comes back after.
TEST_F(HubWorkflowTest, APublishStepMarksPublishWhateverEndedBeforeIt) {
    shell::MainWindow& window = in_author();
    QDialog wait(&window);
    // A plain dialog without the sticky footer property. Once it ends the mark must be on Books
    // again, so the step that follows does not start with Publish already marked.
    run(wait, [&wait] { wait.accept(); });
    EXPECT_EQ(marked(), std::vector<int>{AuthorHub::PAGE_BOOKS});
    QDialog step(&window);
    step.setProperty("stickyWorkflowFooter", true);
    std::vector<int> during, nested, after_nested;
    run(
        step,
        [&] {
            during = marked();
            // A dialog the step opens over itself, such as the wait while its draft is saved.
            QDialog inner(&window);
            // The inner dialog lacks the property too, yet Publish must stay marked during it and
            // after it, because the step underneath is still running.
            run(inner, [&] {
                nested = marked();
                inner.accept();
            });
            after_nested = marked();
            step.accept();
        },
        [] {});
    // The three lists were recorded inside the loops and are compared here, after both runs have
    // returned.
    const std::vector<int> publish{AuthorHub::PAGE_PUBLISH};
    EXPECT_EQ(during, publish);
    EXPECT_EQ(nested, publish);
    EXPECT_EQ(after_nested, publish);
    EXPECT_EQ(marked(), std::vector<int>{AuthorHub::PAGE_BOOKS});
}

// Book Details keeps its footer in view, so its page is held to the hub's height and its body
// scrolls on its own: at the default window size no card lies over another, no page row over
// another, and every description gets the height its wrapped lines need.
TEST_F(HubWorkflowTest, BookDetailsAtTheDefaultWindowSizeOverlapsNothing) {
    publish::install(registry);
    shell::MainWindow& window = in_author();
    window.resize(1250, 880);
    // Filled in before the step opens, so that Book Details has a title to show.
    publish::wizard_state(window).sections["workDetails"] = {{"title", "Night Tide"}};
    bool checked = false;
    QTimer poll;
    poll.setInterval(20);
    // show_book_details does not return while the step is open, so the checks have to run from a
    // timer inside its loop. The timer tries again every 20 ms until the dialog exists and is
    // visible.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = window.findChild<QDialog*>(QStringLiteral("PublishBookDetails"));
        if (!dialog || !dialog->isVisible()) return;
        // Stopped before events are processed below, since another tick there would start these
        // checks a second time inside themselves.
        poll.stop();
        // Closed however the checks end, a failed assertion included, so that the step returns.
        const auto close = qScopeGuard([dialog] { dialog->reject(); });
        // Layout requests are posted events, and one pass may post more. A few turns let the sizes
        // settle before they are measured.
        for (int turn = 0; turn < 3; ++turn) QApplication::processEvents();
        auto* content = dialog->findChild<publish::DetailsContent*>(QStringLiteral("DetailsContent"));
        ASSERT_TRUE(content);
        // A scroll area's widget is a child of its viewport, so the area itself is two parents up.
        EXPECT_TRUE(qobject_cast<QScrollArea*>(content->parentWidget()->parentWidget()));
        // Both lists hold rectangles mapped to the content's coordinates, so items with different
        // parents can be compared, even when they are scrolled out of view.
        std::vector<QRect> cards, parts;
        for (const QFrame* card : content->findChildren<QFrame*>(QStringLiteral("WorkDetailsCard")))
            cards.emplace_back(card->mapTo(content, QPoint()), card->size());
        ASSERT_EQ(cards.size(), 3u);
        // Considers visible labels and buttons that sit directly in a card. Containers are passed
        // over, since a container naturally overlaps what it holds.
        for (const QWidget* part : content->findChildren<QWidget*>()) {
            const auto* label = qobject_cast<const QLabel*>(part);
            if (!part->isVisible() || !(label || qobject_cast<const QAbstractButton*>(part)) ||
                part->parentWidget()->objectName() != QLatin1String("WorkDetailsCard"))
                continue;
            const QRect shown(part->mapTo(content, QPoint()), part->size());
            // Compares with the parts gathered so far, so every pair is tested once. Rectangles
            // that merely touch do not intersect.
            for (const QRect& other : parts) EXPECT_FALSE(shown.intersects(other)) << part->accessibleName().toStdString();
            parts.push_back(shown);
            // The thumbnails keep their fixed page size.
            if (label && label->wordWrap() && label->minimumHeight() != label->maximumHeight()) {
                // heightForWidth gives the height the wrapped text needs at the label's present
                // width; anything less would cut off its last lines.
                EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
            }
        }
        // At least 24 parts must have been compared. Without this, a renamed card or a filter that
        // matched nothing would let the overlap checks pass unnoticed.
        EXPECT_GE(parts.size(), 6u * 4);
        // The preview's tabs share its width: none lies behind scroll arrows or past the edge.
        const QTabBar* tabs = content->tabs();
        for (int index = 0; index < tabs->count(); ++index)
            EXPECT_TRUE(tabs->rect().contains(tabs->tabRect(index))) << tabs->tabText(index).toStdString();
        for (size_t a = 0; a < cards.size(); ++a)
            for (size_t b = a + 1; b < cards.size(); ++b) EXPECT_FALSE(cards[a].intersects(cards[b])) << a << " " << b;
        // Reached only if no assertion above returned early, so the check after the step also
        // covers a callback that stopped halfway.
        checked = true;
    });
    poll.start();
    publish::show_book_details(window, {{"accountId", "author-1"}});
    EXPECT_TRUE(checked);
}

TEST_F(HubWorkflowTest, WindowKeysStillWorkWhileTheMenuBarIsDisabled) {
    shell::MainWindow& window = in_author();
    // Qt matches window shortcuts against the active window, so the key presses below would
    // otherwise fire nothing.
    QApplication::setActiveWindow(&window);
    std::vector<QString> fired;
    for (const char* title : {"&Save", "Undo"}) {
        QAction* command = window.commands().find(QString::fromLatin1(title));
        ASSERT_NE(command, nullptr) << title;
        // Only the key is under test, not the command.
        command->disconnect();
        // `title` is captured as a pointer by value. It points to a string literal, so it stays
        // valid after the loop has ended.
        QObject::connect(command, &QAction::triggered, [&fired, title] { fired.emplace_back(QString::fromLatin1(title)); });
    }
    QDialog dialog(&window);
    run(dialog, [&] {
        // Both keys go to the main window while the dialog is embedded and the menu bar is
        // disabled. The commands must fire in the order the keys were pressed.
        QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
        QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
        dialog.reject();
    });
    EXPECT_EQ(fired, (std::vector<QString>{"&Save", "Undo"}));
}

TEST_F(HubWorkflowTest, AWindowShownThroughTheHubStaysAPageAndOnlyTheFormatterIsChecked) {
    shell::MainWindow& window = in_author();
    // Created as a real top-level window. Showing it through the hub has to strip that, which is
    // why isWindow() is false afterwards.
    auto* formatter = new QWidget(&window, Qt::Window);
    formatter->setObjectName(QStringLiteral("FormatterWindow"));
    shell::show_workflow(*formatter, &window);
    EXPECT_EQ(current(), formatter);
    EXPECT_FALSE(formatter->isWindow());
    for (int index = 0; index < AuthorHub::PAGE_COUNT; ++index) {
        // The object name given above is all that sets this widget apart, and it is what makes the
        // Format entry the checked one.
        EXPECT_EQ(hub().nav_buttons()[index]->isChecked(), index == AuthorHub::PAGE_FORMAT) << index;
    }
    // Counted with the window already hosted. Leaving for Home and showing it again must reuse its
    // page: a growing count would mean it had been added twice.
    const int pages = hub().stack()->count();
    hub().show_page(AuthorHub::PAGE_HOME);
    shell::show_workflow(*formatter, &window);
    EXPECT_EQ(hub().stack()->count(), pages);
    EXPECT_EQ(current(), formatter);
}

TEST_F(HubWorkflowTest, ExactlyOneSidebarEntryMarksWhatShowsHoweverAWorkflowEnds) {
    struct Case {
        const char* name;
        // The hosted window shown first: the Format window or the Reader Feedback inbox.
        int window_entry;
        // How the workflow begun from the sidebar's Publish entry ends.
        std::function<void(HubWorkflowTest&, shell::MainWindow&)> end;
    };
    // Builds an ending for the table. The flag is captured by value because the returned function
    // outlives this call.
    const auto dialog_ending = [](bool accepted) {
        return [accepted](HubWorkflowTest&, shell::MainWindow& window) {
            QDialog dialog(&window);
            run(dialog, [&dialog, accepted] { accepted ? dialog.accept() : dialog.reject(); });
        };
    };
    // The Publish start's account check came back and opened nothing (a declined save, an account
    // dialog left).
    const auto start_without_wizard = [](HubWorkflowTest& test, shell::MainWindow& window) {
        // A future that is already finished lets one poll take the result at once. The default
        // PublishCheck opens no wizard, and the poll must clear the stored future so that the
        // result is not handled again.
        test.held->publish_future = QtFuture::makeReadyFuture(PublishCheck{});
        poll_publish_start(window);
        EXPECT_FALSE(test.held->publish_future);
    };
    const std::vector<Case> cases = {
        {"a dialog finished over Format", AuthorHub::PAGE_FORMAT, dialog_ending(true)},
        {"a dialog cancelled over Format", AuthorHub::PAGE_FORMAT, dialog_ending(false)},
        {"the Publish start opened nothing over Format", AuthorHub::PAGE_FORMAT, start_without_wizard},
        {"a dialog cancelled over Reader Feedback", AuthorHub::ENTRY_FEEDBACK, dialog_ending(false)},
        {"the Publish start opened nothing over Reader Feedback", AuthorHub::ENTRY_FEEDBACK, start_without_wizard},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.name);
        shell::MainWindow& window = in_author();
        auto* hosted = new QWidget(&window, Qt::Window);
        // Two ways to tie a hosted window to a sidebar entry: the formatter is known by its object
        // name, while the other window is given its entry explicitly.
        if (one.window_entry == AuthorHub::PAGE_FORMAT) hosted->setObjectName(QStringLiteral("FormatterWindow"));
        else AuthorHub::set_page_entry(*hosted, AuthorHub::ENTRY_FEEDBACK);
        shell::show_workflow(*hosted, &window);
        EXPECT_EQ(marked(), std::vector<int>{one.window_entry});
        // As the sidebar's Publish entry marks itself when it starts.
        hub().nav_buttons()[AuthorHub::PAGE_PUBLISH]->setChecked(true);
        // However the workflow ends, the hosted window must be current again and the mark must
        // move from Publish back to that window's entry.
        one.end(*this, window);
        EXPECT_EQ(current(), hosted);
        EXPECT_EQ(marked(), std::vector<int>{one.window_entry});
        // Leaving the hosted window leaves its entry.
        hub().show_page(AuthorHub::PAGE_HOME);
        EXPECT_EQ(marked(), std::vector<int>{AuthorHub::PAGE_HOME});
        // Deleted after the hub has gone to Home, so the widget is no longer the current page.
        delete hosted;
    }
}

TEST_F(HubWorkflowTest, TheLibraryReloadsWhenThePublishWizardEnds) {
    // Replaces the opening of the wizard with a short step run. It is called from within
    // poll_publish_start, which can therefore act on the wizard's end before it returns.
    registry.edit<publish::PublishHooks>().show_publish_start = [this](shell::MainWindow& window, const Json&) {
        // A step that saves its draft and leaves, as Save & Exit does.
        QDialog step(&window);
        run(step, [&step] { step.reject(); }, [] {});
    };
    shell::MainWindow& window = in_author();
    // Begun from a book's workspace, which the library's reload drops.
    hub().show_transient(TransientSlot::WORK, new QWidget);
    hub().nav_buttons()[AuthorHub::PAGE_PUBLISH]->setChecked(true);
    // A passed check with a profile, unlike the default one used for a start that opens nothing,
    // so the poll goes on to the hook above.
    held->publish_future = QtFuture::makeReadyFuture(PublishCheck{true, signed_in_profile()});
    poll_publish_start(window);
    // The reload removes the book's page that was current when the wizard began. With that page
    // gone the hub has to show and mark Home, not stay on Publish.
    EXPECT_EQ(hub().transient_page(TransientSlot::WORK), nullptr) << "the pages still show the library from before the wizard";
    EXPECT_EQ(current(), page(AuthorHub::PAGE_HOME));
    EXPECT_EQ(marked(), std::vector<int>{AuthorHub::PAGE_HOME});
}

// ---- the layout preparation ----

struct WorkflowForm {
    // Root of the tree and owner of the two widgets below. It has no parent, so the caller must
    // delete it.
    QDialog* dialog;
    QLabel* heading;
    QPushButton* footer;
};

// Stacks a heading, optional step tabs, a form, a right-aligned note and a footer button: four
// layout items without tabs, five with them.
WorkflowForm workflow_form(bool step_tabs) {
    auto* dialog = new QDialog;
    auto* top = new QVBoxLayout(dialog);
    auto* heading = new QLabel(QStringLiteral("Heading"));
    top->addWidget(heading);
    if (step_tabs) {
        auto* tabs = new QWidget;
        tabs->setObjectName(QStringLiteral("PublishStepTabs"));
        top->addWidget(tabs);
    }
    auto* form = new QFormLayout;
    // Written with markup on purpose, so that the test can tell whether preparation switched the
    // label to plain text.
    auto* label = new QLabel(QStringLiteral("<b>Title</b>"));
    form->addRow(label, new QLineEdit);
    top->addLayout(form);
    top->addWidget(new QLabel(QStringLiteral("Note")), 0, Qt::AlignRight);
    auto* footer = new QPushButton(QStringLiteral("Next"));
    top->addWidget(footer);
    return {dialog, heading, footer};
}

TEST(WorkflowLayout, TheBodyScrollsBetweenHeaderAndFooter) {
    struct Case {
        const char* name;
        bool step_tabs;
        int above;
    };
    // The last number counts the items that stay above the scroll area. An ordinary dialog keeps
    // none, so its heading scrolls; a publish step keeps two, the heading and the tabs.
    for (const Case& one : {Case{"plain", false, 0}, Case{"publish step", true, 2}}) {
        SCOPED_TRACE(one.name);
        WorkflowForm built = workflow_form(one.step_tabs);
        std::unique_ptr<QDialog> owner(built.dialog);
        prepare_workflow_layout(*built.dialog);
        auto* top = qobject_cast<QVBoxLayout*>(built.dialog->layout());
        // What stays above, plus the scroll area and the footer: 0 + 2 = 2 for the plain dialog
        // and 2 + 2 = 4 for the publish step.
        ASSERT_EQ(top->count(), one.above + 2);
        auto* scroll = qobject_cast<QScrollArea*>(top->itemAt(one.above)->widget());
        ASSERT_NE(scroll, nullptr);
        EXPECT_TRUE(scroll->widgetResizable());
        EXPECT_EQ(scroll->frameShape(), QFrame::NoFrame);
        // The stretch gives spare height to the scroll area, which keeps the footer at the bottom
        // edge.
        EXPECT_EQ(top->stretch(one.above), 1);
        EXPECT_EQ(top->itemAt(one.above + 1)->widget(), built.footer);
        EXPECT_EQ(scroll->widget()->isAncestorOf(built.heading), !one.step_tabs);
        QLayout* body = scroll->widget()->layout();
        // heading (when it moved), the form, the note kept right-aligned, then the stretch
        ASSERT_EQ(body->count(), (one.step_tabs ? 0 : 1) + 3);
        // Counted from the end, where the order is the same in both cases: the stretch is last and
        // the note just before it. Moving the note must not lose its alignment.
        EXPECT_EQ(body->itemAt(body->count() - 2)->alignment(), Qt::AlignRight);
        EXPECT_NE(body->itemAt(body->count() - 1)->spacerItem(), nullptr);
        auto* form = built.dialog->findChild<QFormLayout*>();
        EXPECT_EQ(qobject_cast<QLabel*>(form->itemAt(0, QFormLayout::LabelRole)->widget())->textFormat(), Qt::PlainText);
        // With the body able to scroll, the dialog must accept a small height instead of demanding
        // room for its whole content.
        EXPECT_LE(built.dialog->minimumHeight(), 320);
    }
}

// The account dialog's shape: a word-wrapped status above a card whose form has a hidden row
// and padded fields. Prepared, the form's fields never overlap nor shrink below their height,
// and go below their labels only while the form is too narrow for label and field side by side.
TEST(WorkflowLayout, FormRowsWrapOnlyWhenTooNarrowAndFieldsNeverOverlap) {
    QDialog dialog;
    // Padding and a minimum height make the fields taller than plain ones, so rows laid out
    // without regard to the style would overlap.
    dialog.setStyleSheet(QStringLiteral("QLineEdit { padding: 7px 9px; min-height: 24px; }"));
    auto* top = new QVBoxLayout(&dialog);
    auto* status = new QLabel(QStringLiteral("Could not reach your account. Check your internet connection and try again."));
    status->setWordWrap(true);
    top->addWidget(status);
    auto* card = new QFrame;
    auto* inside = new QVBoxLayout(card);
    auto* form = new QFormLayout;
    std::vector<QLineEdit*> fields;
    for (const char* caption : {"Username (email)", "Password", "Confirm password"}) {
        fields.push_back(new QLineEdit);
        // Keeps the fields from shrinking to fit. At a dialog width of 200, a label beside a
        // 120-pixel field no longer has room.
        fields.back()->setMinimumWidth(120);
        form->addRow(QString::fromLatin1(caption), fields.back());
    }
    // Both halves of the row are hidden while the row stays in the form, so the layout has to cope
    // with an entry that shows nothing.
    fields[2]->hide();
    form->labelForField(fields[2])->hide();
    inside->addLayout(form);
    inside->addWidget(new QPushButton(QStringLiteral("Sign in")));
    top->addWidget(card);
    top->addWidget(new QPushButton(QStringLiteral("Continue working")));
    prepare_workflow_layout(dialog);

    for (const int width : {480, 200}) {
        SCOPED_TRACE(width);
        dialog.resize(width, 440);
        dialog.show();
        QTest::qWait(100);  // the layouts settle over a few turns of the loop
        EXPECT_GE(fields[0]->height(), fields[0]->minimumSizeHint().height());
        // QRect::bottom() is the last row of pixels inside the rectangle, so rows that touch pass
        // and a deeper overlap fails.
        EXPECT_GE(fields[1]->y(), fields[0]->geometry().bottom());
        const QWidget* label = form->labelForField(fields[1]);
        // Compares two truths: whether the field lies below its label, and whether it should. At
        // 480 both must be false, side by side; at 200 both must be true, wrapped.
        EXPECT_EQ(fields[1]->y() > label->geometry().bottom(), width < 300);
    }
}

// The account dialog at its default size, its body scrolling as every workflow's does: the
// longer sign-up form still shows "Create my account" whole.
TEST(WorkflowLayout, TheSignUpFormShowsItsButtonAtTheDefaultSize) {
    // Must be alive before the dialog is built and for the whole test, so that its texts are
    // measured with the wider font.
    const test_support::WiderInterfaceFont desktop_font;
    accounts::AccountDialog dialog(nullptr, false);
    prepare_workflow_layout(dialog);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* body = dialog.findChild<QScrollArea*>();
    ASSERT_NE(body, nullptr);
    // Switches the dialog to its sign-up form. The button's changed text, checked next, confirms
    // the switch before anything is measured.
    dialog.create_button->click();
    ASSERT_EQ(dialog.create_button->text(), "Create my account");
    // Judged once the body holds the longer form, not while it still has the sign-in form's size.
    const auto laid_out = [&] { return body->widget()->height() >= body->widget()->sizeHint().height(); };
    EXPECT_TRUE(evrelle::testing::wait_until([&] {
        // visibleRegion leaves out whatever the scroll area clips, so it equals the button's full
        // rectangle only when no part of the button is scrolled out of sight.
        return laid_out() && dialog.create_button->visibleRegion().boundingRect() == dialog.create_button->rect();
    })) << "shown: " << dialog.create_button->visibleRegion().boundingRect().height() << " of "
        << dialog.create_button->height() << " px, dialog " << dialog.height() << " px";
}

TEST(WorkflowLayout, DialogsThatScrollOrLayOutOtherwiseAreLeftAsTheyAre) {
    struct Case {
        const char* name;
        std::function<void(QDialog&)> build;
    };
    const std::vector<Case> cases = {
        {"already prepared",
         [](QDialog& dialog) {
             // The marker alone must be enough to skip the work: the dialog below it has an
             // ordinary vertical layout with two items.
             dialog.setProperty("layoutPrepared", true);
             auto* top = new QVBoxLayout(&dialog);
             top->addWidget(new QLabel(QStringLiteral("a")));
             top->addWidget(new QLabel(QStringLiteral("b")));
         }},
        {"own scroll area",
         [](QDialog& dialog) {
             auto* top = new QVBoxLayout(&dialog);
             top->addWidget(new QScrollArea);
             top->addWidget(new QLabel(QStringLiteral("b")));
         }},
        {"horizontal top layout",
         [](QDialog& dialog) {
             auto* top = new QHBoxLayout(&dialog);
             top->addWidget(new QLabel(QStringLiteral("a")));
             top->addWidget(new QLabel(QStringLiteral("b")));
         }},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.name);
        QDialog dialog;
        one.build(dialog);
        // Layout items and scroll areas are counted before and after. A preparation that wrapped
        // the body would change at least one of the two.
        const int items = dialog.layout()->count();
        const int areas = int(dialog.findChildren<QScrollArea*>().size());
        prepare_workflow_layout(dialog);
        // Called twice, so that leaving the dialog alone also holds for a repeated call.
        prepare_workflow_layout(dialog);
        EXPECT_EQ(dialog.layout()->count(), items);
        EXPECT_EQ(int(dialog.findChildren<QScrollArea*>().size()), areas);
    }
}

// ---- the page stack ----

TEST(AuthorPageStack, OffsetsCentreTheCopyWithHalvesToEven) {
    struct Case {
        QSizeF area, image;
        QPoint expected;
    };
    const std::vector<Case> cases = {
        {{100, 100}, {100, 100}, {0, 0}},
        {{100, 100}, {103, 101}, {-2, 0}},   // -1.5 → -2, -0.5 → 0
        {{100, 100}, {105, 107}, {-2, -4}},  // -2.5 → -2, -3.5 → -4
        {{801, 600}, {800, 1000}, {0, -200}},
    };
    // The offset is half of area minus image on each axis. For 801 against 800 that is 0.5, which
    // rounds to the even 0; for 600 against 1000 it is -200 exactly.
    for (const Case& one : cases) EXPECT_EQ(centred_offset(one.area, one.image), one.expected);
}

TEST(AuthorPageStack, TheBackdropCoversInDevicePixelsAndIsScaledOnlyOnResize) {
    QImage backdrop(400, 200, QImage::Format_RGB32);
    backdrop.fill(Qt::darkGreen);
    AuthorPageStack stack(backdrop, nullptr);
    stack.addWidget(new QWidget);
    stack.resize(300, 300);
    QImage target(300, 300, QImage::Format_RGB32);
    stack.render(&target);
    // The second painting at an unchanged size must reuse the scaled copy, so the count of
    // scalings stays at 1.
    stack.render(&target);
    EXPECT_EQ(stack.scalings(), 1);
    // Covering 300×300 keeps the 2:1 aspect: 600×300, cropped evenly on both sides.
    EXPECT_EQ(stack.scaled().size(), QSize(600, 300));
    EXPECT_EQ(target.pixelColor(0, 0), QColor(Qt::darkGreen));
    stack.resize(300, 400);
    stack.render(&target);
    EXPECT_EQ(stack.scalings(), 2);
    // Covering takes the larger of the two ratios: 300/400 is 0.75 and 400/200 is 2, so the
    // 400×200 image doubles to 800×400.
    EXPECT_EQ(stack.scaled().size(), QSize(800, 400));

    // A null image leaves nothing to scale, and the stack must paint its plain background colour
    // instead.
    AuthorPageStack plain(QImage(), nullptr);
    plain.addWidget(new QWidget);
    plain.resize(50, 50);
    QImage painted(50, 50, QImage::Format_RGB32);
    plain.render(&painted);
    EXPECT_EQ(painted.pixelColor(10, 10), QColor(QString::fromLatin1(AuthorPageStack::BACKGROUND_COLOUR)));
}

TEST(AuthorPageStack, PagesTurnTransparentOnceButTheFormatPreviewStaysOpaque) {
    AuthorPageStack stack(QImage(), nullptr);
    auto* page = new QWidget;
    page->setAutoFillBackground(true);
    auto* dialog = new QDialog(page);
    dialog->setAutoFillBackground(true);
    auto* scroll = new QScrollArea(page);
    scroll->viewport()->setAutoFillBackground(true);
    auto* preview = new QScrollArea(page);
    // This viewport name is the one difference between the two scroll areas, so it is what exempts
    // the preview from being made transparent.
    preview->viewport()->setObjectName(QStringLiteral("FormatPreviewViewport"));
    preview->viewport()->setAutoFillBackground(true);
    // Another page comes first and is current, so that switching to the page under test is a real
    // change of page.
    stack.addWidget(new QWidget);
    stack.addWidget(page);
    stack.setCurrentWidget(page);
    // Leaves the page and returns, so that it is shown a second time.
    stack.setCurrentIndex(0);
    stack.setCurrentWidget(page);
    EXPECT_FALSE(page->autoFillBackground());
    EXPECT_FALSE(dialog->autoFillBackground());
    EXPECT_FALSE(scroll->viewport()->autoFillBackground());
    EXPECT_TRUE(preview->viewport()->autoFillBackground());
    EXPECT_EQ(dialog->objectName(), "AuthorEmbeddedWorkflow");
    // Compares the whole style sheet, so a rule added again on the second showing would fail here.
    EXPECT_EQ(dialog->styleSheet(), "QWidget#AuthorEmbeddedWorkflow { background:transparent; }");
}

TEST(AuthorPageStack, TheShippedBackdropIsFound) {
    // Built without arguments, the stack must find its own image; the other tests pass one in, or
    // a null one.
    EXPECT_FALSE(AuthorPageStack().backdrop().isNull());
}

}  // namespace
}  // namespace evrelle::author_hub
