// The command registry, the menus as built and what their commands do now, and the "Formatting"
// tool bar.
#include "editor/core/editing_core.h"
#include "shell_fixture.h"

#include "editor/core/formatting_commands.h"
#include "shell/application.h"
#include "shell/font_picker.h"
#include "shell/menus.h"
#include "shell/split_view.h"

#include <QAbstractItemView>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenuBar>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QToolBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

using namespace evrelle;
using namespace evrelle::shell;
using namespace evrelle::testing;

namespace {

// One line per entry: "—" for a separator, "> Title" then the submenu's entries indented, else
// "text|shortcut|flags" with c checkable, x checked, d disabled.
QStringList describe(const QMenu& menu, const QString& indent = {}) {
    QStringList lines;
    for (QAction* action : menu.actions()) {
        if (action->isSeparator()) {
            lines << indent + QStringLiteral("—");
        } else if (QMenu* submenu = action->menu()) {
            // Submenus are told apart before plain entries, because a submenu's action has a text
            // too and would otherwise be listed as a command without its contents.
            lines << indent + QStringLiteral("> ") + submenu->title();
            // Each level adds two spaces, which is why the separator inside Split View appears as
            // "  —" in the expected table.
            lines << describe(*submenu, indent + QStringLiteral("  "));
        } else {
            // The flags are added in the fixed order c, x, d, so a checkable, checked and disabled
            // entry reads "cxd". The tables below depend on that order.
            QString flags;
            if (action->isCheckable()) flags += u'c';
            if (action->isChecked()) flags += u'x';
            if (!action->isEnabled()) flags += u'd';
            // toString() gives the portable form of a key sequence by default, so "Ctrl+S" is
            // written the same on each platform.
            lines << indent + action->text() + u'|' + action->shortcut().toString() + u'|' + flags;
        }
    }
    return lines;
}

// The ampersands that mark the access keys are kept, so a changed access key fails the comparison
// as well.
QStringList bar_titles(QMenuBar& bar) {
    QStringList titles;
    for (QAction* action : bar.actions()) titles << action->text();
    return titles;
}

}  // namespace

// The menus are read in a new window without being opened, so the tables show the state a window
// starts in. The Table menu is empty at this point.
TEST_F(ShellTest, MenusListEveryCommandInItsPlace) {
    MainWindow& window = make_window();
    EXPECT_EQ(bar_titles(*window.menuBar()),
              (QStringList{"&File", "&Edit", "F&ormat", "&Page", "&Insert", "Ta&ble", "&View"}));
    const Menus& menus = window.menus();
    const std::pair<QMenu*, QStringList> tables[] = {
        {menus.file,
         {"Evrelle account…||d", "—", "New &Document|Ctrl+N|d", "New &Book|Ctrl+Shift+N|", "&Open…|Ctrl+O|",
          "> Import", "  Import Document…||", "  Bulk Import && Merge…||d", "  Add Files to Current Manuscript…||d",
          "—", "&Save|Ctrl+S|", "Save &As…|Ctrl+Shift+S|", "Save as &Template…||d", "—", "&Print…|Ctrl+P|",
          "Export &PDF…|Ctrl+Shift+E|", "Create Editing Copy…||d", "Recovery copies…||", "—", "E&xit||"}},
        {menus.publish, {"Publish to Evrelle Read…||d"}},
        {menus.edit,
         {"Undo|Ctrl+Z|", "Redo|Ctrl+Y|", "Cut|Ctrl+X|", "Copy|Ctrl+C|", "Paste|Ctrl+V|", "Select All|Ctrl+A|", "—",
          "Find…|Ctrl+F|d", "Find and Replace…|Ctrl+H|d"}},
        {menus.format,
         {"Bold|Ctrl+B|c", "Italic|Ctrl+I|c", "Underline|Ctrl+U|c", "Left alignment||", "Center alignment||",
          "Right alignment||", "Justify alignment||", "• Bullets||", "1. Numbering||", "Paragraph settings…||",
          "Remove Space Between Paragraphs||", "Remove Paragraph Spacing — Whole Manuscript||",
          "Title and author…||"}},
        {menus.page,
         {"Page setup…||", "Headers and footers…||", "Set as Master First Page||", "Edit Master First Page||",
          "Edit Master Following Page||", "Page Numbers||c"}},
        {menus.insert,
         {"Table…||", "Image…||", "> Text Box", "  Draw Text Box||", "  Draw Multiple Text Boxes||",
          "  Text Box||", "Special Character…||", "Link…|Ctrl+K|", "—", "Page Break|Ctrl+Return|",
          "Scene Break|Ctrl+Shift+Return|", "Note at cursor|Ctrl+Alt+N|", "Optional hyphen|Ctrl+Alt+-|",
          "Remove optional hyphens||"}},
        {menus.table, {}},
        {menus.view,
         {"> Notes / Review", "  Import Editor Notes…||d", "  Editing Copies…||d", "> Appearance",
          "  Page Appearance…||d", "  Night Mode||cd", "  Workspace background…||d", "Focus Mode|F11|cd",
          "Print Layout||cx", "Multiple Pages||c", "Writing View||c", "Show ruler||cx", "Show notes||cx",
          "Navigation Pane||c", "Show Formatting Marks||cx", "Spellcheck (English, US)||cxd",
          "Personal dictionary…||", "Zoom in|Ctrl++|", "Zoom out|Ctrl+-|", "> Split View",
          "  Open Another Document…||", "  Current Document + Previous Draft||",
          "  Current Document + Select Version…||", "  —", "  Linked Scrolling||cd", "  Close Active Pane||d"}},
    };
    for (const auto& [menu, expected] : tables) {
        ASSERT_TRUE(menu);
        EXPECT_EQ(describe(*menu), expected) << menu->title().toStdString();
    }
    // `describe` reports the entries of a menu but not whether the menu itself is enabled, so that
    // is checked separately. Publish is also missing from the bar's titles above.
    EXPECT_FALSE(menus.table->isEnabled());
    EXPECT_FALSE(menus.publish->isEnabled());
    EXPECT_EQ(menus.publish_action->toolTip(), "Publish this work to Evrelle Read.");
    EXPECT_EQ(menus.view_mode_actions.at("print")->toolTip(), "Show printed pages and fit a complete page in the window.");
    // The loop asks only for some style on each command; the three checks after it tie every
    // command to its own style.
    for (const char* title : {"Bold", "Italic", "Underline"}) {
        const QFont font = window.commands().at(title).font();
        EXPECT_TRUE(font.bold() || font.italic() || font.underline()) << title;
    }
    EXPECT_TRUE(window.commands().at("Bold").font().bold());
    EXPECT_TRUE(window.commands().at("Italic").font().italic());
    EXPECT_TRUE(window.commands().at("Underline").font().underline());
}

