// Resizing table columns with the mouse: the grab zone on screen, the pointer shapes, a drag and
// its undo, read-only editors, and drags whose release never arrives.
#include "editor/core/editing_core.h"
#include "editor_fixture.h"

#include "editor/core/typing_commands.h"
#include "layout/book_layout.h"
#include "model/mapping/tables.h"

#include <QMouseEvent>
#include <QTextTable>
#include <numeric>

namespace evrelle::editor::testing {
namespace {

// Plays mouse input against the column dividers of a table and reads back the width constraints of
// its format. Each test starts with a fresh table of three equal columns that has no constraints,
// so an empty widths() means never resized or fully undone. divider() turns a column edge into a
// viewport point, and press, move and release send events there. A press near a divider starts a
// resize, moves with the button held change the widths, and a release or any sign that the release
// was lost ends it.
class TableResizeTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        install(evrelle::testing::table_record({{"rows", 2}, {"columns", 3}}));
        // table() takes the first table without checking, so the set-up makes sure there is
        // exactly one.
        ASSERT_EQ(model::tables(*editor->core().document()).size(), 1u);
    }
    QTextTable& table() const { return *model::tables(*editor->core().document()).front(); }
    std::vector<double> widths() const {
        std::vector<double> found;
        // The raw values are percentages of the table width once a drag has set them.
        for (const QTextLength& length : table().format().columnWidthConstraints()) found.push_back(length.rawValue());
        return found;
    }
    bool resizing() const { return editor->core().table_columns().resizing(); }

    // The viewport point `dx` screen pixels right of the right edge of column `column` (equal
    // columns), halfway down the first row.
    QPointF divider(int column, double dx = 0) const {
        const QRectF frame = table_frame_rect(editor->core().page_layout().geometry(), table(), 600);
        // The right edge of column c lies at (c + 1) / 3 of the frame: a third for column 0, the
        // table's own right edge for column 2. This keeps giving the original place after a drag
        // has moved the divider.
        const QPointF body(frame.left() + frame.width() * (column + 1) / 3,
                           editor->core().page_layout().geometry().blockBoundingRect(table().cellAt(0, 0).firstCursorPosition().block()).center().y());
        const layout::PagePoint at = editor->core().page_layout().body_to_page(body);
        // dx is added after the zoom is applied, so it stays a distance in screen pixels at every
        // zoom.
        return editor->page_origin(at.page) + at.point * editor->zoom() + QPointF(dx, 0);
    }

    // The point is rounded to whole pixels here and in release(), so distances can be off by a
    // fraction of a pixel.
    void press(const QPointF& point) { QTest::mousePress(viewport(), Qt::LeftButton, Qt::NoModifier, point.toPoint()); }
    void release(const QPointF& point) { QTest::mouseRelease(viewport(), Qt::LeftButton, Qt::NoModifier, point.toPoint()); }
    // The held buttons are a parameter, so a test can send a move with none held, as happens when
    // a release was lost.
    void move(const QPointF& point, Qt::MouseButtons buttons) {
        QMouseEvent event(QEvent::MouseMove, point, viewport()->mapToGlobal(point), Qt::NoButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &event);
    }
    Qt::CursorShape pointer() const { return viewport()->cursor().shape(); }
};

TEST_F(TableResizeTest, PressGrabsWithinTenScreenPixelsAtZoomOneAndTwo) {
    for (double zoom : {100.0, 200.0}) {
        editor->set_zoom(zoom);
        // 8 and 12 lie clearly on either side of the limit of ten, so rounding to whole pixels
        // cannot change the outcome. Both signs are tried because the zone reaches to both sides
        // of the divider.
        for (const auto& [dx, grabbed] : {std::pair{-8.0, true}, {8.0, true}, {-12.0, false}, {12.0, false}}) {
            SCOPED_TRACE(::testing::Message() << "zoom " << zoom << ", " << dx << " px");
            const QPointF point = divider(0, dx);
            // Confirms that the point lies on a page, since zooming and resizing of the page could
            // move it off and make the press meaningless.
            ASSERT_TRUE(editor->page_at(point));
            press(point);
            EXPECT_EQ(resizing(), grabbed);
            // The two outcomes exclude each other: a press either grabs the divider or starts a
            // text selection.
            EXPECT_NE(editor->dragging(), grabbed) << "a press that grabs starts no selection";
            release(point);
            EXPECT_FALSE(resizing());
        }
    }
}

