/*
 * Checks the command rows above the manuscript in a real window: what their controls are called
 * and show, which row is up, and what a control changes in the editor. Most tests take the window
 * from the fixture, reach its CommandRows through Rows, drive a control or the editor, and then
 * compare both sides. The rows do not read the editor on their own within a test, so a change made
 * through the editor is followed by a sync call or by refresh_now before the rows are checked.
 * Smaller tests call the free functions for sizes, swatches, spacing and tile counts without a
 * window. The last part draws buttons and compares their pixels.
 */
#include "editor/core/editing_core.h"
#include "editor/core/formatting_commands.h"
#include "editor/core/image_commands.h"
#include "editor/core/line_spacing.h"
#include "editor/text_box_edit.h"
#include "model/mapping/style_document.h"
#include "model/record/style_registry.h"
#include "workspace/format_row.h"
#include "editor/core/style_commands.h"
#include "common/paths.h"
#include "workspace/command_rows.h"
#include "theme/popup_style.h"
#include "workspace/essential_formatting.h"
#include "theme/style_tokens.h"
#include "workspace/toolbar_backdrop.h"
#include "window_fixture.h"
#include "editor/core/text_box_commands.h"
#include "editor/text_box_view.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTextBlock>
#include <QToolBar>
#include <QToolButton>
#include <QUndoStack>