// An entry is found by the title given at registration, not by the text the menu shows now. "Show
// editing markers" stays the key of an entry that reads "Show Formatting Marks". The final
// ellipsis may be left out, and an ampersand doubled for display is single in the key.
TEST_F(ShellTest, RegistryKeysAreTheTitlesAsRegistered) {
    MainWindow& window = make_window();
    CommandRegistry& commands = window.commands();
    EXPECT_EQ(commands.find("Page setup"), commands.find("Page setup…"));
    ASSERT_TRUE(commands.find("Show editing markers"));
    EXPECT_EQ(commands.find("Show editing markers")->text(), "Show Formatting Marks");
    EXPECT_FALSE(commands.find("Show Formatting Marks"));
    EXPECT_EQ(commands.find("Bulk Import & Merge…"), window.menus().import->actions()[1]);
    EXPECT_FALSE(commands.find("Bulk Import && Merge…"));
    EXPECT_EQ(commands.find("Export &PDF…")->shortcut(), QKeySequence("Ctrl+Shift+E"));

    // The view modes are one exclusive group.
    QActionGroup* group = window.menus().view_group;
    EXPECT_TRUE(group->isExclusive());
    EXPECT_EQ(group->actions().size(), 3);
    EXPECT_EQ(group->checkedAction(), window.menus().view_mode_actions.at("print"));

    // Registering again replaces the entry; the menu keeps both actions.
    QMenu menu;
    int first = 0;
    std::vector<bool> states;
    QAction* old = commands.action(&menu, "Twice", [&] { ++first; });
    // The first callback takes no argument and this one takes the checked state; the registry
    // accepts both forms.
    QAction* replacement = commands.action(&menu, "Twice", [&](bool checked) { states.push_back(checked); }, "Ctrl+Shift+F9");
    EXPECT_EQ(commands.find("Twice"), replacement);
    EXPECT_EQ(menu.actions(), (QList<QAction*>{old, replacement}));
    EXPECT_EQ(replacement->shortcut(), QKeySequence("Ctrl+Shift+F9"));
    // Made checkable only now, so the trigger below turns it on and the callback receives true.
    replacement->setCheckable(true);
    replacement->trigger();
    // Being replaced affects the lookup alone: the old action is still in the menu and still runs
    // its own callback.
    old->trigger();
    EXPECT_EQ(states, std::vector<bool>{true});
    EXPECT_EQ(first, 1);
    EXPECT_TRUE(commands.wired(replacement));

    // A command that belongs to a later part stays disabled and is not wired.
    QAction* later = commands.action(&menu, "Later");
    EXPECT_FALSE(later->isEnabled());
    EXPECT_FALSE(commands.wired(later));
}