TEST_F(TableResizeTest, PointerShowsWhereADividerCanBeGrabbed) {
    move(divider(1, 3), Qt::NoButton);
    EXPECT_EQ(pointer(), Qt::SizeHorCursor);
    move(divider(1, 40), Qt::NoButton);
    EXPECT_EQ(pointer(), Qt::IBeamCursor);
    move(divider(2, -3), Qt::NoButton);  // the right edge
    EXPECT_EQ(pointer(), Qt::SizeHorCursor);

    press(divider(1));
    EXPECT_EQ(pointer(), Qt::SizeHorCursor);
    release(divider(1));
    // The release puts the text pointer back at once, although the mouse still stands over the
    // divider; the next move decides anew.
    EXPECT_EQ(pointer(), Qt::IBeamCursor);

    editor->core().set_read_only(true);
    move(divider(1), Qt::NoButton);
    EXPECT_EQ(pointer(), Qt::IBeamCursor);
    press(divider(1));
    EXPECT_FALSE(resizing());
    // In a read-only editor the whole gesture is played, not just the press, to show that a later
    // move cannot start a resize either.
    move(divider(1, -100), Qt::LeftButton);
    release(divider(1, -100));
    EXPECT_TRUE(widths().empty());
}

TEST_F(TableResizeTest, DragChangesTwoColumnsAndCtrlZRestoresThem) {
    press(divider(0));
    move(divider(0, -50), Qt::LeftButton);
    // Moves count from the place of the press and do not add up: after -50 and -100 the divider
    // has moved by 100, not 150.
    move(divider(0, -100), Qt::LeftButton);
    release(divider(0, -100));
    ASSERT_EQ(widths().size(), 3u);
    // A hundred pixels are half of one column here. Column 0 goes from 33.33 to 16.67 percent, its
    // right neighbour takes the difference and gets 50, and the third keeps 33.33.
    EXPECT_NEAR(widths()[0], 100.0 / 6, 0.01);
    EXPECT_NEAR(widths()[1], 50, 0.01);
    EXPECT_NEAR(widths()[2], 100.0 / 3, 0.01);
    EXPECT_EQ(table().format().width(), QTextLength(QTextLength::PercentageLength, 100));

    editor->setFocus();
    // One undo takes back both moves, so the whole drag is a single step, and the constraints are
    // gone again rather than set to equal thirds.
    QTest::keyClick(editor.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(widths().empty());
}

TEST_F(TableResizeTest, DragEndsWhenItsReleaseNeverArrives) {
    // Four ways to lose a release: a move with no button held, the window losing activation, the
    // editor being hidden, and a new press away from any divider.
    const std::function<void()> losses[] = {
        [&] { move(divider(0, -30), Qt::NoButton); },
        [&] {
            QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
            QApplication::sendEvent(editor.get(), &out);
        },
        [&] { editor->hide(); },
        [&] { press(divider(2, 200)); },
    };
    int index = 0;
    for (const auto& lose : losses) {
        SCOPED_TRACE(index++);
        // One of the cases hides the editor, so each round shows it again and waits until it can
        // take events.
        editor->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
        press(divider(0));
        ASSERT_TRUE(resizing());
        move(divider(0, -20), Qt::LeftButton);
        // The widths reached so far. Losing the release keeps them; it does not roll the drag
        // back.
        const std::vector<double> dragged = widths();
        lose();
        EXPECT_FALSE(resizing());
        // Later moves resize nothing, and typing is an undo step of its own.
        move(divider(0, -60), Qt::LeftButton);
        EXPECT_EQ(widths(), dragged);
        // The first undo removes only the typed letter and the second the drag, which shows that
        // the drag's undo step was closed when the release was lost.
        editor->core().typing().insert_typing_text(QStringLiteral("x"));
        editor->commands().undo();
        EXPECT_EQ(widths(), dragged);
        editor->commands().undo();
        EXPECT_TRUE(widths().empty());
        // Balances the press for the test's mouse state, so the next round starts with no button
        // down.
        release(divider(0, -60));
    }
}

}  // namespace
}  // namespace evrelle::editor::testing
