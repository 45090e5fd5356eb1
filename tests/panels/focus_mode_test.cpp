// Focus mode on a window: the chrome saved and given back exactly, positions kept, a pane opened
// meanwhile, the strip's controls, Escape from anywhere, and closing the window while it is on.
#include "editor/core/editing_core.h"
#include "panels_fixture.h"

#include "editor/paged_editor.h"
#include "fixtures/paragraph_records.h"
#include "model/mapping/style_document.h"
#include "panels/focus_mode.h"
#include "shell/menus.h"
#include "shell/notes_panel.h"
#include "shell/side_panels.h"
#include "shell/split_view.h"
#include "shell/window_view.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTest>
#include <QTextBlock>
#include <QToolBar>
#include <QToolButton>
#include <functional>

namespace evrelle::testing {
namespace {

using panels::FocusMode;

// Switches a shown window in and out of focus mode and compares its chrome, editors and panels
// before, during and after. Tests share one path: build a long document, find the window's
// FocusMode object, enter by command, key or direct call, act on the strip or the panes, then
// leave and check what came back. The window has to be loaded and shown first, since visibility
// and geometry are read from live widgets.
class FocusModeTest : public PanelsWindowTest {
protected:
    // The document must be long enough to scroll: the position test needs a scroll range above 400
    // and a paragraph number 60. Repaginating here lets a test read layout values straight away.
    shell::MainWindow& long_book() {
        shell::MainWindow& main = window();
        EXPECT_TRUE(main.install_project(make_record(120), std::nullopt));
        main.show();
        main.editor()->core().repaginate();
        return main;
    }
    // The mode object is a direct child of the window, so the search stops at that level. The
    // empty name matches a child whatever its object name.
    static FocusMode& focus(const shell::MainWindow& main) {
        auto* mode = main.findChild<FocusMode*>(QString(), Qt::FindDirectChildrenOnly);
        EXPECT_TRUE(mode);
        return *mode;
    }
    static shell::DocumentSession* second_pane(shell::MainWindow& main) {
        shell::DocumentSession* right = main.split_view()->prepare_secondary();
        EXPECT_TRUE(right);
        return right;
    }
    // Follows a slash-separated path of exact action texts down the submenus. For "Paragraph
    // style/Heading 2" the first pass finds "Paragraph style" and moves into its menu, the second
    // finds "Heading 2" and returns it. The result is null when a part has no match or a part
    // before the last has no submenu. If texts repeat within a menu, the last one wins.
    static QAction* strip_entry(QMenu& menu, const QString& path) {
        const QStringList parts = path.split(u'/');
        QMenu* current = &menu;
        for (int i = 0; i < parts.size(); ++i) {
            QAction* found = nullptr;
            for (QAction* action : current->actions()) {
                if (action->text() == parts[i]) found = action;
            }
            if (!found) return nullptr;
            if (i + 1 == parts.size()) return found;
            current = found->menu();
            if (!current) return nullptr;
        }
        return nullptr;
    }
};

TEST_F(FocusModeTest, ARoundTripGivesEveryPieceOfChromeBack) {
    shell::MainWindow& main = long_book();
    main.showMaximized();
    main.statusBar()->hide();  // hidden before entry stays hidden after
    main.view().set_navigation_visible(true);
    shell::DocumentSession* right = second_pane(main);
    // Only the left pane's ruler is turned off, while the right one stays on. Together with the
    // hidden status bar this makes a mixed state, so leaving by simply showing everything would
    // fail the checks below.
    main.sessions()[0]->editor()->set_ruler_visible(false);
    FocusMode& mode = focus(main);
    QAction& command = main.commands().at(QStringLiteral("Focus Mode"));
    ASSERT_TRUE(command.isEnabled());

    command.trigger();
    ASSERT_TRUE(mode.active());
    EXPECT_TRUE(main.isFullScreen());
    EXPECT_TRUE(command.isChecked());
    EXPECT_TRUE(mode.exit_button()->isVisible());
    EXPECT_EQ(mode.controls()->objectName(), "focusControls");
    EXPECT_FALSE(main.menuBar()->isVisible());
    EXPECT_FALSE(main.formatting().toolbar->isVisible());
    EXPECT_FALSE(main.view().navigation_pane()->isVisible());
    for (shell::DocumentSession* session : main.sessions()) {
        EXPECT_FALSE(session->editor()->ruler_visible());
        EXPECT_TRUE(session->editor()->isVisible()) << "both panes stay";
    }
    // Handle 1 lies between the first two widgets of a QSplitter; handle 0 is always hidden by Qt
    // and would prove nothing.
    EXPECT_TRUE(main.split_view()->splitter->handle(1)->isVisible());
    EXPECT_FALSE(mode.notes()->isChecked());
    EXPECT_TRUE(mode.notes()->isEnabled()) << "the window has its notes dock";
    EXPECT_EQ(main.notes().notes_dock->windowTitle(), "Manuscript Notes") << "retitled by the command rows";
    EXPECT_EQ(mode.controls()->y(), 8);
    // The strip sits 12 pixels from the right edge but never starts left of 8. A window 1000 wide
    // with a strip of 300 gives 688; a window 310 wide would give -2, so 8 is used.
    EXPECT_EQ(mode.controls()->x(), std::max(8, main.width() - mode.controls()->width() - 12));

    // Entering twice changes nothing.
    const FocusMode::Chrome saved = mode.previous();
    // By now the menu bar is hidden. If a second entry saved the chrome again, it would record
    // that hidden state and leaving could not bring the bar back.
    mode.enter();
    EXPECT_EQ(mode.previous().menu, saved.menu);
    EXPECT_EQ(mode.previous().navigation, saved.navigation);

    command.trigger();
    ASSERT_FALSE(mode.active());
    EXPECT_FALSE(command.isChecked());
    EXPECT_TRUE(main.isMaximized());
    EXPECT_FALSE(main.isFullScreen());
    EXPECT_TRUE(main.menuBar()->isVisible());
    EXPECT_TRUE(main.formatting().toolbar->isVisible());
    EXPECT_FALSE(main.statusBar()->isVisible());
    EXPECT_TRUE(main.view().navigation_pane()->isVisible());
    // The two rulers come back differently, each as it was before entry.
    EXPECT_FALSE(main.sessions()[0]->editor()->ruler_visible());
    EXPECT_TRUE(right->editor()->ruler_visible());
    EXPECT_FALSE(mode.controls()->isVisible());
    mode.leave();  // leaving when not active changes nothing
    EXPECT_TRUE(main.isMaximized());
}

TEST_F(FocusModeTest, PositionsReachedInFocusModeSurviveAndAPaneOpenedMeanwhileGetsItsRulers) {
    shell::MainWindow& main = long_book();
    FocusMode& mode = focus(main);
    mode.enter();
    // This pane did not exist on entry, so no earlier ruler state of its own could have been
    // saved. It has to follow the mode while it is on and get its ruler when the mode ends.
    shell::DocumentSession* right = second_pane(main);
    EXPECT_FALSE(right->editor()->ruler_visible()) << "no rulers while focus mode is on";

    editor::PagedEditor& editor = *main.sessions()[0]->editor();
    QScrollBar& bar = *editor.verticalScrollBar();
    // A scroll bar clamps its value to its maximum, so a shorter document would quietly stop
    // before 400.
    ASSERT_GT(bar.maximum(), 400);
    bar.setValue(400);
    QTextCursor caret(editor.core().document()->findBlockByNumber(60));
    editor.core().set_cursor(caret);
    // Read after the caret is placed, because setting the cursor may itself scroll the view.
    const int scrolled = bar.value();
    mode.leave();
    // Lets layout and scroll work queued by leaving run first, so that a late jump would show up
    // in the checks.
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.value(), scrolled);
    EXPECT_EQ(editor.core().cursor().position(), caret.position());
    EXPECT_FALSE(editor.focus_scroll_floor());
    EXPECT_TRUE(right->editor()->ruler_visible());
}

TEST_F(FocusModeTest, EscapeLeavesFromAnywhereAndNoEscapeShortcutFires) {
    shell::MainWindow& main = long_book();
    FocusMode& mode = focus(main);
    mode.enter();
    // Qt sends ShortcutOverride before it looks for a matching shortcut. Accepting it makes the
    // key arrive as an ordinary key press, which is what ends the mode; the override alone must
    // not.
    QKeyEvent override_event(QEvent::ShortcutOverride, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(main.editor(), &override_event);
    EXPECT_TRUE(override_event.isAccepted());
    EXPECT_TRUE(mode.active()) << "only a key press leaves";

    // With one of the strip's menus open.
    QMenu& menu = *mode.format_button()->menu();
    menu.popup(mode.format_button()->mapToGlobal(QPoint(0, mode.format_button()->height())));
    ASSERT_TRUE(menu.isVisible());
    // An open menu is a popup window of its own and takes the key instead of the editor. One
    // Escape must both close the menu and leave the mode.
    QTest::keyClick(&menu, Qt::Key_Escape);
    EXPECT_FALSE(mode.active());
    EXPECT_FALSE(menu.isVisible());
    EXPECT_FALSE(main.isFullScreen());

    // While inactive the filter lets Escape through.
    QKeyEvent passed(QEvent::ShortcutOverride, Qt::Key_Escape, Qt::NoModifier);
    passed.ignore();
    QApplication::sendEvent(main.editor(), &passed);
    EXPECT_FALSE(mode.active());
}

TEST_F(FocusModeTest, TheStripReusesTheWindowsCommandsAndSizesTheActiveEditor) {
    shell::MainWindow& main = long_book();
    FocusMode& mode = focus(main);
    QMenu& format = *mode.format_button()->menu();
    EXPECT_EQ(mode.format_button()->accessibleName(), "Focus formatting controls");
    EXPECT_EQ(mode.exit_button()->text(), "Exit Focus Mode · Esc");
    EXPECT_EQ(mode.exit_button()->accessibleName(), "Exit Focus Mode");
    // Pointers are compared, not texts: the strip has to hold the window's own action objects, so
    // that checked and enabled states are shared.
    EXPECT_EQ(strip_entry(format, "Bold"), main.commands().find(QStringLiteral("Bold")));
    EXPECT_EQ(strip_entry(format, "Paragraph style/Heading 2"), main.commands().find(QStringLiteral("Heading 2")));
    EXPECT_EQ(strip_entry(format, "More font formatting/Strikethrough"), main.commands().find(QStringLiteral("Strikethrough")));
    QAction* lora = strip_entry(format, "Font/Lora");
    ASSERT_TRUE(lora);
    EXPECT_EQ(lora->font().family(), "Lora");
    EXPECT_EQ(lora->font().pointSize(), 12);
    QStringList sizes;
    for (QAction* size : strip_entry(format, "Size")->menu()->actions()) sizes << size->text();
    EXPECT_EQ(sizes, (QStringList{"10 pt", "11 pt", "12 pt", "14 pt", "16 pt", "18 pt", "24 pt"}));

    // A size goes to the editor that is active when it is chosen.
    shell::DocumentSession* left = main.active_session();
    shell::DocumentSession* right = second_pane(main);
    right->install_project(make_record(2), std::nullopt);
    mode.enter();
    main.split_view()->activate(right);
    // Both panes get the same selection, characters 0 to 5, so the active pane is the only thing
    // that decides where the size lands.
    for (shell::DocumentSession* session : {left, right}) {
        session->editor()->core().cursor().setPosition(0);
        session->editor()->core().cursor().setPosition(5, QTextCursor::KeepAnchor);
    }
    strip_entry(format, "Size/24 pt")->trigger();
    const auto points = [](shell::DocumentSession* session) {
        QTextCursor at(session->editor()->core().document());
        // A cursor's charFormat describes the character before it, so position 3 reads the third
        // character, well inside the selected five.
        at.setPosition(3);
        return model::styles::character(at.charFormat())["size"];
    };
    EXPECT_EQ(points(right), 24.0);
    EXPECT_NE(points(left), 24.0);
    mode.exit_button()->click();
    EXPECT_FALSE(mode.active());
}

// Under a wider interface font the strip's buttons keep their whole text side by side: none is
// narrower than it asks to be, none lies over another, and no other button lies under the strip.
TEST_F(FocusModeTest, TheStripsButtonsShareTheRowUnderAWiderFont) {
    {
        // Put in place before the window is built, so that the strip is laid out and measured
        // under the wider font.
        const test_support::WiderInterfaceFont wide;
        shell::MainWindow& main = long_book();
        FocusMode& mode = focus(main);
        mode.enter();
        QCoreApplication::processEvents();
        // Grabbing renders the window into a pixmap, which makes Qt finish pending layouts before
        // any geometry is read.
        EXPECT_FALSE(main.grab().isNull());
        QWidget* strip = mode.controls();
        ASSERT_TRUE(strip->isVisible());
        const QList<QAbstractButton*> buttons = strip->findChildren<QAbstractButton*>();
        // The exact count also keeps the loops below from passing on an empty list.
        ASSERT_EQ(buttons.size(), 4);
        for (QAbstractButton* button : buttons) {
            SCOPED_TRACE(button->text().toStdString());
            EXPECT_GE(button->width(), button->sizeHint().width());
            EXPECT_TRUE(strip->rect().contains(button->geometry()));
            for (QAbstractButton* other : buttons)
                if (other != button) {
                    EXPECT_FALSE(button->geometry().intersects(other->geometry())) << other->text().toStdString();
                }
        }
        EXPECT_TRUE(main.rect().contains(strip->geometry()));
        // Nothing the author could click lies under the strip: the command rows are away.
        for (QAbstractButton* other : main.findChildren<QAbstractButton*>()) {
            if (!other->isVisibleTo(&main) || strip->isAncestorOf(other)) continue;
            // These buttons may be nested at any depth, and geometry() is relative to the direct
            // parent. Mapping to the window puts them in the same coordinates as the strip.
            const QRect placed(other->mapTo(&main, QPoint(0, 0)), other->size());
            EXPECT_FALSE(placed.intersects(strip->geometry())) << other->text().toStdString();
        }
        mode.leave();
    }
}

TEST_F(FocusModeTest, TheWindowsShortcutsWorkWithoutTheMenuBar) {
    shell::MainWindow& main = long_book();
    main.activateWindow();
    // Qt matches window shortcuts only in the active window, so F11 would do nothing before
    // activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    FocusMode& mode = focus(main);
    QTest::keyClick(main.editor(), Qt::Key_F11);
    ASSERT_TRUE(mode.active());
    ASSERT_FALSE(main.menuBar()->isVisible());
    // The second press is the telling one: the menu bar is hidden now, and Qt does not fire the
    // shortcut of an action that is reachable only through a hidden widget.
    QTest::keyClick(main.editor(), Qt::Key_F11);
    EXPECT_FALSE(mode.active());
}

TEST_F(FocusModeTest, NotesShowOverTheWorkspaceAndAreAsBeforeAfterLeaving) {
    shell::MainWindow& main = long_book();
    // A stand-in for the notes panel's shell at the right of the workspace.
    auto* notes = new QWidget;
    // The splitter becomes the widget's parent and so owns it.
    main.workspace_splitter()->addWidget(notes);
    main.view().set_notes_shell(notes, nullptr);
    main.view().toggle_notes(false);
    FocusMode& mode = focus(main);
    // Both earlier states are tried, since the click below always turns the notes on: leaving must
    // undo that in the first round and keep them on in the second.
    for (const bool before : {false, true}) {
        main.view().toggle_notes(before);
        mode.enter();
        EXPECT_FALSE(notes->isVisible());
        ASSERT_TRUE(mode.notes()->isEnabled());
        EXPECT_FALSE(mode.notes()->isChecked()) << "unchecked after every entry";
        mode.notes()->click();
        EXPECT_TRUE(notes->isVisible());
        EXPECT_TRUE(main.menus().notes_action->isChecked());
        mode.leave();
        // The shell is visible in either case, so only the action's checked state tells whether
        // the notes were open before.
        EXPECT_TRUE(notes->isVisible()) << "the shell and its tab are back";
        EXPECT_EQ(main.menus().notes_action->isChecked(), before);
    }
}

// A screen reader's Toggle or Press on a toggle does what a click does: the strip's Notes and the
// side panels' edge tabs open and close their panels.
TEST_F(FocusModeTest, TogglesWorkThroughTheirAccessibleActions) {
    shell::MainWindow& main = long_book();
    FocusMode& mode = focus(main);
    shell::WindowView& view = main.view();
    QWidget* notes = view.notes_shell();
    ASSERT_TRUE(notes);
    // The action goes through the accessibility interface as a screen reader would send it.
    // Toggling a Qt button emits toggled but not clicked, so a panel wired to clicks alone would
    // miss it. A press is an animated click that ends later, which is why results are waited for.
    const auto act = [](QAbstractButton* button, const QString& action) {
        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(button);
        ASSERT_TRUE(access && access->actionInterface());
        access->actionInterface()->doAction(action);
    };
    const auto notes_open = [&main] { return main.menus().notes_action->isChecked(); };
    for (const QString& action : {QAccessibleActionInterface::toggleAction(), QAccessibleActionInterface::pressAction()}) {
        SCOPED_TRACE(action.toStdString());
        // Each round starts with both panels closed, so the first action on the strip has to open
        // the notes.
        view.toggle_notes(false);
        view.set_navigation_visible(false);
        mode.enter();
        act(mode.notes(), action);
        EXPECT_TRUE(wait_until([&] { return notes->isVisible() && notes_open(); })) << "strip opens";
        act(mode.notes(), action);
        EXPECT_TRUE(wait_until([&] { return !notes_open(); })) << "strip closes";
        mode.leave();

        struct Tab {
            const char* name;
            QAbstractButton* button;
            // Asks for the panel's own state instead of the button's, so a tab that flips without
            // moving its panel is caught.
            std::function<bool()> open;
        };
        const Tab tabs[] = {
            {"notes tab", main.notes().notes_edge_tab, notes_open},
            {"navigation tab", view.navigation_edge_tab(), [&view] { return view.navigation_visible(); }},
        };
        for (const Tab& tab : tabs) {
            SCOPED_TRACE(tab.name);
            ASSERT_TRUE(tab.button);
            const bool before = tab.open();
            act(tab.button, action);
            EXPECT_TRUE(wait_until([&] { return tab.open() != before; }));
            // The tab's checked state must agree with the panel: after one action it is the
            // opposite of the state before.
            EXPECT_EQ(tab.button->isChecked(), !before);
            act(tab.button, action);
            EXPECT_TRUE(wait_until([&] { return tab.open() == before; }));
        }
    }
}

TEST_F(FocusModeTest, ClosingTheWindowLeavesFocusModeFirstAlsoWhenRefused) {
    shell::MainWindow& main = long_book();
    FocusMode& mode = focus(main);
    mode.enter();
    main.active_session()->editor()->core().cursor().insertText(QStringLiteral("unsaved"));
    // The text goes in through the cursor, and the session is then told directly of the change, so
    // that closing has something to ask about.
    main.active_session()->on_change();
    // The close is refused after exactly one question. The window stays open, yet it is already
    // out of focus mode with its menu bar back.
    EXPECT_FALSE(main.close());
    EXPECT_EQ(prompts->questions, 1);
    EXPECT_FALSE(mode.active());
    EXPECT_TRUE(main.menuBar()->isVisible());
}

}  // namespace
}  // namespace evrelle::testing