TEST_F(ShellTest, AFailingCommandIsReportedAndStopsThere) {
    MainWindow& window = make_window();
    QStringList reported;
    // The handler is set on the Application class and not on this window, so it applies to later
    // tests too until it is put back.
    Application::set_error_handler([&](const std::exception& error, const QString& trace) {
        reported << QString::fromUtf8(error.what()) + " /" + trace;
    });
    QMenu menu;
    bool after = false;
    QAction* failing = window.commands().action(&menu, "Fails", [] { throw Error("no room"); });
    // Connected after the registry's own slot, so it runs second. It would not be reached if the
    // exception escaped from the first slot.
    QObject::connect(failing, &QAction::triggered, [&] { after = true; });
    failing->trigger();
    // Restored before the first ASSERT, which could leave the test early. The recording handler
    // refers to the local `reported` and must not be called after that list is gone.
    Application::set_error_handler(report_exception);
    ASSERT_EQ(reported.size(), 1);
    EXPECT_TRUE(reported[0].startsWith("no room /")) << reported[0].toStdString();
    // Message and trace were joined into one string above; this part of it comes from the trace,
    // which names the command by its title.
    EXPECT_TRUE(reported[0].contains("\"Fails\""));
    EXPECT_TRUE(after) << "the error stayed inside the command";
}

// Each pane has its own text, undo history, selection, marks and ruler. The commands belong to the
// window and have to find the active pane when they are triggered.
TEST_F(ShellTest, CommandsActOnTheActivePane) {
    MainWindow& window = make_window();
    DocumentSession* first = window.active_session();
    DocumentSession* second = second_pane(window);
    type(*first, "one");
    type(*second, "two");
    // Both panes hold text before the switch, so a command that reached the wrong one would change
    // "one" and be noticed.
    window.split_view()->activate(second);
    CommandRegistry& commands = window.commands();
    commands.at("Undo").trigger();
    EXPECT_EQ(text_of(*second), "");
    EXPECT_EQ(text_of(*first), "one");
    commands.at("Redo").trigger();
    EXPECT_EQ(text_of(*second), "two");
    commands.at("Select All").trigger();
    EXPECT_TRUE(second->editor()->core().cursor().hasSelection());
    EXPECT_FALSE(first->editor()->core().cursor().hasSelection());

    // Marks are on in a new window, as the menu table shows, so one trigger turns them off, and
    // only in the second pane.
    commands.at("Show editing markers").trigger();
    EXPECT_FALSE(second->editor()->look().markers);
    EXPECT_TRUE(first->editor()->look().markers) << "each pane keeps its own marks";
    commands.at("Show ruler").trigger();
    EXPECT_FALSE(second->editor()->ruler_visible());
    EXPECT_TRUE(first->editor()->ruler_visible());
}

TEST_F(ShellTest, BreakAndHyphenCommandsEditTheManuscript) {
    MainWindow& window = make_window();
    DocumentSession& session = *window.active_session();
    type(session, "Alpha");
    CommandRegistry& commands = window.commands();
    // The caret is behind the typed word, so the character lands at its end. U+00AD is a real
    // character in the text even where no hyphen is drawn.
    commands.at("Optional hyphen").trigger();
    EXPECT_EQ(text_of(session), QString("Alpha") + QChar(0x00AD));
    commands.at("Remove optional hyphens").trigger();
    EXPECT_EQ(text_of(session), "Alpha");
    // Counted after the hyphen commands and before the first break, so both checks below measure
    // from the same start.
    const int blocks = session.editor()->core().document()->blockCount();
    // The break is a paragraph of its own, and the writing goes on in one after it.
    commands.at("Page Break").trigger();
    EXPECT_EQ(session.editor()->core().document()->blockCount(), blocks + 2);
    commands.at("Scene Break").trigger();
    // The scene break is held to a looser rule than the page break: it has to add at least one
    // block, without saying how many.
    EXPECT_GT(session.editor()->core().document()->blockCount(), blocks + 2);
    EXPECT_TRUE(session.dirty());
}