namespace evrelle::testing {
namespace {

using workspace::CommandRows;

// Each test works on the rows that the window itself carries, so what a test changes in the editor
// and what the rows then show belong to the same window.
class Rows : public WorkspaceWindowTest {
protected:
    CommandRows& rows(shell::MainWindow& main) {
        CommandRows* installed = workspace::command_rows(main);
        EXPECT_NE(installed, nullptr);
        return *installed;
    }
    // Searches by accessible name, since the visible text may differ from it: the button named
    // "Bold" shows "B". Returns null when no button matches, so callers that are not sure of the
    // name assert on it first.
    static QToolButton* button_named(QToolBar* row, const QString& name) {
        for (QToolButton* button : row->findChildren<QToolButton*>())
            if (button->accessibleName() == name) return button;
        return nullptr;
    }
    // The size is read from the editor's formatting state and not from the combo, which proves
    // that a typed size reached the text. A state without a single number gives -1, which equals
    // no size the tests expect.
    static int caret_size(shell::MainWindow& main) {
        return int(json_number(main.editor()->core().formatting().state()["size"]).value_or(-1));
    }
};

TEST_F(Rows, FileRowPlacesTheRegisteredCommandsWithTheirNamesAndTooltips) {
    shell::MainWindow& main = window();
    CommandRows& r = rows(main);
    EXPECT_EQ(r.toolbar_panel->objectName(), QStringLiteral("toolbarBackdrop"));
    EXPECT_EQ(r.file_toolbar->objectName(), QStringLiteral("fileToolbarRow"));
    EXPECT_EQ(r.toolbar->objectName(), QStringLiteral("formatToolbarRow"));
    // A null property means that the button carries neither of the two label flags. The width is a
    // lower bound for buttons with text and the exact width for icon-only ones.
    const struct {
        const char* name;
        const char* tooltip;
        const char* property;
        int width;
    } cases[] = {{"Save", "Save · Ctrl+S", "forceIconOnly", 36},
                 {"Open", "Open… · Ctrl+O", "forceIconOnly", 36},
                 {"Undo", "Undo · Ctrl+Z", "forceIconOnly", 36},
                 {"Find and Replace", "Find and Replace… · Ctrl+H", "keepLabel", 82},
                 {"Start New Project", "Start New Project · Choose a template · Ctrl+N", "keepLabel", 158},
                 {"Rudiz tools", "Show writing and paragraph formatting tools", nullptr, 62},
                 {"Crutch words", "Crutch words · highlight up to ten words you lean on", "keepLabel", 96}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QToolButton* button = button_named(r.file_toolbar, QString::fromUtf8(c.name));
        ASSERT_NE(button, nullptr);
        // The window has not been shown here, so isVisible would be false for every child;
        // isVisibleTo asks whether the button would appear once the window does.
        EXPECT_TRUE(button->isVisibleTo(&main));
        EXPECT_EQ(button->toolTip(), QString::fromUtf8(c.tooltip));
        // The row's figure, widened where the label needs more in the font at hand.
        const int needed = button->toolButtonStyle() == Qt::ToolButtonIconOnly ? 0 : button->sizeHint().width();
        // An icon-only button has needed 0, so its width must be exactly 36. "Find and Replace" is
        // 82 wide unless its text asks for more, say 90, and then 90 is expected.
        EXPECT_EQ(button->width(), std::max(c.width, needed));
        // A button that took the focus on a click would draw the typing that follows away from the
        // manuscript.
        EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
        if (c.property) {
            EXPECT_TRUE(button->property(c.property).toBool());
        }
    }
    // The accessible name stays the full command name while the visible label is shortened, so the
    // two are checked apart.
    EXPECT_EQ(button_named(r.file_toolbar, QStringLiteral("Find and Replace"))->text(), QStringLiteral("Replace"));
    // A later change of the command keeps the row's own texts.
    main.commands().find(QStringLiteral("&Save"))->setEnabled(false);
    // Disabling the command sends a change from the action to its button, and by default Qt would
    // then copy the action's own tooltip over this one.
    EXPECT_EQ(button_named(r.file_toolbar, QStringLiteral("Save"))->toolTip(), QStringLiteral("Save · Ctrl+S"));
    EXPECT_TRUE(r.write_mode_button->isChecked());
    EXPECT_FALSE(r.styles_mode_button->isChecked());
    // The paragraph-style picker is the format row's first control, and on no other row.
    EXPECT_TRUE(r.file_toolbar->findChildren<QComboBox*>().isEmpty());
    ASSERT_TRUE(r.style_picker);
    // A widget put into a tool bar is wrapped in an action, so the first control is found through
    // the first action and not through the child list, whose order need not match.
    QWidget* first = r.toolbar->widgetForAction(r.toolbar->actions().front());
    EXPECT_EQ(first, r.style_picker);
    EXPECT_EQ(r.style_picker->accessibleName(), QStringLiteral("Paragraph style"));
}

TEST_F(Rows, ModeChoosesTheRowAndUnknownModesAreIgnored) {
    shell::MainWindow& main = window();
    CommandRows& r = rows(main);
    // isHidden tells whether a row was hidden explicitly, so it gives a useful answer even though
    // the window is never shown in this test.
    EXPECT_FALSE(r.format_toolbar_scroll->isHidden());
    EXPECT_TRUE(r.styles_toolbar_scroll->isHidden());
    r.styles_mode_button->click();
    EXPECT_EQ(r.mode, QStringLiteral("styles"));
    EXPECT_TRUE(r.format_toolbar_scroll->isHidden());
    EXPECT_FALSE(r.styles_toolbar_scroll->isHidden());
    // "reading" is not a mode the rows know. The call must leave both the stored mode and the
    // visible row as they were, so "styles" is still expected.
    r.set_toolbar_mode(QStringLiteral("reading"));
    EXPECT_EQ(r.mode, QStringLiteral("styles"));
    r.styles_mode_button->click();  // the active mode's button stays checked
    EXPECT_TRUE(r.styles_mode_button->isChecked());
    r.write_mode_button->click();
    EXPECT_FALSE(r.styles_mode_button->isChecked());
    EXPECT_FALSE(r.format_toolbar_scroll->isHidden());
    EXPECT_TRUE(r.image_toolbar_scroll->isHidden());
    EXPECT_TRUE(r.box_toolbar_scroll->isHidden());
}

TEST_F(Rows, LabelRuleAt850Pixels) {
    shell::MainWindow& main = window();
    CommandRows& r = rows(main);
    QToolButton* save = button_named(r.file_toolbar, QStringLiteral("Save"));
    QToolButton* replace = button_named(r.file_toolbar, QStringLiteral("Find and Replace"));
    // The two widths sit on either side of the limit: 849 drops the text of the mode button and
    // 850 keeps it. Save stays an icon and Replace keeps its label at both, as their forceIconOnly
    // and keepLabel flags ask.
    for (const int width : {849, 850}) {
        r.apply_label_rule(width);
        EXPECT_EQ(save->toolButtonStyle(), Qt::ToolButtonIconOnly);
        EXPECT_EQ(replace->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
        EXPECT_EQ(r.write_mode_button->toolButtonStyle(),
                  width < 850 ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
        // Only the button style changes with the width; the text itself stays set, so the label
        // can come back when the window grows.
        EXPECT_EQ(r.write_mode_button->text(), QStringLiteral("Rudiz"));
    }
}

// Under a wider interface font than the rows were drawn for, every label keeps its whole text:
// each row is drawn and no text button or label is narrower than its text needs.
TEST_F(Rows, LabelsFitUnderAWiderInterfaceFont) {
    {
        // The wider font has to be in force before the window is asked for, and it stays so until
        // the end of this block, after the last width has been read.
        const test_support::WiderInterfaceFont wide;
        shell::MainWindow& main = window();
        CommandRows& r = rows(main);
        // 1250 is above the 850 limit, so the mode buttons show their text and take part in the
        // width check.
        r.apply_label_rule(1250);
        for (QToolBar* row : {r.file_toolbar, r.toolbar, r.styles_toolbar, r.image_toolbar, r.box_toolbar}) {
            ASSERT_TRUE(row);
            // Drawing a row that was never shown also makes Qt settle its layout, so the widths
            // read below are the final ones.
            EXPECT_FALSE(row->grab().isNull());
            for (QToolButton* button : row->findChildren<QToolButton*>()) {
                // Left out are buttons that show no text and those marked with ROW_FIXED_WIDTH,
                // whose width is set on purpose and does not follow the label.
                if (button->toolButtonStyle() == Qt::ToolButtonIconOnly || button->text().isEmpty() ||
                    button->property(workspace::ROW_FIXED_WIDTH).toBool())
                    continue;
                EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
            }
            // A label that wraps may be narrower than its one-line hint, so only labels without
            // wrapping are measured.
            for (QLabel* label : row->findChildren<QLabel*>())
                if (!label->wordWrap() && !label->text().isEmpty()) {
                    EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
                }
        }
    }
}

TEST_F(Rows, ANarrowWindowScrollsARowAndGrowsItsArea) {
    shell::MainWindow& main = window();
    CommandRows& r = rows(main);
    // The width comes first because the area's height is only a fair base when the whole row fits;
    // the scroll maximum of 0 confirms that it does.
    main.resize(1800, 800);
    main.show();
    QCoreApplication::processEvents();
    const int fitting = r.format_toolbar_scroll->height();
    EXPECT_EQ(r.format_toolbar_scroll->horizontalScrollBar()->maximum(), 0);
    main.resize(800, 800);
    // The resize reaches the scroll area through the event loop, so the events have to run before
    // its range and height are read.
    QCoreApplication::processEvents();
    EXPECT_GT(r.format_toolbar_scroll->horizontalScrollBar()->maximum(), 0);
    // The horizontal scroll bar needs room of its own. Without the extra height it would cover the
    // lower part of the buttons.
    EXPECT_GT(r.format_toolbar_scroll->height(), fitting);
    main.resize(1800, 800);
    QCoreApplication::processEvents();
    // The height must return to the first figure exactly, or each narrowing and widening would
    // leave the row a little taller.
    EXPECT_EQ(r.format_toolbar_scroll->height(), fitting);
}

TEST(FontSize, ParsesTypedSizes) {
    // Halves go to the even neighbour: 13.5 gives 14 and 12.5 gives 12. Results are held between 6
    // and 72, so "3" becomes 6 and "200" becomes 72. Spaces and a "pt" in either case are dropped.
    // "inf" and "nan" are listed because Qt's number parsing accepts them as doubles, yet neither
    // is a size.
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"14", 14}, {"14 PT", 14}, {"  14pt ", 14}, {"13.5", 14}, {"12.5", 12}, {"3", 6}, {"200", 72},
        {"abc", std::nullopt}, {"", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt}};
    for (const auto& [text, expected] : cases) EXPECT_EQ(workspace::parse_font_size(QString::fromUtf8(text)), expected) << text;
}

TEST_F(Rows, SizeComboFollowsTheSizeValue) {
    shell::MainWindow& main = window();
    CommandRows& r = rows(main);
    // 5 lies below the smallest real size of 6 and stands for a selection with several sizes. 13
    // is a valid size that has no entry in the list.
    const std::pair<int, const char*> cases[] = {{5, "Mixed"}, {13, "13 pt"}, {72, "72 pt"}, {12, "12 pt"}};
    for (const auto& [value, text] : cases) {
        main.formatting().size->setValue(value);
        r.sync_font_size_picker();
        EXPECT_EQ(r.font_size_combo->currentText(), QString::fromUtf8(text));
        // Only 72 and 12 among these cases are list entries. For 13 and for "Mixed" the index must
        // be -1, as otherwise the combo would mark an entry that is not the current size.
        EXPECT_EQ(r.font_size_combo->currentIndex() >= 0, value == 72 || value == 12) << value;
    }
}

TEST_F(Rows, TypedSizeAppliesAndLeavingTheSyncedTextAppliesNothing) {
    shell::MainWindow& main = window();
    CommandRows& r = rows(main);
    type(*main.active_session(), QStringLiteral("Words"));
    main.editor()->commands().select_all();
    // Typing has marked the session as changed. The mark is cleared and the undo steps are
    // counted, so that anything the combo does from here on shows up.
    main.active_session()->set_dirty(false);
    const int steps = main.editor()->core().document()->availableUndoSteps();
    r.sync_font_size_picker();
    // The mend: finishing an edit of the text the sync left changes nothing.
    emit r.font_size_combo->lineEdit()->editingFinished();
    EXPECT_EQ(main.editor()->core().document()->availableUndoSteps(), steps);
    EXPECT_FALSE(main.active_session()->dirty());

    // Covers the whole way from the typed text to the document: spaces and the unit are dropped,
    // then 14 is applied to the selection.
    r.font_size_combo->setEditText(QStringLiteral(" 14 PT "));
    emit r.font_size_combo->lineEdit()->editingFinished();
    EXPECT_EQ(caret_size(main), 14);
    // Text that holds no number is refused, and the size applied before stays in the document.
    r.font_size_combo->setEditText(QStringLiteral("letters"));
    emit r.font_size_combo->lineEdit()->editingFinished();
    EXPECT_EQ(caret_size(main), 14);
    // An entry chosen from the list; the step buttons stop at the ends.
    emit r.font_size_combo->activated(r.font_size_combo->findData(72));
    EXPECT_EQ(caret_size(main), 72);
    // 72 is the largest size, so a step up has nowhere to go; below, a step down from 6 is held in
    // the same way.
    r.step_font_size(1);
    EXPECT_EQ(caret_size(main), 72);
    r.font_size_combo->setEditText(QStringLiteral("6"));
    emit r.font_size_combo->lineEdit()->editingFinished();
    r.step_font_size(-1);
    EXPECT_EQ(caret_size(main), 6);
}

TEST_F(Rows, ReadOnlyPaneRefusesSizesSpacingAndSteps) {
    shell::MainWindow& main = window();
    CommandRows& r = rows(main);
    type(*main.active_session(), QStringLiteral("Words"));
    main.editor()->commands().select_all();
    // Set only after the typing and the selection, because the pane has to hold text that a size
    // or spacing could change.
    main.editor()->core().set_read_only(true);
    main.active_session()->set_dirty(false);
    // The HTML carries the character and block formatting along with the text, so one comparison
    // covers both the font size and the line spacing.
    const QString before = main.editor()->core().document()->toHtml();
    r.apply_font_size_text(QStringLiteral("20"));
    r.step_font_size(1);
    r.apply_line_spacing(2.0);
    EXPECT_EQ(main.editor()->core().document()->toHtml(), before);
    EXPECT_FALSE(main.active_session()->dirty());
}

TEST(Swatch, MixedStripesAndPlainBar) {
    // A 24 by 24 icon at a pixel ratio of 2.0 gives 48 by 48 pixels. The sample points are
    // therefore written as 2 times the logical position: logical (4, 22) is pixel (8, 44).
    const QImage mixed = workspace::swatch(QStringLiteral("color"), QStringLiteral("mixed")).pixmap(QSize(24, 24), 2.0).toImage();
    ASSERT_EQ(mixed.width(), 48);
    // The three points at 4, 12 and 20 fall into the left, middle and right stripe of the bar, and
    // row 22 lies inside the bar near the lower edge.
    EXPECT_EQ(mixed.pixelColor(2 * 4, 2 * 22).name(), QStringLiteral("#e85d04"));
    EXPECT_EQ(mixed.pixelColor(2 * 12, 2 * 22).name(), QStringLiteral("#f4b942"));
    EXPECT_EQ(mixed.pixelColor(2 * 20, 2 * 22).name(), QStringLiteral("#9b8b80"));
    // With no value at all, the highlight swatch falls back to a colour of its own instead of an
    // empty bar.
    const QImage highlight = workspace::swatch(QStringLiteral("highlight"), std::nullopt).pixmap(QSize(24, 24), 2.0).toImage();
    EXPECT_EQ(highlight.pixelColor(2 * 12, 2 * 22).name(), QStringLiteral("#f4b942"));
    const QImage red = workspace::swatch(QStringLiteral("color"), QStringLiteral("#ff0000")).pixmap(QSize(24, 24), 2.0).toImage();
    EXPECT_EQ(red.pixelColor(2 * 12, 2 * 22).name(), QStringLiteral("#ff0000"));
    EXPECT_EQ(red.pixelColor(0, 2 * 22).alpha(), 0);  // the bar starts 1 px in
}

TEST(LineSpacing, ChecksEntriesWithinAHundredth) {
    // The argument is a percentage: 115 is 1.15. A block with no height set reports 0, which
    // counts as single spacing. 150.5 is 1.505, only 0.005 away from 1.5, so that entry is
    // checked, while 120 is 1.2 and too far from every entry.
    EXPECT_EQ(workspace::checked_spacings(115), std::vector<double>{1.15});
    EXPECT_EQ(workspace::checked_spacings(0), std::vector<double>{1.0});
    EXPECT_EQ(workspace::checked_spacings(150.5), std::vector<double>{1.5});
    EXPECT_TRUE(workspace::checked_spacings(120).empty());
}

TEST_F(Rows, LineSpacingIsOneUndoStepAndTheMenuChecksIt) {
    shell::MainWindow& main = window();
    CommandRows& r = rows(main);
    type(*main.active_session(), QStringLiteral("One"));
    QTest::keyClick(main.editor(), Qt::Key_Return);
    QTest::keyClicks(main.editor(), QStringLiteral("Two"));
    main.editor()->commands().select_all();
    main.active_session()->set_dirty(false);
    // Reads one height for each paragraph in document order, rounded to whole percents, so that a
    // tiny error in the stored floating-point value does not fail the comparison.
    const auto heights = [&] {
        std::vector<long> all;
        for (QTextBlock block = main.editor()->core().document()->begin(); block.isValid(); block = block.next())
            all.push_back(std::lround(block.blockFormat().lineHeight()));
        return all;
    };
    // Taken before the change, so the undo is compared with what the paragraphs really had and not
    // with an assumed default.
    const std::vector<long> before = heights();
    r.apply_line_spacing(1.15);
    EXPECT_TRUE(main.active_session()->dirty());
    EXPECT_EQ(heights(), (std::vector<long>{115, 115}));
    // The check marks are set when the menu is synced, not when the spacing is applied, so the
    // sync has to come between the two.
    r.sync_spacing_menu();
    for (const auto& [multiplier, action] : r.spacing_actions) EXPECT_EQ(action->isChecked(), multiplier == 1.15);
    // A single undo must restore both paragraphs. If each had been changed in a step of its own,
    // the first would still be at 115 here.
    main.editor()->commands().undo();
    EXPECT_EQ(heights(), before);
}

TEST(StyleGallery, CountsTilesFromTheViewport) {
    // Seven tiles need 1272 pixels and each further one needs 150 more: 1572 is 1272 + 2 * 150 and
    // gives 9, and 1722 gives 10. The count never drops below 6 or rises above 10, as 500 and 3000
    // show.
    const std::pair<int, int> cases[] = {{1300, 7}, {1272, 7}, {1271, 6}, {1572, 9}, {1722, 10}, {3000, 10}, {500, 6}};
    for (const auto& [width, count] : cases) EXPECT_EQ(workspace::style_slot_count(width), count) << width;
}

TEST(StyleGallery, OrdersHeadingsFirstAndNoSpacingLast) {
    using E = std::vector<std::pair<QString, QString>>;
    // No Spacing comes second on the way in, so a sort that only kept the given order would fail.
    // The custom style has to land between the headings and No Spacing.
    const E entries{{"Normal", "normal"}, {"No Spacing", "noSpacing"}, {"Heading 1", "heading1"},
                    {"Heading 2", "heading2"}, {"Heading 3", "heading3"}, {"Aside", "custom-1"}};
    const E ordered = workspace::ordered_gallery_entries(entries);
    QStringList idents;
    for (const auto& entry : ordered) idents << entry.second;
    EXPECT_EQ(idents, (QStringList{"normal", "heading1", "heading2", "heading3", "custom-1", "noSpacing"}));
}

TEST_F(Rows, BuiltInStylesFillTheGalleryAndEmptyTilesFollow) {
    shell::MainWindow& main = window();
    CommandRows& r = rows(main);
    main.resize(1900, 800);
    r.set_toolbar_mode(QStringLiteral("styles"));
    // 1800 is above the 1722 that ten tiles need. The size is set by hand and must be in place
    // before the sync, which counts the tiles from it.
    r.styles_toolbar_scroll->resize(1800, r.styles_toolbar_scroll->height());
    r.sync_styles_workspace();
    QStringList texts;
    for (QToolButton* tile : r.style_gallery_buttons) texts << tile->text();
    // Six built-in styles fill the first tiles and the other four of the ten are offered for new
    // styles.
    EXPECT_EQ(texts, (QStringList{"Normal", "Heading 1", "Heading 2", "Heading 3", "No Spacing", "Heading 4",
                                  "+ New Style", "+ New Style", "+ New Style", "+ New Style"}));
    EXPECT_TRUE(r.style_gallery_buttons[0]->isChecked());
    EXPECT_TRUE(r.style_gallery_buttons[9]->property("emptyStyleSlot").toBool());
    EXPECT_EQ(r.style_gallery_buttons[1]->accessibleName(), QStringLiteral("Apply style Heading 1"));
    main.show();
    QCoreApplication::processEvents();
    for (QToolButton* tile : r.style_gallery_buttons) EXPECT_EQ(tile->size(), QSize(150, 54));
    // Six tiles, the caret in the eighth style: the last visible tile shows it, checked.
    for (const char* name : {"Aside", "Blurb", "Coda"}) main.editor()->core().styles().create_from_selection(QString::fromLatin1(name));
    // Narrow enough for the smallest gallery of six tiles. Normal, three headings and the three
    // new styles take seven places, which makes No Spacing the eighth and would leave it out of
    // sight.
    main.resize(1000, 800);
    QCoreApplication::processEvents();
    // Guards the premise: from 1272 on, a seventh tile would show and the checks below would look
    // at the wrong one.
    ASSERT_LT(r.styles_toolbar_scroll->viewport()->width(), 1272);
    main.editor()->core().styles().apply(QStringLiteral("noSpacing"));
    r.sync_styles_workspace();
    QCoreApplication::processEvents();
    EXPECT_FALSE(r.style_gallery_buttons[5]->isHidden());
    EXPECT_TRUE(r.style_gallery_buttons[6]->isHidden());
    EXPECT_TRUE(r.style_gallery_buttons[9]->isHidden());
    EXPECT_EQ(r.style_gallery_buttons[5]->text(), QStringLiteral("No Spacing"));
    EXPECT_TRUE(r.style_gallery_buttons[5]->isChecked());
    // The caret is in No Spacing, a built-in style, and only custom styles can be saved to the
    // library.
    EXPECT_FALSE(r.save_my_style_menu_action->isEnabled());
}

TEST_F(Rows, AShowingAllStylesMenuIsRebuiltOnlyOnceItCloses) {
    shell::MainWindow& main = window();
    CommandRows& r = rows(main);
    main.show();
    r.sync_styles_workspace();
    // The list holds the action pointers, so comparing it later tells whether the menu was
    // rebuilt, even when the texts are the same.
    const QList<QAction*> before = r.all_styles_menu->actions();
    // popup shows the menu and returns at once, whereas exec would block the test until the menu
    // closed.
    r.all_styles_menu->popup(QPoint(10, 10));
    ASSERT_TRUE(r.all_styles_menu->isVisible());
    // Something the menu shows changes while it is open (here the pane turns read-only).
    main.editor()->core().set_read_only(true);
    r.sync_styles_workspace();
    // Replacing the actions now would pull the entries from under the user's pointer. The sync
    // only sets all_styles_stale and leaves the work for later.
    EXPECT_EQ(r.all_styles_menu->actions(), before);
    EXPECT_TRUE(r.all_styles_stale);
    r.all_styles_menu->hide();
    // Hiding alone is not relied on for the rebuild; the event loop gets a turn before the flag
    // and the new actions are checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(r.all_styles_stale);
    EXPECT_NE(r.all_styles_menu->actions(), before);
    // The rebuilt entries must show the state at closing time, and the pane has been read-only
    // since before the skipped sync.
    for (QMenu* part : r.all_styles_menu->findChildren<QMenu*>())
        for (QAction* entry : part->actions()) EXPECT_FALSE(entry->isEnabled());
}

TEST_F(Rows, AClickedTileIsCheckedAgainFromTheCaret) {
    shell::MainWindow& main = window();
    CommandRows& r = rows(main);
    r.set_toolbar_mode(QStringLiteral("styles"));
    QToolButton* normal = r.style_gallery_buttons[0];
    ASSERT_TRUE(normal->isChecked());
    // The tile is checkable, so the click by itself unchecks it, although the paragraph is still
    // Normal.
    normal->click();  // applies Normal again; the click's own toggle is undone by the sync
    main.refresh_now();
    EXPECT_TRUE(normal->isChecked());
    EXPECT_EQ(r.style_gallery_buttons[1]->text(), QStringLiteral("Heading 1"));
    // The expected result is read twice, from the style identity stored in the paragraph and from
    // the tiles, so neither can be right by accident.
    r.style_gallery_buttons[1]->click();
    main.refresh_now();
    EXPECT_EQ(model::styles::block_identity(main.editor()->core().cursor().block()), QStringLiteral("heading1"));
    EXPECT_TRUE(r.style_gallery_buttons[1]->isChecked());
    EXPECT_FALSE(normal->isChecked());
}

// A click on a row button hands the keyboard back to the manuscript: what is typed next lands
// in the new list item (or beside the changed format), never in the row.
TEST_F(Rows, TypingAfterARowClickReachesTheManuscript) {
    shell::MainWindow& main = window();
    main.show();
    QApplication::setActiveWindow(&main);
    // Qt gives a focus widget only while one of its windows is active, so the test has to wait
    // here or focusWidget could be null below.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    CommandRows& r = rows(main);
    r.set_toolbar_mode(QStringLiteral("write"));
    editor::PagedEditor& editor = *main.editor();
    type(*main.active_session(), QStringLiteral("Shopping"));
    const struct {
        const char* button;
        const char* typed;
    } cases[] = {{"• Bullets", "Bread"}, {"1. Numbering", "Milk"}, {"Center alignment", "Eggs"},
                 {"Bold", "Salt"},      {"Italic", "Tea"},        {"Underline", "Jam"}};
    for (const auto& c : cases) {
        // Each round starts in the manuscript with a fresh paragraph, so the text of that
        // paragraph is exactly what was typed after the click.
        editor.setFocus();
        QTest::keyClick(&editor, Qt::Key_Return);
        QToolButton* button = button_named(r.toolbar, QString::fromUtf8(c.button));
        ASSERT_TRUE(button) << c.button;
        QTest::mouseClick(button, Qt::LeftButton);
        // The keys go to whichever widget has the focus after the click, not to the editor
        // directly. A button that kept the focus would swallow them, and the paragraph would stay
        // empty.
        QWidget* focused = QApplication::focusWidget();
        ASSERT_TRUE(focused) << c.button;
        QTest::keyClicks(focused, QString::fromUtf8(c.typed));
        EXPECT_EQ(editor.core().cursor().block().text(), QString::fromUtf8(c.typed)) << c.button;
    }
    // Block 0 is "Shopping", so block 1 is the paragraph of the first round. It must still be a
    // list item after the later clicks, which belong to other paragraphs.
    EXPECT_TRUE(editor.core().document()->findBlockByNumber(1).textList());
    EXPECT_EQ(editor.core().document()->findBlockByNumber(1).text(), "Bread");
    // The last round typed "Jam" as three keys. One undo removes the whole word but not the Return
    // before it, so the caret stands in an empty paragraph.
    editor.commands().undo();
    EXPECT_EQ(editor.core().cursor().block().text(), QString()) << "the typing is one undo step";
}

TEST_F(Rows, ImageRowFollowsTheSelectedImage) {
    shell::MainWindow& main = window();
    CommandRows& r = rows(main);
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    const QString path = folder.filePath(QStringLiteral("picture.png"));
    ASSERT_TRUE(picture.save(path));
    type(*main.active_session(), QStringLiteral("Text "));
    ASSERT_TRUE(main.editor()->core().images().insert_image(path));
    // The styles mode is chosen first to show that the image row takes the place of whatever row
    // the mode calls for.
    r.set_toolbar_mode(QStringLiteral("styles"));
    main.editor()->core().images().select_image(main.editor()->core().images().all_image_fragments().at(0));
    r.sync_contextual_toolbar();
    ASSERT_TRUE(main.editor()->core().images().selected_image_state());
    EXPECT_FALSE(r.image_toolbar_scroll->isHidden());
    EXPECT_TRUE(r.styles_toolbar_scroll->isHidden());
    // A newly inserted image is inline with the first alignment. Inline images sit in the text
    // like a character, so bringing them forward has no meaning and that button is off.
    EXPECT_TRUE(r.image_layout_buttons.at(QStringLiteral("inline"))->isChecked());
    EXPECT_TRUE(r.image_align_buttons[0].second->isChecked());
    EXPECT_FALSE(r.image_forward_button->isEnabled());
    r.image_layout_buttons.at(QStringLiteral("square"))->click();
    r.sync_contextual_toolbar();
    EXPECT_TRUE(r.image_layout_buttons.at(QStringLiteral("square"))->isChecked());
    EXPECT_FALSE(r.image_layout_buttons.at(QStringLiteral("inline"))->isChecked());
    // Alignment applies to inline images only. Once the image is square, no alignment may look
    // chosen or be clickable.
    for (const auto& [alignment, button] : r.image_align_buttons) {
        EXPECT_FALSE(button->isChecked());
        EXPECT_FALSE(button->isEnabled());
    }
    EXPECT_TRUE(r.image_forward_button->isEnabled());
    // The image stays selected, so its row stays up; only the controls that would change the
    // document are turned off.
    main.editor()->core().set_read_only(true);
    r.sync_contextual_toolbar();
    EXPECT_FALSE(r.image_layout_buttons.at(QStringLiteral("inline"))->isEnabled());
    EXPECT_FALSE(r.image_delete_button->isEnabled());
    EXPECT_FALSE(r.image_forward_button->isEnabled());
    // Clearing the selection brings the styles row back; the mode stays.
    main.editor()->core().images().select_image({});
    r.sync_contextual_toolbar();
    EXPECT_TRUE(r.image_toolbar_scroll->isHidden());
    EXPECT_FALSE(r.styles_toolbar_scroll->isHidden());
}

TEST_F(Rows, TextBoxRowsAndTheBoxCaretSize) {
    shell::MainWindow& main = window();
    CommandRows& r = rows(main);
    type(*main.active_session(), QStringLiteral("Page text"));
    main.commands().find(QStringLiteral("Text Box"))->trigger();
    // The command opens the new box for typing at once, so the box has an editor here without any
    // further step.
    editor::TextBoxEdit* box = main.editor()->text_box_view().text_box_editor();
    ASSERT_NE(box, nullptr);
    // Editing the box's text: the format row shows and reads the box's caret.
    EXPECT_TRUE(r.box_toolbar_scroll->isHidden());
    EXPECT_FALSE(r.format_toolbar_scroll->isHidden());
    QTextCursor caret = box->box_cursor();
    QTextCharFormat fifteen;
    // The size is given in pixels, while the combo shows points: 15 * 72 / 96 is 11.25, which is
    // shown as 11.
    fifteen.setProperty(QTextFormat::FontPixelSize, 15);
    caret.insertText(QStringLiteral("Box"), fifteen);
    // The caret here is a local cursor, so it is handed back to the box to make sure the box's own
    // caret stands in the inserted text.
    box->set_box_cursor(caret);
    // Sets the value that is shown as "Mixed" first, so that the 11 read below can only come from
    // the sync.
    main.formatting().size->setValue(5);
    r.sync_pipeline();
    EXPECT_EQ(main.formatting().size->value(), 11);
    EXPECT_EQ(r.font_size_combo->currentText(), QStringLiteral("11 pt"));
    EXPECT_GE(r.font_size_combo->currentIndex(), 0);

    // The box selected but closed: only the text-box row under the file row.
    main.editor()->text_box_view().finish_text_box_edit();
    main.editor()->text_box_view().select_text_box(main.editor()->core().text_boxes().all_text_box_fragments().at(0));
    r.sync_contextual_toolbar();
    EXPECT_FALSE(r.box_toolbar_scroll->isHidden());
    EXPECT_TRUE(r.format_toolbar_scroll->isHidden());
    EXPECT_TRUE(r.styles_toolbar_scroll->isHidden());
    EXPECT_TRUE(r.box_toolbar->isEnabled());
    main.editor()->core().set_read_only(true);
    r.sync_contextual_toolbar();
    EXPECT_FALSE(r.box_toolbar->isEnabled());
    // Back to editable, since "Edit Text" below must be able to open the box.
    main.editor()->core().set_read_only(false);

    // "Edit Text" gives way to the mode's row.
    r.set_toolbar_mode(QStringLiteral("styles"));
    // "Edit Text" has no member of its own in the rows, so it is found by its label among the tool
    // bar's actions.
    for (QAction* entry : r.box_toolbar->actions())
        if (entry->text() == QLatin1String("Edit Text")) entry->trigger();
    EXPECT_NE(main.editor()->text_box_view().text_box_editor(), nullptr);
    EXPECT_TRUE(r.box_toolbar_scroll->isHidden());
    EXPECT_FALSE(r.styles_toolbar_scroll->isHidden());
}

TEST_F(Rows, SelectingABoxSwitchesTheRowsThroughTheWindow) {
    shell::MainWindow& main = window();
    CommandRows& r = rows(main);
    type(*main.active_session(), QStringLiteral("Page text"));
    main.commands().find(QStringLiteral("Text Box"))->trigger();
    main.editor()->text_box_view().finish_text_box_edit();
    main.editor()->text_box_view().select_text_box(main.editor()->core().text_boxes().all_text_box_fragments().at(0));
    // No sync is called on the rows here. The window's own refresh must reach them, which the test
    // before does not show because it syncs by hand.
    main.refresh_now();
    EXPECT_FALSE(r.box_toolbar_scroll->isHidden());
    EXPECT_TRUE(r.format_toolbar_scroll->isHidden());
}

TEST_F(Rows, TextBoxCommandInAReadOnlyPaneInsertsNothing) {
    shell::MainWindow& main = window();
    main.editor()->core().set_read_only(true);
    main.commands().find(QStringLiteral("Text Box"))->trigger();
    // Both results matter: no box in the document, and no editor opened for a box that does not
    // exist.
    EXPECT_TRUE(main.editor()->core().text_boxes().all_text_box_fragments().empty());
    EXPECT_EQ(main.editor()->text_box_view().text_box_editor(), nullptr);
}

TEST_F(Rows, ReadOnlyPaneDisablesTheStylesRow) {
    shell::MainWindow& main = window();
    CommandRows& r = rows(main);
    // Both hooks are set before the sync, so the entries start out enabled and only the switch to
    // read-only can account for the change below. Each hook hands back what it was given, as if
    // the user had accepted the dialog unchanged.
    r.style_dialogs.edit_definition = [](QWidget*, const Json& spec) { return std::optional<Json>(spec); };
    r.style_dialogs.name_dialog = [](QWidget*, const QString&, const QString& initial) { return std::optional<QString>(initial); };
    r.sync_styles_workspace();
    EXPECT_TRUE(r.modify_style_menu_action->isEnabled());
    EXPECT_TRUE(r.duplicate_style_menu_action->isEnabled());
    main.editor()->core().set_read_only(true);
    r.sync_styles_workspace();
    // The gallery keeps ten tile buttons and hides those the width has no room for, so only the
    // visible ones are checked.
    for (QToolButton* tile : r.style_gallery_buttons)
        if (!tile->isHidden()) {
            EXPECT_FALSE(tile->isEnabled());
        }
    for (QMenu* part : r.all_styles_menu->findChildren<QMenu*>())
        for (QAction* entry : part->actions()) EXPECT_FALSE(entry->isEnabled()) << entry->text().toStdString();
    EXPECT_FALSE(r.modify_style_menu_action->isEnabled());
    EXPECT_FALSE(r.duplicate_style_menu_action->isEnabled());
    EXPECT_FALSE(r.save_my_style_menu_action->isEnabled());
    // The button only opens the menu and changes nothing itself, so it stays usable in a read-only
    // pane.
    EXPECT_TRUE(r.style_options_button->isEnabled());
}

TEST_F(Rows, DuplicatingHeadingOneProposesACopyAndLeavesTheParagraph) {
    shell::MainWindow& main = window();
    CommandRows& r = rows(main);
    type(*main.active_session(), QStringLiteral("Chapter"));
    main.editor()->core().styles().apply(QStringLiteral("heading1"));
    QString asked;
    // Records the title and the proposed name, then accepts the proposal, so the copy is made
    // under the name that the rows suggested.
    r.style_dialogs.name_dialog = [&](QWidget*, const QString& title, const QString& initial) {
        asked = title + u'|' + initial;
        return std::optional<QString>(initial);
    };
    r.duplicate_current_style();
    EXPECT_EQ(asked, QStringLiteral("Duplicate Style|Heading 1 Copy"));
    // The paragraph keeps its style. The steps below depend on this: the second duplicate starts
    // from Heading 1 again, and the save meets a built-in style.
    EXPECT_EQ(model::styles::block_identity(main.editor()->core().cursor().block()), QStringLiteral("heading1"));
    // Looks the new style up by its display name in the project settings. The "custom-" prefix
    // shows that the copy got an identity of its own and not that of Heading 1.
    const QString copy = model::styles::resolve_identity(Json("Heading 1 Copy"), main.project().settings);
    EXPECT_TRUE(copy.startsWith(QStringLiteral("custom-")));
    // The same name again is refused with the rule's sentence.
    r.duplicate_current_style();
    // The entries are read with back() next, which needs at least one prompt to exist, so this has
    // to be an ASSERT.
    ASSERT_FALSE(prompts->shown.empty());
    EXPECT_EQ(prompts->shown.back().title, QStringLiteral("Duplicate Style"));
    // A built-in style is not saved to the library.
    r.save_current_to_my_styles();
    EXPECT_EQ(prompts->shown.back().text,
              QStringLiteral("Duplicate the built-in style first, then save that custom style to My Evrelle Styles."));
}

TEST_F(Rows, FontPickerHeadingsFallbackAndEmptyManuscriptDefault) {
    shell::MainWindow& main = window();
    QComboBox& picker = *main.formatting().font_picker;
    // The first entry is a heading for a group of fonts, so it must not be selectable as a font.
    EXPECT_FALSE(picker.model()->flags(picker.model()->index(0, 0)).testFlag(Qt::ItemIsSelectable));
    EXPECT_EQ(picker.accessibleName(), QStringLiteral("Font family"));
    picker.setEditable(false);
    // With nothing selected and no catalogue fonts passed in, the picker has nothing to go by and
    // must settle on its fallback.
    picker.setCurrentIndex(-1);
    workspace::populate_font_picker(picker, QStringList{});
    EXPECT_EQ(picker.currentText(), QStringLiteral("EB Garamond"));

    // The manuscript is still empty, so the choice goes to the project's default font. An unknown
    // family is replaced by the fallback there instead of being stored.
    workspace::choose_font(main, QStringLiteral("No Such Family"));
    EXPECT_EQ(json_text(main.project().settings, "font"), QStringLiteral("EB Garamond"));
    EXPECT_TRUE(main.active_session()->dirty());
    const int index = picker.findData(QStringLiteral("Lora"));
    // The catalogue depends on the fonts at hand, so the rest of the test is skipped where this
    // one is not listed.
    if (index < 0) GTEST_SKIP() << "Lora is not in the catalogue";
    type(*main.active_session(), QStringLiteral("Words"));
    main.editor()->commands().select_all();
    workspace::choose_font(main, QStringLiteral("Lora"));
    // With text selected, the choice formats that text and leaves the project default alone.
    EXPECT_EQ(json_text(main.project().settings, "font"), QStringLiteral("EB Garamond"));
    EXPECT_EQ(json_text(main.editor()->core().formatting().state()["font"]), QStringLiteral("Lora"));
}

TEST_F(Rows, ChevronsFollowTheirCombosAndOutliveThem) {
    shell::MainWindow& main = window();
    CommandRows& r = rows(main);
    ASSERT_FALSE(r.dropdown_chevrons.empty());
    main.show();
    auto* combo = new QComboBox(r.toolbar);
    combo->setGeometry(10, 4, 80, 30);
    combo->show();
    auto* chevron = new workspace::ComboChevronOverlay(combo, r.toolbar);
    // For the combo at (10, 4), 80 wide and 30 high, x is 10 + 80 - 7 - 3 = 80 and y is 4 + (30 -
    // 12) / 2 = 13. The max keeps the arrow from rising above a combo lower than 12 pixels.
    const auto expected = [combo] {
        return QPoint(combo->x() + combo->width() - 7 - 3, combo->y() + std::max(0, (combo->height() - 12) / 2));
    };
    EXPECT_EQ(chevron->pos(), expected());
    // The chevron lies on top of the combo, so mouse events have to pass through it or a click on
    // the arrow would not open the list.
    EXPECT_TRUE(chevron->testAttribute(Qt::WA_TransparentForMouseEvents));
    // place is not called here: the chevron must notice the move by itself and go from x 80 to x
    // 90.
    combo->move(20, 4);
    EXPECT_EQ(chevron->pos(), expected());
    // The chevron is a child of the tool bar and not of the combo, so it lives on after this and
    // has to cope with a combo that is gone.
    delete combo;
    chevron->place();  // nothing happens once the combo is gone
    delete chevron;
}

TEST_F(Rows, EveryRowControlCarriesItsName) {
    shell::MainWindow& main = window();
    CommandRows& r = rows(main);
    // The buttons of the tool bars' earlier entries go with the next turn of the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Only direct children are checked, because a combo or a tool button may hold inner widgets of
    // its own. The button Qt adds for entries that do not fit is left out by its object name.
    for (QToolBar* row : {r.file_toolbar, r.toolbar, r.styles_toolbar, r.image_toolbar})
        for (QWidget* control : row->findChildren<QWidget*>())
            if ((qobject_cast<QToolButton*>(control) || qobject_cast<QComboBox*>(control)) &&
                control->parent() == row && control->objectName() != QLatin1String("qt_toolbar_ext_button")) {
                EXPECT_FALSE(control->accessibleName().isEmpty())
                    << row->objectName().toStdString() << " " << control->metaObject()->className() << " "
                    << control->property("text").toString().toStdString();
            }
    const std::pair<const char*, const char*> names[] = {{"Bold", "B"}, {"Italic", "I"}, {"Underline", "U"},
                                                         {"Show Formatting Marks", "¶"}};
    for (const auto& [name, text] : names) {
        QToolButton* button = button_named(r.toolbar, QString::fromUtf8(name));
        ASSERT_NE(button, nullptr) << name;
        EXPECT_EQ(button->text(), QString::fromUtf8(text));
    }
    EXPECT_EQ(button_named(r.toolbar, QStringLiteral("Bold"))->toolTip(), QStringLiteral("Bold · Ctrl+B"));
    EXPECT_EQ(button_named(r.image_toolbar, QStringLiteral("Image layout Top/Bottom"))->width(), 92);
    EXPECT_EQ(button_named(r.image_toolbar, QStringLiteral("Align image center"))->toolTip(),
              QStringLiteral("Align image center (inline images)"));
}

TEST(Backdrop, PaintsDarkAndLight) {
    for (const bool dark : {true, false}) {
        // The path leads to no file, so the panel has to paint its plain fill, and the pixel
        // checked below does not depend on any artwork.
        workspace::ToolbarBackdrop panel(QStringLiteral("/nonexistent/toolbar_etched.png"));
        QPalette palette = panel.palette();
        // Whether the panel is dark is decided from the window colour of its palette, so each
        // round sets that colour and no application theme is needed.
        palette.setColor(QPalette::Window, dark ? QColor(30, 30, 30) : QColor(240, 240, 240));
        panel.setPalette(palette);
        panel.resize(200, 80);
        EXPECT_EQ(panel.dark(), dark);
        EXPECT_FALSE(panel.has_artwork());
        const QImage image = panel.grab().toImage();
        const QColor top = image.pixelColor(100, 2);
        // The fill under the veil: #241f1c in the dark and #f4f1ed in the light, both nearly opaque.
        EXPECT_EQ(top.lightness() < 80, dark);
    }
    // The shipped artwork loads and stays small.
    const QString artwork = asset_path(QStringLiteral("toolbar_etched.png"));
    EXPECT_TRUE(workspace::ToolbarBackdrop(artwork).has_artwork());
    // The limit is 307200 bytes. A file that did not exist would have size 0 and pass this line,
    // which is why the artwork is loaded first.
    EXPECT_LT(QFileInfo(artwork).size(), 300 * 1024);
}

}  // namespace
}  // namespace evrelle::testing

