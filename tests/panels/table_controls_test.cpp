// The table commands around the editor: the Insert Table dialog, the menu and its enabling, the
// Cell Shading chooser, the Table Properties dialog with its weights check, the click hit test
// and the floating Table tools button.
#include "layout/book_layout.h"
#include "panel_editor_fixture.h"

#include "editor/core/editing_core.h"
#include "editor/core/table_edits.h"
#include "model/mapping/tables.h"
#include "panels/table_controls.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTextTable>

namespace evrelle::panels::testing {
namespace {

// Works on a second set of controls beside the one the panels give the editor, so that its dialogs
// are answered by the script here. The tests place the caret in a table, call the controls
// directly and then read the document; only the Tab test goes through the editor's own set.
class TableControlsTest : public PanelsTest {
protected:
    void SetUp() override {
        // The base has to run first, since it creates the editor that the controls are built on.
        PanelsTest::SetUp();
        // The editor's own controls, answered by a script.
        controls = new TableControls(*editor, &prompts);
        owned.reset(controls);
    }
    // Opens a table of two rows and three columns unless told otherwise, with the caret in its
    // first cell, because the menu, the shading and the tools button all depend on where the caret
    // is.
    void open_table(const Json& spec = {{"rows", 2}, {"columns", 3}}) {
        open(table_record(spec));
        caret_in(0, 0);
    }
    // Looks the table up again on each call, so no reference is kept across an edit or an undo.
    // The document must hold at least one table.
    QTextTable& table() const { return *model::tables(*editor->core().document()).front(); }
    void caret_in(int row, int column) const {
        editor->core().set_cursor(table().cellAt(row, column).firstCursorPosition());
        // Announces the move after the cursor has been set. The tools button test relies on this
        // to see the button appear without calling update_tools.
        editor->core().cursor_updated();
    }
    // Turns a menu into plain text that can be compared at once: a separator becomes a dash, and a
    // disabled entry gets "|d" at its end, as in "Merge Cells|d".
    QStringList entries(QMenu& menu) const {
        QStringList found;
        for (QAction* action : menu.actions())
            found << (action->isSeparator() ? QStringLiteral("—") : action->text() + (action->isEnabled() ? "" : "|d"));
        return found;
    }