TEST_F(ShellTest, FormatCommandsFormatTheSelection) {
    MainWindow& window = make_window();
    window.show();
    window.activateWindow();
    // Ctrl+B is sent as a key press and has to pass through Qt's shortcut handling, which needs an
    // active window. The commands triggered directly do not depend on this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    DocumentSession& session = *window.active_session();
    type(session, "Alpha");
    editor::PagedEditor& editor = *session.editor();
    editor.setFocus();
    window.commands().at("Select All").trigger();
    QTest::keyClick(&editor, Qt::Key_B, Qt::ControlModifier);
    // Reads through a cursor of its own, so the editor's selection stays for the next command.
    // charFormat() describes the character before the position, so 3 gives the format of the "p"
    // in "Alpha".
    const auto format_at = [&](int position) {
        QTextCursor cursor(editor.core().document());
        cursor.setPosition(position);
        return cursor.charFormat();
    };
    EXPECT_EQ(format_at(3).fontWeight(), QFont::Bold);
    window.commands().at("Italic").trigger();
    window.commands().at("Underline").trigger();
    EXPECT_TRUE(format_at(3).fontItalic());
    EXPECT_TRUE(format_at(3).fontUnderline());
    // Sent by hand in place of opening the menu, so the check mark is read as the author would see
    // it.
    window.menus().format->aboutToShow();
    EXPECT_TRUE(window.commands().at("Bold").isChecked());

    window.commands().at("Center alignment").trigger();
    // The mask drops the vertical bits, which would otherwise take part in the comparison.
    EXPECT_EQ(editor.core().document()->firstBlock().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    // Index 2 is "Right" in the box's order of Left, Center, Right, Justify. The signal is sent
    // directly because Qt emits `activated` for a choice by the user, not for setCurrentIndex().
    window.formatting().alignment->activated(2);
    EXPECT_EQ(editor.core().document()->firstBlock().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_TRUE(session.dirty());

    // Numbering turns into bullets without being switched off first, and a second Bullets removes
    // the list, which the state reports as null.
    window.commands().at("1. Numbering").trigger();
    EXPECT_EQ(editor.core().formatting().state()["list"], "number");
    window.commands().at("• Bullets").trigger();
    EXPECT_EQ(editor.core().formatting().state()["list"], "bullet");
    window.commands().at("• Bullets").trigger();
    EXPECT_EQ(editor.core().formatting().state()["list"], nullptr);
}

TEST_F(ShellTest, ZoomStepsThroughTheListAndStopsAtItsEnds) {
    MainWindow& window = make_window();
    QComboBox& zoom = *window.formatting().zoom_box;
    QStringList entries;
    for (int i = 0; i < zoom.count(); ++i) entries << zoom.itemText(i) + "=" + zoom.itemData(i).toString();
    EXPECT_EQ(entries, (QStringList{"50%=50", "75%=75", "90%=90", "100%=100", "110%=110", "125%=125", "150%=150",
                                    "200%=200"}));
    EXPECT_EQ(zoom.currentText(), "100%");
    CommandRegistry& commands = window.commands();
    // One step is one entry of the list, not a fixed percentage: here it goes from 100 to 110,
    // further up from 150 to 200.
    commands.at("Zoom in").trigger();
    EXPECT_EQ(zoom.currentText(), "110%");
    EXPECT_DOUBLE_EQ(window.editor()->zoom(), 1.1);
    // Ten steps are more than the eight entries, so the run certainly reaches the end. The surplus
    // steps must neither wrap around nor move the editor's zoom beyond 2.0.
    for (int i = 0; i < 10; ++i) commands.at("Zoom in").trigger();
    EXPECT_EQ(zoom.currentText(), "200%");
    EXPECT_DOUBLE_EQ(window.editor()->zoom(), 2.0);
    for (int i = 0; i < 10; ++i) commands.at("Zoom out").trigger();
    EXPECT_EQ(zoom.currentText(), "50%");
    EXPECT_DOUBLE_EQ(window.editor()->zoom(), 0.5);
    // A zoom list put in its place by the command rows is the one the commands move.
    QComboBox other;
    other.addItems({"a", "b"});
    other.setCurrentIndex(0);
    window.formatting().zoom_box = &other;
    commands.at("Zoom in").trigger();
    EXPECT_EQ(other.currentIndex(), 1);
    // Put back before `other` is destroyed at the end of the test; the toolbar would otherwise
    // keep a pointer to a box that no longer exists.
    window.formatting().zoom_box = &zoom;
}

// The zoom keys as keyboards type them: "+" (Shift and "="), the keypad's "+" and "-".
TEST_F(ShellTest, ZoomKeysAsTyped) {
    MainWindow& window = make_window();
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QComboBox& zoom = *window.formatting().zoom_box;
    // The rows build on each other: the zoom goes from 100 to 110, 125, 110 and back to 100.
    // Moving or leaving out a row changes what the following ones should expect.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* expected;
    } cases[] = {{Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier, "110%"},
                 {Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier, "125%"},
                 {Qt::Key_Minus, Qt::ControlModifier, "110%"},
                 {Qt::Key_Minus, Qt::ControlModifier | Qt::KeypadModifier, "100%"}};
    for (const auto& c : cases) {
        QTest::keyClick(window.editor(), c.key, c.modifiers);
        EXPECT_EQ(zoom.currentText(), c.expected) << c.expected;
    }
}

TEST_F(ShellTest, ViewModesFollowTheActiveEditor) {
    MainWindow& window = make_window();
    editor::PagedEditor& editor = *window.editor();
    const auto& actions = window.menus().view_mode_actions;
    window.formatting().zoom_box->setCurrentIndex(window.formatting().zoom_box->findData(125));
    struct Case {
        const char* asked;
        const char* mode;
        bool multiple;
        int gap;
    };
    // Each mode is entered from a different one, so a gap or page setting left over from the row
    // before would show. "nonsense" follows "multiple", and ending in "print" shows that an
    // unknown name really switches modes instead of keeping the current one.
    const Case cases[] = {{"writing", "writing", false, 6},
                          {"multiple", "multiple", true, 28},
                          {"writing", "writing", false, 6},
                          {"print", "print", false, 28},
                          {"multiple", "multiple", true, 28},
                          {"nonsense", "print", false, 28}};
    for (const Case& c : cases) {
        window.view().set_document_view(QString::fromLatin1(c.asked));
        EXPECT_EQ(window.view().current_document_view(), c.mode) << c.asked;
        EXPECT_EQ(editor.multiple_pages(), c.multiple) << c.asked;
        EXPECT_EQ(editor.gap(), c.gap) << c.asked;
        // Uses the mode reached and not the one asked for, since "nonsense" has no action of its
        // own.
        EXPECT_TRUE(actions.at(QString::fromLatin1(c.mode))->isChecked()) << c.asked;
    }
    // The menu's commands reach the same operation; writing and multiple pages keep the zoom.
    const double zoom = editor.zoom();
    actions.at("writing")->trigger();
    EXPECT_EQ(window.view().current_document_view(), "writing");
    EXPECT_DOUBLE_EQ(editor.zoom(), zoom);
}

TEST_F(ShellTest, PrintLayoutInsertsItsFittedZoomOnceInOrder) {
    MainWindow& window = make_window();
    QComboBox& zoom = *window.formatting().zoom_box;
    // A window whose fitted page falls between two entries.
    window.resize(900, 800);
    window.show();
    // Lets the new size reach the view before the page is fitted, as the fit depends on the room
    // available.
    QApplication::processEvents();
    // Print is already the mode of a new window; asking for it again fits the page to the size
    // just set.
    window.view().set_document_view("print");
    const int fitted = zoom.currentData().toInt();
    // Guards the set-up: if the fitted value were one of the standard steps, no entry would have
    // been inserted and the checks below would not test the insertion.
    EXPECT_EQ(std::find(std::begin(ZOOM_STEPS), std::end(ZOOM_STEPS), fitted), std::end(ZOOM_STEPS)) << fitted;
    // The editor holds a factor and the list whole percentages, so the factor is scaled and
    // rounded before comparing.
    EXPECT_EQ(std::lround(window.editor()->zoom() * 100), fitted);
    EXPECT_GE(fitted, 50);
    EXPECT_LE(fitted, 100);
    // Leaving print and coming back fits the page a second time at the same size. The entry
    // inserted before has to be found again, not added twice.
    window.view().set_document_view("writing");
    window.view().set_document_view("print");
    std::vector<int> entries;
    for (int i = 0; i < zoom.count(); ++i) entries.push_back(zoom.itemData(i).toInt());
    EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end()));
    EXPECT_EQ(std::count(entries.begin(), entries.end(), fitted), 1);
    // The comparison in parentheses counts as 1 when the fitted value is not a standard step and
    // as 0 when it is, so the total holds in both cases.
    EXPECT_EQ(zoom.count(), std::size(ZOOM_STEPS) + (std::find(std::begin(ZOOM_STEPS), std::end(ZOOM_STEPS), fitted) ==
                                                      std::end(ZOOM_STEPS)));
    // Zoom moves through the entries only, the fitted one included.
    const int at = zoom.currentIndex();
    window.view().step_zoom(1);
    // There is always an entry above: the fitted value is at most 100 and the list goes on to 200.
    EXPECT_EQ(zoom.currentIndex(), at + 1);
    window.view().step_zoom(-1);
    EXPECT_EQ(zoom.currentData().toInt(), fitted);
}

