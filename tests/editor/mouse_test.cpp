// Mouse and touch: clicks, shift-clicks, double and third clicks, drags with edge autoscroll.
#include "editor/core/editing_core.h"
#include "editor_fixture.h"
#include "layout/book_layout.h"

#include <QMouseEvent>
#include <QPointingDevice>
#include <QTextTable>

namespace evrelle::editor::testing {
namespace {

// Sends mouse events to the editor's viewport and touch phases straight to touch_input, then
// checks the caret, the selection and the scroll bars. Points on a page come from on_page and are
// relative to the viewport, so they hold only for the scroll position at which they were computed;
// a test that sets the scroll bar first takes its points afterwards. The helpers press, move and
// release make up one drag, which lasts until a release, a move without the left button or a loss
// of focus.
class MouseTest : public EditorTest {
protected:
    void press(const QPointF& point, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::mousePress(viewport(), Qt::LeftButton, modifiers, point.toPoint());
    }
    void release(const QPointF& point) { QTest::mouseRelease(viewport(), Qt::LeftButton, Qt::NoModifier, point.toPoint()); }
    // Built by hand so that the caller decides which buttons count as held. The point keeps its
    // fraction, while press and release round to whole pixels.
    void move(const QPointF& point, Qt::MouseButtons buttons) {
        QMouseEvent event(QEvent::MouseMove, point, viewport()->mapToGlobal(point), Qt::NoButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(viewport(), &event);
    }
    QPointF on_page(int page, double x, double y) { return editor->page_origin(page) + QPointF(x, y); }
};

TEST_F(MouseTest, ClickPlacesTheCaretAndShiftClickExtendsAcrossAPageBoundary) {
    install(make_record(30));
    ASSERT_GE(editor->core().page_layout().pages(), 2);
    // page_origin is relative to the viewport, so adding the scroll value gives the place in the
    // whole view. Page 1 then starts about 500 pixels down. At full zoom, with 28 pixels between
    // pages, the first point lies near 500 - 28 - 150 = 322 and the second at 660.
    editor->verticalScrollBar()->setValue(int(editor->page_origin(1).y()) + editor->verticalScrollBar()->value() - 500);
    const QPointF first = on_page(0, 200, editor->core().page_layout().height() - 150);
    const QPointF second = on_page(1, 300, 160);
    ASSERT_TRUE(editor->page_at(first) && editor->page_at(second));

    press(first);
    release(first);
    EXPECT_EQ(editor->core().cursor().position(), editor->hit(first));
    EXPECT_TRUE(editor->hasFocus());
    EXPECT_FALSE(editor->dragging());

    // Shift keeps the anchor of the first click and moves only the position. The release carries
    // no modifier: the press decides.
    press(second, Qt::ShiftModifier);
    release(second);
    EXPECT_EQ(editor->core().cursor().anchor(), editor->hit(first));
    EXPECT_EQ(editor->core().cursor().position(), editor->hit(second));
    // Shows that the two hits are different places in the text, in page order.
    EXPECT_LT(editor->core().cursor().anchor(), editor->core().cursor().position());
}

TEST_F(MouseTest, DoubleClickSelectsAWordAndTheThirdClickCollapsesIt) {
    install(make_record(3));
    const QPointF point = on_page(0, 140, 110);
    QTest::mouseDClick(viewport(), Qt::LeftButton, Qt::NoModifier, point.toPoint());
    ASSERT_TRUE(editor->core().cursor().hasSelection());
    EXPECT_TRUE(editor->core().cursor().selectedText().startsWith("word"));
    // The space after the word must stay out of the selection.
    EXPECT_FALSE(editor->core().cursor().selectedText().contains(' '));
    press(point);
    release(point);
    EXPECT_FALSE(editor->core().cursor().hasSelection());
}

TEST_F(MouseTest, DoubleClickInATableSelectsTheWholeTable) {
    install(make_record(2, 3));
    QTextCursor cursor(editor->core().document());
    cursor.movePosition(QTextCursor::End);
    QTextTable* table = cursor.insertTable(2, 2);
    table->cellAt(0, 0).firstCursorPosition().insertText(QStringLiteral("cell"));
    // The table went in through a separate cursor, so the pages are cut again before the caret's
    // place is asked for.
    editor->core().repaginate();
    editor->core().cursor().setPosition(table->cellAt(0, 0).firstPosition());
    // Three pixels to the right moves the click off the caret and into the cell's text.
    const QPointF point = editor->caret_rect().center() + QPointF(3, 0);
    QTest::mouseDClick(viewport(), Qt::LeftButton, Qt::NoModifier, point.toPoint());
    // On plain text a double click would take just the word "cell"; here both ends must be those
    // of the table.
    EXPECT_EQ(editor->core().cursor().selectionStart(), table->firstPosition());
    EXPECT_EQ(editor->core().cursor().selectionEnd(), table->lastPosition());
}

TEST_F(MouseTest, DraggingPastTheEdgesSelectsToTheDocumentEnds) {
    install(make_record(30));
    QScrollBar* bar = editor->verticalScrollBar();
    const QPointF start = on_page(0, 200, 300);
    press(start);
    ASSERT_TRUE(editor->dragging());
    move(QPointF(start.x(), -20), Qt::LeftButton);  // view at its top: the start of the document
    EXPECT_EQ(editor->core().cursor().position(), 0);
    EXPECT_EQ(bar->value(), 0);

    // The same drag goes on. With the bar at its maximum nothing is left to scroll, so a move
    // below the view reaches the document's end.
    bar->setValue(bar->maximum());
    move(QPointF(start.x(), viewport()->height() + 20), Qt::LeftButton);
    // characterCount includes the final paragraph separator, so the last caret position is one
    // less.
    EXPECT_EQ(editor->core().cursor().position(), editor->core().document()->characterCount() - 1);
    release(QPointF(start.x(), viewport()->height() + 20));
    EXPECT_FALSE(editor->dragging());
}

TEST_F(MouseTest, EdgeAutoscrollSpeedsUpToItsLimit) {
    install(make_record(30));
    QScrollBar* bar = editor->verticalScrollBar();
    // Leaves room above for several ticks of upward scrolling.
    bar->setValue(2000);
    ASSERT_GE(viewport()->height(), 138);  // the band is 46 pixels
    // Only x is used from this point; the press itself is 300 pixels down the view.
    const QPointF start = on_page(editor->visible_pages().first, 200, 300);
    press(QPointF(start.x(), 300));
    // 10 pixels above the top edge: 12 + 2 × 56 = 124, limited to 120 a tick.
    move(QPointF(start.x(), -10), Qt::LeftButton);
    const int before = bar->value();
    ASSERT_TRUE(wait_until([&] { return bar->value() != before; }, 500));
    // A loaded machine may run two ticks before the wait looks: whole ticks are what count.
    EXPECT_EQ((before - bar->value()) % 120, 0);
    // At the band's inner edge the speed is 12.
    move(QPointF(start.x(), 46 - 0.0001), Qt::LeftButton);
    // The pointer is 0.0001 inside the band, so 12 + 2 × 0.0001 gives steps of 12. Reading the bar
    // after the move keeps the earlier, faster steps out of the difference.
    const int slow = bar->value();
    ASSERT_TRUE(wait_until([&] { return bar->value() != slow; }, 500));
    // The wait ends on a change in either direction; this one must be upward.
    EXPECT_GT(slow - bar->value(), 0);
    EXPECT_EQ((slow - bar->value()) % 12, 0);
    EXPECT_TRUE(editor->core().cursor().hasSelection());

    // A move without the left button (its release was lost) ends the drag and its autoscroll.
    move(QPointF(start.x(), 20), Qt::NoButton);
    EXPECT_FALSE(editor->dragging());
    const int stopped = bar->value();
    QTest::qWait(100);
    EXPECT_EQ(bar->value(), stopped);
}

TEST_F(MouseTest, LosingFocusEndsADrag) {
    install(make_record(3));
    press(on_page(0, 200, 200));
    ASSERT_TRUE(editor->dragging());
    QWidget other;
    other.show();
    other.activateWindow();
    other.setFocus();
    // Sent directly, so the result does not depend on whether the platform really activates the
    // other window.
    QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(editor.get(), &out);
    EXPECT_FALSE(editor->dragging());
}

TEST_F(MouseTest, TouchOnPaperSelectsAndOnTheWorkspaceOnlyScrollsVertically) {
    install(make_record(30));
    QScrollBar* bar = editor->verticalScrollBar();
    const QPointF paper = on_page(0, 200, 300);
    editor->touch_input(PagedEditor::TouchPhase::begin, paper, 0);
    editor->touch_input(PagedEditor::TouchPhase::update, paper + QPointF(60, 80), 50);
    editor->touch_input(PagedEditor::TouchPhase::end, paper + QPointF(60, 80), 100);
    // The finger on paper must not scroll, which also keeps the paper points valid for the hits
    // below.
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(editor->core().cursor().anchor(), editor->hit(paper));
    EXPECT_EQ(editor->core().cursor().position(), editor->hit(paper + QPointF(60, 80)));
    const int selected_to = editor->core().cursor().position();

    // Unscrolled pages start at least 24 pixels from the left edge, so x = 5 lies beside them.
    const QPointF workspace(5, 400);
    ASSERT_FALSE(editor->page_at(workspace));
    const int horizontal = editor->horizontalScrollBar()->value();
    editor->touch_input(PagedEditor::TouchPhase::begin, workspace, 1000);
    // The swipe goes three times as far sideways as up, yet only the vertical bar may follow.
    editor->touch_input(PagedEditor::TouchPhase::update, workspace + QPointF(300, -100), 1030);
    editor->touch_input(PagedEditor::TouchPhase::update, workspace + QPointF(600, -200), 1060);
    editor->touch_input(PagedEditor::TouchPhase::end, workspace + QPointF(600, -200), 1090);
    // Lets any scrolling that continues after the finger lifts show itself before the bars are
    // read.
    QTest::qWait(300);
    EXPECT_EQ(editor->horizontalScrollBar()->value(), horizontal);
    EXPECT_GT(bar->value(), 0) << "a swipe on the workspace scrolls vertically";
    // The selection made on paper keeps its end through the swipe.
    EXPECT_EQ(editor->core().cursor().position(), selected_to);
}

}  // namespace
}  // namespace evrelle::editor::testing