    // Declared before the owning pointer, so it is destroyed after the controls that hold its
    // address.
    ScriptedPrompts prompts;
    TableControls* controls = nullptr;
    std::unique_ptr<TableControls> owned;
};

TEST_F(TableControlsTest, InsertDialogAsksRowsAndColumnsAndInsertsAtTheCaret) {
    open(make_record(2, 10));
    QStringList seen;
    prompts.dialog = [&](QDialog& dialog) {
        seen << dialog.windowTitle();
        // The boxes are told apart by order alone: rows first, then columns.
        const QList<QSpinBox*> boxes = dialog.findChildren<QSpinBox*>();
        EXPECT_EQ(boxes.size(), 2);
        EXPECT_EQ(boxes[0]->value(), 4);
        EXPECT_EQ(boxes[0]->maximum(), 100);
        EXPECT_EQ(boxes[1]->value(), 3);
        EXPECT_EQ(boxes[1]->maximum(), 20);
        seen << dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->text();
        // Changes just the columns, so the result of four rows by two columns shows that one
        // number was read from the box and the other kept its default.
        boxes[1]->setValue(2);
        return int(QDialog::Accepted);
    };
    controls->insert_dialog();
    EXPECT_EQ(seen, (QStringList{"Insert Table", "Insert Table"}));
    ASSERT_EQ(model::tables(*editor->core().document()).size(), 1u);
    EXPECT_EQ(table().rows(), 4);
    EXPECT_EQ(table().columns(), 2);
    // Inside a table, or read-only, the dialog does not open.
    seen.clear();
    // The caret now stands in the new table. The step would add to the list if the dialog opened,
    // so an empty list proves that it did not.
    controls->insert_dialog();
    editor->core().set_read_only(true);
    controls->insert_dialog();
    EXPECT_TRUE(seen.isEmpty());
}

TEST_F(TableControlsTest, MenuIsEnabledOnlyInATableOfAnEditablePane) {
    open_table();
    QMenu menu;
    controls->menu(menu);
    EXPECT_TRUE(menu.isEnabled());
    // Merge and Split are disabled because the caret is in one ordinary cell, with no selection of
    // several cells and no merged cell to split.
    EXPECT_EQ(entries(menu),
              (QStringList{"Select Table", "—", "Insert Row Above", "Insert Row Below", "Insert Column Left",
                           "Insert Column Right", "Delete Row", "Delete Column", "Delete Table", "Merge Cells|d",
                           "Split Cells|d", "—", "Cell Shading…", "Clear Cell Shading", "Table Properties…"}));
    // Each pass breaks one condition: first the pane is read-only with the caret in the table,
    // then it is editable with the caret outside.
    for (const bool read_only : {true, false}) {
        editor->core().set_read_only(read_only);
        // A fresh cursor stands at position 0, which lies before the table.
        if (!read_only) editor->core().set_cursor(QTextCursor(editor->core().document()));
        QMenu other;
        controls->menu(other);
        EXPECT_FALSE(other.isEnabled()) << read_only;
    }
}

TEST_F(TableControlsTest, CellShadingStartsAtPaleBlueAndAppliesTheLowerCaseName) {
    open_table();
    // One colour is queued for two calls. The second finds none and counts as cancelled, so the
    // shading from the first must remain.
    prompts.colors.push_back(QColor(0xAB, 0xCD, 0xEF));
    controls->shade_dialog();
    EXPECT_EQ(prompts.color_titles, QStringList{"Cell Shading"});
    EXPECT_EQ(prompts.color_starts.front(), QColor(QStringLiteral("#e8eef4")));
    EXPECT_EQ(table().cellAt(0, 0).format().background().color().name(), "#abcdef");
    controls->shade_dialog();  // cancelled
    EXPECT_EQ(table().cellAt(0, 0).format().background().color().name(), "#abcdef");
}

TEST_F(TableControlsTest, PropertiesRefuseBadWeightsWithOneWarningAndApplyGoodOnes) {
    open_table({{"rows", 2}, {"columns", 3}, {"widths", {{2, 20}, {2, 30}, {2, 50}}}});
    int opened = 0;
    prompts.dialog = [&](QDialog& dialog) {
        // Counts openings, because a refused entry must keep the same dialog open instead of
        // closing it and asking again.
        ++opened;
        EXPECT_EQ(dialog.windowTitle(), "Table Properties");
        QLineEdit& weights = *dialog.findChild<QLineEdit*>();
        EXPECT_EQ(weights.text(), "20.000, 30.000, 50.000");
        // In order: too few numbers, a zero, a negative, not a number, infinity, a weight over the
        // limit and plain text. The third, fourth and fifth are worth keeping, as a number parser
        // may take them.
        for (const char* bad : {"1, 2", "0, 1, 1", "-3, 1, 1", "nan, 1, 1", "inf, 1, 1", "100001, 1, 1", "x, 1, 1"}) {
            weights.setText(QString::fromLatin1(bad));
            // Accepts as the OK button would. The check has to hold the dialog back, so its result
            // must not become Accepted.
            dialog.accept();
            EXPECT_FALSE(dialog.result() == QDialog::Accepted) << bad;
        }
        // The weights add up to 4 and are stored as shares of 100, which gives 25, 25 and 50.
        weights.setText(QStringLiteral("1, 1, 2"));
        dialog.accept();
        return dialog.result();
    };
    controls->properties();
    EXPECT_EQ(opened, 1);
    // Seven bad entries give seven warnings, one each, and the good entry adds none.
    ASSERT_EQ(prompts.shown.size(), 7u);
    EXPECT_EQ(prompts.shown.front().title, "Column widths");
    EXPECT_EQ(prompts.shown.front().text, "Enter one positive number for each column, separated by commas.");
    const QList<QTextLength> widths = table().format().columnWidthConstraints();
    ASSERT_EQ(widths.size(), 3);
    EXPECT_DOUBLE_EQ(widths[2].rawValue(), 50);
    EXPECT_DOUBLE_EQ(widths[0].rawValue(), 25);
}

TEST_F(TableControlsTest, ClicksNearATableFindItsNearestCellButNotFromThePageMargin) {
    open_table();
    const layout::Geometry& geometry = editor->core().page_layout().geometry();
    const QRectF frame = geometry.frameBoundingRect(&table());
    // Takes a point from the layout's body coordinates to the viewport: first to its page, then
    // scaled by the zoom and moved by that page's origin. The hit test expects viewport pixels.
    const auto viewport_of = [&](const QPointF& body) {
        const layout::PagePoint at = editor->core().page_layout().body_to_page(body);
        return (editor->page_origin(at.page) + at.point * editor->zoom()).toPoint();
    };
    // Just right of the table's border, level with the second row.
    const QPointF beside(frame.right() + 3, geometry.blockBoundingRect(table().cellAt(1, 2).firstCursorPosition().block()).center().y());
    // Three units beyond the border still count as the nearest cell, the last column of the second
    // row, while twelve units at the same height find nothing.
    const std::optional<QTextCursor> found = controls->cursor_at(viewport_of(beside));
    ASSERT_TRUE(found);
    EXPECT_EQ(table().cellAt(*found).row(), 1);
    EXPECT_EQ(table().cellAt(*found).column(), 2);
    EXPECT_FALSE(controls->cursor_at(viewport_of(QPointF(frame.right() + 12, beside.y()))));
    // The page's top margin clamps to the body's top: no answer there.
    const QPointF margin = editor->page_origin(0) + QPointF(300, 20);
    EXPECT_FALSE(controls->cursor_at(margin.toPoint()));
}

TEST_F(TableControlsTest, ToolsButtonStandsLeftOfTheTableAndHidesOutsideIt) {
    open_table();
    controls->update_tools();
    QToolButton& button = *controls->tools_button();
    EXPECT_EQ(button.text(), "Table tools");
    EXPECT_EQ(button.accessibleName(), "Table tools");
    EXPECT_EQ(button.popupMode(), QToolButton::InstantPopup);
    ASSERT_TRUE(button.isVisible());
    // The button keeps four pixels clear of both edges of the viewport, however the table lies.
    EXPECT_GE(button.x(), 4);
    EXPECT_LE(button.x() + button.width(), editor->viewport()->width() - 4);
    // Leaving the table must hide the button through the cursor update alone, with no call to
    // update_tools.
    editor->core().set_cursor(QTextCursor(editor->core().document()));
    editor->core().cursor_updated();
    EXPECT_FALSE(button.isVisible());
    caret_in(1, 1);
    EXPECT_TRUE(button.isVisible());
    editor->core().set_read_only(true);
    controls->update_tools();
    EXPECT_FALSE(button.isVisible());
    // Made editable again before scrolling, so that the last check can fail only because of the
    // table's position.
    editor->core().set_read_only(false);
    editor->verticalScrollBar()->setValue(editor->verticalScrollBar()->maximum());
    controls->update_tools();
    EXPECT_FALSE(button.isVisible()) << "the table is out of view";
}

TEST_F(TableControlsTest, TabAndShiftTabMoveThroughTheEditorsOwnControls) {
    open_table();
    ASSERT_TRUE(editor->tables());
    // These are the controls the panels installed, not the fixture's, so the key events below test
    // the real wiring.
    EXPECT_TRUE(dynamic_cast<TableControls*>(editor->tables()));
    // The last cell of the table: Tab has nowhere to go, so it adds a third row and moves to its
    // first cell.
    caret_in(1, 2);
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
    QApplication::sendEvent(editor.get(), &tab);
    EXPECT_EQ(table().rows(), 3);
    EXPECT_EQ(editor->core().cursor().position(), table().cellAt(2, 0).firstPosition());
    // The added row must go again with a single undo.
    editor->commands().undo();
    EXPECT_EQ(table().rows(), 2);
    caret_in(0, 0);
    // Qt reports Shift+Tab as a key of its own, Backtab, so a check for Tab with Shift would miss
    // it.
    QKeyEvent backtab(QEvent::KeyPress, Qt::Key_Backtab, Qt::ShiftModifier);
    QApplication::sendEvent(editor.get(), &backtab);
    EXPECT_FALSE(editor->core().cursor().currentTable());
    // From the first cell the caret leaves the table for the position directly before it.
    EXPECT_EQ(editor->core().cursor().position(), table().firstPosition() - 1);
    // Neither key may fall through to ordinary typing, which would leave a tab character in the
    // text.
    EXPECT_FALSE(editor->core().document()->toPlainText().contains(QLatin1Char('\t')));
}

}  // namespace
}  // namespace evrelle::panels::testing