TEST_F(ShellTest, ZoomStepsStartFromTheEditorWithoutASelectedEntry) {
    MainWindow& window = make_window();
    QComboBox& zoom = *window.formatting().zoom_box;
    // From 150 the steps go to the neighbours 200 and 125. 87 is not in the list, and the expected
    // 110 and 90 are the neighbours of 100, so an unlisted zoom steps as if from 100 and not from
    // the nearest entry. At 50 a step down stays where it is.
    const struct {
        double editor_zoom;
        int direction;
        int expected;
    } cases[] = {{1.5, 1, 200}, {1.5, -1, 125}, {0.87, 1, 110}, {0.87, -1, 90}, {0.5, -1, 50}};
    for (const auto& c : cases) {
        // Index -1 leaves the box without a current entry, so the starting point has to come from
        // the editor.
        zoom.setCurrentIndex(-1);
        // set_zoom() takes a percentage while zoom() returns a factor, hence the multiplication.
        window.editor()->set_zoom(c.editor_zoom * 100);
        window.view().step_zoom(c.direction);
        EXPECT_EQ(zoom.currentData().toInt(), c.expected) << c.editor_zoom << " " << c.direction;
    }
}

TEST_F(ShellTest, ControlWheelStepsTheWindowsZoomList) {
    MainWindow& window = make_window();
    editor::PagedEditor& editor = *window.editor();
    ASSERT_NE(editor.host(), nullptr);
    const QPointF point(100, 100);
    // An angle of 120 is one notch of an ordinary wheel, turned forward, so exactly one entry up
    // from 100 is expected.
    QWheelEvent wheel(point, editor.viewport()->mapToGlobal(point), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(editor.viewport(), &wheel);
    EXPECT_EQ(window.formatting().zoom_box->currentText(), "110%");
    EXPECT_DOUBLE_EQ(editor.zoom(), 1.1);
}

TEST_F(ShellTest, NewBookAndTheRecoveryCommand) {
    MainWindow& window = make_window();
    DocumentSession& session = *window.active_session();
    type(session, "Draft");
    // Kept to tell a new manuscript from the old one merely emptied; an empty text alone would not
    // show the difference.
    const QString before = ident(session.project());
    prompts->answers = {QMessageBox::Cancel};
    window.commands().at("New &Book").trigger();
    EXPECT_EQ(text_of(session), "Draft") << "the unsaved-writing question was cancelled";

    prompts->answers = {QMessageBox::Discard};
    window.commands().at("New &Book").trigger();
    // The session object stays and receives the new book, so the reference taken at the start is
    // still the one to read.
    EXPECT_EQ(text_of(session), "");
    EXPECT_NE(ident(session.project()), before);
    EXPECT_FALSE(session.dirty());
    EXPECT_FALSE(session.path());
    EXPECT_EQ(session.save_status().text(), "Not yet saved");
    EXPECT_EQ(json_text(session.project().manifest, "documentType"), "book");

    // Without recovery slots "Recovery copies…" shows nothing.
    bool shown = false;
    // Returns Rejected at once, so a dialog that did open would be recorded and closed instead of
    // waiting for someone to answer it.
    prompts->dialog = [&](QDialog&) {
        shown = true;
        return int(QDialog::Rejected);
    };
    window.commands().at("Recovery copies…").trigger();
    EXPECT_FALSE(shown);
}

TEST_F(ShellTest, FormattingToolbarAsTheMenusLeaveIt) {
    MainWindow& window = make_window();
    const FormattingToolbar& bar = window.formatting();
    ASSERT_TRUE(bar.toolbar);
    EXPECT_EQ(bar.toolbar->windowTitle(), "Formatting");
    EXPECT_FALSE(bar.toolbar->isMovable());
    EXPECT_EQ(window.toolBarArea(bar.toolbar), Qt::TopToolBarArea);
    EXPECT_FALSE(bar.toolbar->styleSheet().isEmpty());

    QStringList items;
    // Ordinary actions are shown by tool buttons that the bar makes itself, and these are listed
    // by their text. Widgets placed in the bar have no such text and are listed by class.
    for (QAction* action : bar.toolbar->actions()) {
        if (action->isSeparator()) {
            items << "—";
        } else if (QWidget* widget = bar.toolbar->widgetForAction(action); widget && !qobject_cast<QToolButton*>(widget)) {
            items << widget->metaObject()->className();
        } else {
            items << action->text();
        }
    }
    EXPECT_EQ(items, (QStringList{"QLabel", "QComboBox", "QSpinBox", "Bold", "Italic", "Underline", "—", "QComboBox",
                                  "• Bullets", "1. Numbering", "—", "Page setup…", "—", "QComboBox", "Crutch words"}));
    EXPECT_EQ(bar.mode_label->text(), "  BOOK  ");
    EXPECT_EQ(bar.mode_label->styleSheet(), "font-weight:600;color:#245b55;padding:5px");
    EXPECT_EQ(bar.font_picker->toolTip(), "Font for selected text or new typing");
    EXPECT_GE(bar.font_picker->minimumWidth(), 160);
    EXPECT_EQ(bar.size->minimum(), 5);
    EXPECT_EQ(bar.size->maximum(), 72);
    EXPECT_EQ(bar.size->value(), 12);
    EXPECT_EQ(bar.size->suffix(), " pt");
    // Qt shows this text in place of the number while the box stands at its minimum, which is 5
    // here.
    EXPECT_EQ(bar.size->specialValueText(), "Mixed");
    EXPECT_EQ(bar.size->focusPolicy(), Qt::ClickFocus);
    // Without keyboard tracking the value is reported when the entry is finished. Typing 72 would
    // otherwise report 7 first, which is within the range.
    EXPECT_FALSE(bar.size->keyboardTracking());
    QStringList alignments;
    for (int i = 0; i < bar.alignment->count(); ++i) alignments << bar.alignment->itemText(i);
    EXPECT_EQ(alignments, (QStringList{"Left", "Center", "Right", "Justify"}));

    // The letter buttons keep their letter whatever happens to their command.
    CommandRegistry& commands = window.commands();
    for (const auto& [title, letter, tip] : {std::tuple{"Bold", "B", "Bold (Ctrl+B)"}, std::tuple{"Italic", "I", "Italic (Ctrl+I)"},
                                             std::tuple{"Underline", "U", "Underline (Ctrl+U)"}}) {
        QAction& action = commands.at(title);
        auto* button = qobject_cast<QToolButton*>(bar.toolbar->widgetForAction(&action));
        ASSERT_TRUE(button) << title;
        EXPECT_EQ(button->text(), letter);
        EXPECT_EQ(action.toolTip(), tip);
        // A click on the button leaves the keyboard focus in the manuscript, so typing can go on.
        EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
        // A tool button normally follows the text of its action, so a new text would put the whole
        // word on it. The title is set back below because the Format menu shows the same action.
        action.setText(QString(title) + " again");
        action.setEnabled(true);
        EXPECT_EQ(button->text(), letter);
        action.setText(title);
    }
    for (const char* title : {"• Bullets", "1. Numbering", "Page setup…"})
        EXPECT_FALSE(commands.at(title).icon().isNull()) << title;
}

TEST(FontPicker, PreviewsSelectableFamiliesAndSkipsHeadings) {
    ensure_bundled_fonts();
    QComboBox picker;
    fill_font_picker(picker, QStringList{"Arial"});
    // Three headings, ten writing families plus the Arial passed in, ten display families and one
    // code family make 25 rows. That puts the headings at 0, 12 and 23, Arial at 11 and the code
    // family at 24.
    ASSERT_EQ(picker.count(), 3 + 10 + 1 + 10 + 1);
    EXPECT_EQ(picker.itemText(0), "Writing & Typesetting");
    EXPECT_EQ(picker.itemText(12), "Display & Decorative");
    EXPECT_EQ(picker.itemText(23), "Code");
    EXPECT_EQ(selectable_family(picker, 24), "DejaVu Sans Mono");
    EXPECT_EQ(picker.currentText(), "EB Garamond");
    EXPECT_EQ(picker.maxVisibleItems(), 12);
    EXPECT_GE(picker.view()->minimumWidth(), FONT_POPUP_WIDTH);
    for (int row : {0, 12, 23}) {
        EXPECT_FALSE(selectable_family(picker, row)) << "a heading is never chosen";
        EXPECT_FALSE(picker.itemData(row, Qt::ToolTipRole).isValid()) << "a heading keeps its own look";
    }
    EXPECT_EQ(selectable_family(picker, 1), "EB Garamond");
    EXPECT_EQ(selectable_family(picker, 11), "Arial");
    // A row past the end gives no family, just like a heading.
    EXPECT_FALSE(selectable_family(picker, picker.count()));
    const QFont preview = picker.itemData(2, Qt::FontRole).value<QFont>();
    EXPECT_EQ(preview.family(), "Lora");
    EXPECT_EQ(preview.pointSize(), 12);
    EXPECT_EQ(picker.itemData(2, Qt::ToolTipRole).toString(), "Lora");
    EXPECT_GE(picker.itemData(2, Qt::SizeHintRole).toSize().height(), 34);
    EXPECT_EQ(picker.itemText(2), "Lora") << "only the look changes";

    // A list of short names still opens at least 240 px wide; a row without a family keeps its look.
    QComboBox short_names;
    short_names.addItem("Lora");
    short_names.addItem("(none)", QString());
    preview_font_choices(short_names);
    // Exactly the minimum, because the names are short; the filled picker above may be wider and
    // is only held to at least this width.
    EXPECT_EQ(short_names.view()->minimumWidth(), FONT_POPUP_WIDTH);
    EXPECT_TRUE(short_names.itemData(0, Qt::FontRole).isValid());
    EXPECT_FALSE(short_names.itemData(1, Qt::FontRole).isValid());
}

namespace {
// Records which chrome hooks the window called, in order.
struct HookLog {
    QStringList calls;
    // Each hook keeps a pointer to this log, so the log must stay in place and outlive any window
    // that can still call them.
    ChromeHooks hooks() {
        ChromeHooks chrome;
        chrome.expand_toolbars = [this](MainWindow&) { calls << "expand"; };
        chrome.install_formatting_commands = [this](MainWindow&) { calls << "formatting"; };
        chrome.sync_toolbar = [this](MainWindow&) { calls << "sync"; };
        // Also adds an entry, so that the test can see how often the menu was filled and whether
        // it was emptied before.
        chrome.fill_table_menu = [this](MainWindow&, QMenu& menu) {
            calls << "table";
            menu.addAction("Insert Row Above");
        };
        chrome.toggle_notes = [this](MainWindow&, bool visible) { calls << (visible ? "notes on" : "notes off"); };
        chrome.navigation_session_changed = [this](MainWindow&) { calls << "navigation"; };
        chrome.search_dialog = [this](MainWindow&, bool replace) { calls << (replace ? "find and replace" : "find"); };
        return chrome;
    }
};
}  // namespace

TEST_F(ShellTest, LaterPartsPlugIntoTheChrome) {
    HookLog log;
    Registry registry;
    registry.install(log.hooks());
    // Built by hand instead of through make_window(), so that the registry can be passed in. The
    // hooks are installed first because the window already calls them while it is being set up.
    windows.push_back(std::make_unique<MainWindow>(data(), false, WindowOptions{manual_timings(), prompts, &registry}));
    MainWindow& window = *windows.back();
    window.refresh_now();
    ASSERT_GE(log.calls.size(), 3);
    EXPECT_EQ(log.calls.mid(0, 2), (QStringList{"expand", "formatting"})) << "right after the menus";
    // mid() stops at the end of the list, so a log that is too short fails the comparison instead
    // of being read out of range.
    EXPECT_EQ(log.calls.mid(2, 4), (QStringList{"notes on", "notes on", "sync", "navigation"}))
        << "the stored notes key, then the first mode refresh in the first pass";

    // With find and replace installed its two commands are enabled and open its dialog.
    log.calls.clear();
    for (const char* title : {"Find…", "Find and Replace…"}) {
        QAction& action = window.commands().at(QString::fromUtf8(title));
        EXPECT_TRUE(action.isEnabled()) << title;
        action.trigger();
    }
    EXPECT_EQ(log.calls, (QStringList{"find", "find and replace"}));

    // Installing a document switches the mode label and hides the notes panel; activating the other
    // pane never shows or hides it.
    log.calls.clear();
    ASSERT_TRUE(window.install_project(model::new_project("document"), std::nullopt));
    EXPECT_EQ(window.formatting().mode_label->text(), "  DOCUMENT  ");
    EXPECT_TRUE(log.calls.contains("notes off"));
    DocumentSession* second = second_pane(window);
    // Cleared again, since opening the second pane may log calls of its own; only the activation
    // is to be judged.
    log.calls.clear();
    window.split_view()->activate(second);
    window.refresh_now();
    // The first pane now holds a document and the second a book, so the label shows that it
    // follows the active pane.
    EXPECT_EQ(window.formatting().mode_label->text(), "  BOOK  ");
    EXPECT_FALSE(log.calls.contains("notes on") || log.calls.contains("notes off"));
    EXPECT_TRUE(log.calls.contains("sync"));

    // The Table menu is refilled by the table commands each time it opens.
    QMenu& table = *window.menus().table;
    // The stale entry and the two openings tell a refill from an addition: without emptying the
    // menu first, "stale" would remain and the row would appear twice.
    table.addAction("stale");
    emit table.aboutToShow();
    emit table.aboutToShow();
    QStringList entries;
    for (QAction* action : table.actions()) entries << action->text();
    EXPECT_EQ(entries, QStringList{"Insert Row Above"});

    // The hooks live in this test; the window goes first.
    for (DocumentSession* session : window.sessions()) session->shutdown();
    // `windows` belongs to the fixture and would otherwise keep this window alive after the local
    // log and registry are gone.
    windows.pop_back();
}