namespace evrelle::testing {
namespace {

// The darkest grey of a widget drawn on its own over white: its text, for these buttons.
int darkest(QWidget* widget) {
    QImage image(widget->size(), QImage::Format_ARGB32);
    // A new QImage has undefined pixels, and any part the widget does not paint itself keeps this
    // white.
    image.fill(Qt::white);
    widget->render(&image);
    // Starts at the lightest grey, so a widget that draws nothing dark gives 255.
    int result = 255;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) result = std::min(result, qGray(image.pixel(x, y)));
    return result;
}

// A button's own style sheet must not paint it the same whether it can be used or not: an
// enabled one is drawn with dark text, a disabled one with clearly lighter text.
TEST_F(Rows, EnabledAndDisabledButtonsLookDifferent) {
    shell::MainWindow& main = window();
    CommandRows& r = rows(main);
    r.set_toolbar_mode(QStringLiteral("styles"));
    r.sync_styles_workspace();
    QDialog popup(&main);
    // The popup's style sheet picks its rules by object name, so the names given to the two
    // buttons below decide how they are drawn.
    workspace::_style_evrelle_popup(&popup, QStringLiteral("Manage Styles"));
    auto* secondary = new QPushButton(QStringLiteral("Rename"), &popup);
    secondary->setObjectName(QStringLiteral("popupSecondary"));
    auto* text_button = new QPushButton(QStringLiteral("Reset"), &popup);
    text_button->setObjectName(QStringLiteral("popupTextButton"));
    // The notes panel's own sheet, as the panel sets it around "Import Editor Notes…".
    QWidget notes_panel;
    // A style sheet set on a parent also applies to its children, so the button only has to be
    // created inside the panel to get this look.
    notes_panel.setStyleSheet(workspace::NOTES_PANEL_STYLE);
    auto* import = new QPushButton(QStringLiteral("Import Editor Notes…"), &notes_panel);
    // The last of the ten tiles is an empty one, as the built-in styles fill only the first six.
    // None of these widgets has to be shown, since render also draws hidden ones.
    const std::pair<const char*, QWidget*> cases[] = {
        {"empty style tile", r.style_gallery_buttons.back()},
        {"Manage Styles button", secondary},
        {"popup text button", text_button},
        {"Import Editor Notes", import},
    };
    for (const auto& [name, button] : cases) {
        ASSERT_NE(button, nullptr) << name;
        // The same button is drawn in both states, so its label, font and size are equal and the
        // difference in grey comes from the state alone.
        button->setEnabled(true);
        const int enabled = darkest(button);
        button->setEnabled(false);
        const int disabled = darkest(button);
        EXPECT_LT(enabled, 110) << name << ": an enabled button reads as usable";
        // Both limits work together: an enabled button whose darkest grey is 60 needs a disabled
        // one above 100. The gap is needed because two nearly equal greys could otherwise both
        // pass as dark text.
        EXPECT_GT(disabled - enabled, 40) << name;
    }
}

}  // namespace
}  // namespace evrelle::testing
