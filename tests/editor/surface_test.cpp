// Construction, installation and the editor's signals, the page grid, zoom and hit testing.
#include "editor/core/editing_core.h"
#include "editor_fixture.h"

#include "layout/book_layout.h"
#include "model/mapping/document_format.h"
#include "editor/core/search_commands.h"
#include "editor/core/special_text_commands.h"

#include <QLineEdit>
#include <cstdlib>
#include <QMainWindow>
#include <QSignalBlocker>
#include <QSignalSpy>
#include <QWheelEvent>
#include <cmath>

namespace evrelle::editor::testing {
namespace {

// Exercises a paged editor on screen: project installation, deferred repagination, the page grid,
// zoom, wheel events and the mapping from points to text positions. An edit only marks a reflow as
// pending, and it runs later from the event loop or at the next paint, so tests that need the
// final pagination wait for it or force a paint. page_origin() is measured in the viewport and so
// moves with the scroll bars; points built from it hold only until the next scroll, zoom or change
// of gap. Adding the scroll value turns such a point into a place in the whole scrollable area.
TEST_F(EditorTest, NewEditorShowsOneEmptyPageOfAFreshProject) {
    EXPECT_EQ(editor->core().page_layout().pages(), 1);
    EXPECT_TRUE(editor->core().document()->isEmpty());
    EXPECT_EQ(editor->objectName(), "manuscriptEditor");
    EXPECT_EQ(editor->accessibleName(), "Manuscript");
    EXPECT_DOUBLE_EQ(editor->zoom(), 1.0);
    EXPECT_EQ(editor->gap(), PagedEditor::GAP);
}

TEST_F(EditorTest, SetProjectScrollsToTheTopKeepsTheViewAndSignalsNothing) {
    // Gives the old project a zoom, a scroll offset and typed text, so that what set_project()
    // resets can be told from what it keeps.
    install(make_record(40));
    editor->set_zoom(150);
    editor->verticalScrollBar()->setValue(400);
    QTest::keyClicks(editor.get(), "abc");

    // The spy is created after the typing, so its count covers the installation alone.
    QSignalSpy changed(editor.get(), &PagedEditor::changed);
    editor->set_project(make_record(3));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(editor->core().cursor().position(), 0);
    EXPECT_EQ(editor->verticalScrollBar()->value(), 0);
    // The view survives the installation.
    EXPECT_DOUBLE_EQ(editor->zoom(), 1.5);
}

TEST_F(EditorTest, EditsAndRepaginationReachTheEditorsSignals) {
    install(make_record(3));
    QSignalSpy changed(editor.get(), &PagedEditor::changed);
    QSignalSpy position(editor.get(), &PagedEditor::positionChanged);
    QSignalSpy visible(editor.get(), &PagedEditor::visibleChanged);
    editor->setFocus();
    QTest::keyClicks(editor.get(), "x");
    // At least one, not exactly one: the test fixes that an edit is reported, not how often.
    EXPECT_GE(changed.count(), 1);
    EXPECT_TRUE(editor->core().reflow_pending());
    // Drops the signals of the keystroke itself; what is counted after the wait comes from the
    // repagination. The visible spy is not cleared, so its count covers both.
    position.clear();
    ASSERT_TRUE(wait_until([&] { return !editor->core().reflow_pending(); }));
    EXPECT_GE(position.count(), 1);
    EXPECT_GE(visible.count(), 1);
}

TEST_F(EditorTest, PaintBeforeTheReflowShowsTheNewPagination) {
    install(make_record(3));
    const int before = editor->core().page_layout().pages();
    // With the caret at the very end, a page break adds exactly one page, which the last check
    // relies on.
    editor->core().cursor().movePosition(QTextCursor::End);
    editor->core().special_text().insert_break(QStringLiteral("pageBreak"));
    ASSERT_TRUE(editor->core().reflow_pending());
    // repaint() paints at once without a return to the event loop, so a reflow waiting there
    // cannot run first. The paint itself has to bring the pagination up to date.
    viewport()->repaint();
    EXPECT_FALSE(editor->core().reflow_pending());
    EXPECT_EQ(editor->core().page_layout().pages(), before + 1);
}

TEST_F(EditorTest, CaretBeyondTheCountedPagesCanBeScrolledTo) {
    // Only the plain split maps a point below the last page to a page of its own.
    model::ProjectRecord record = make_record(3);
    record.settings["widowOrphanControl"] = false;
    install(record);
    const int before = editor->core().page_layout().pages();
    {
        // Changes the reflow does not hear about yet.
        const QSignalBlocker blocker(editor->core().document());
        // A cursor of the test's own adds the text behind the core's back. Sixty blocks are enough
        // to need further pages.
        QTextCursor cursor(editor->core().document());
        cursor.movePosition(QTextCursor::End);
        for (int i = 0; i < 60; ++i) cursor.insertBlock(), cursor.insertText(filler(i, 40));
        // Hands the core a caret in the last new block while the document's signals are still
        // blocked.
        editor->core().set_cursor(cursor);
    }
    // Runs after the blocker has left its scope. The page count has to include the caret's page as
    // soon as this returns, with no wait for a reflow.
    editor->core().cursor_updated();
    ASSERT_GT(editor->core().page_layout().pages(), before);
    // The last page's top within the whole scrollable area: its place in the viewport plus the
    // current scroll value.
    const int caret_top = int(editor->page_origin(editor->core().page_layout().pages() - 1).y()) +
                          editor->verticalScrollBar()->value();
    // The maximum plus the viewport height is the lowest point that can be scrolled into view, so
    // it must reach at least the top of the caret's page.
    EXPECT_GE(editor->verticalScrollBar()->maximum() + viewport()->height(), caret_top);
}

// ---- grid and zoom ----

TEST_F(EditorTest, PagesStandInAColumnAndInACentredGrid) {
    install(make_record(12));
    const int pages = editor->core().page_layout().pages();
    ASSERT_GE(pages, 3);
    const QSizeF size = editor->layout_size();
    // Pages are centred but keep at least 24 pixels at the side. A page of 800 in a viewport of
    // 1000 starts at 100; in a viewport of 820 centring would give 10, so it starts at 24.
    const double left = std::max(24.0, (viewport()->width() - size.width()) / 2);
    EXPECT_EQ(editor->page_columns(), 1);
    EXPECT_EQ(editor->page_origin(0), QPointF(left, 28));
    // 28 pixels stand above the first page and again between two pages, so page 1 starts one page
    // height and two gaps down.
    EXPECT_EQ(editor->page_origin(1), QPointF(left, 28 + size.height() + 28));

    editor->set_zoom(50);
    editor->set_multiple_pages(true);
    const int columns = editor->page_columns();
    // n columns need n page widths, n - 1 gaps of 28 and 48 for both sides, which gives this
    // division. With a viewport of 1000 and pages of 300, 980 / 328 rounds down to 2; three would
    // need 900 + 56 + 48 = 1004. There are never more columns than pages.
    EXPECT_EQ(columns, std::min(pages, int((viewport()->width() - 48 + 28) / (editor->layout_size().width() + 28))));
    const double grid = editor->grid_width();
    // The scroll value is added so that the check also holds if the grid is scrolled sideways. The
    // grid is centred as a whole by the same rule as a single page.
    EXPECT_NEAR(editor->page_origin(0).x() + editor->horizontalScrollBar()->value(),
                std::max(24.0, (viewport()->width() - grid) / 2), 1e-9);
}

TEST_F(EditorTest, APageWiderThanTheViewportKeepsWorkspaceOnBothSides) {
    install(make_record(3));
    editor->resize(500, 400);
    editor->set_zoom(200);
    // Lets the event loop run, so that work deferred by the resize and the zoom is done before the
    // geometry is read.
    QTest::qWait(10);
    EXPECT_EQ(editor->page_origin(0).x() + editor->horizontalScrollBar()->value(), 24);
    // The scroll range is the page width plus 24 pixels on either side, less what the viewport
    // shows. A page of 1000 in a viewport of 480 gives 568.
    EXPECT_EQ(editor->horizontalScrollBar()->maximum(),
              int(std::nearbyint(editor->layout_size().width() + 48 - viewport()->width())));
}

TEST_F(EditorTest, ZoomIsLimitedToHalfAndDouble) {
    // set_zoom() takes percent while zoom() returns a factor. 300 and 10 fall outside the range
    // and end at its limits; 125 lies inside and passes through as 1.25.
    for (const auto& [percent, zoom] : std::vector<std::pair<double, double>>{{300, 2.0}, {10, 0.5}, {125, 1.25}}) {
        editor->set_zoom(percent);
        EXPECT_DOUBLE_EQ(editor->zoom(), zoom) << percent;
    }
}

TEST_F(EditorTest, ControlWheelKeepsThePointUnderThePointer) {
    install(make_record(30));
    // Away from the top the scroll value can move both ways, so the limit at 0 does not get in the
    // way of keeping the point in place.
    editor->verticalScrollBar()->setValue(900);
    const auto check = [&](const QPointF& pointer) {
        // Remembers the page and the point on it under the pointer before the zoom. The point is
        // in unzoomed page units, so it can be mapped back with any later zoom.
        const std::optional<ZoomAnchor> before = editor->zoom_anchor_at(pointer);
        ASSERT_TRUE(before);
        // An angle delta of 120 is one notch of the wheel. Each notch here adds a tenth to the
        // zoom: 1.0 becomes 1.1, then 1.2.
        QWheelEvent wheel(pointer, viewport()->mapToGlobal(pointer), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport(), &wheel);
        QTest::qWait(5);  // the deferred pass
        // Projects the remembered point with the new origin and the new zoom. It may miss the
        // pointer by one pixel, since scroll bars hold whole numbers.
        const QPointF shown = editor->page_origin(before->page) + before->local * editor->zoom();
        EXPECT_NEAR(shown.x(), pointer.x(), 1.0);
        EXPECT_NEAR(shown.y(), pointer.y(), 1.0);
    };
    const QPointF on_page = editor->page_origin(editor->visible_pages().first) + QPointF(200, 300);
    check(on_page);
    EXPECT_DOUBLE_EQ(editor->zoom(), 1.1);
    // Over the gap between pages the nearest page's point stays put.
    const auto [first, last] = editor->visible_pages();
    // The range ends one past the last visible page, so a difference above 1 means that page first
    // + 1 is on screen too and the gap above it can be pointed at.
    ASSERT_GT(last - first, 1);
    // Ten pixels above the top of a page lies inside the gap, so no page is directly under the
    // pointer.
    check(QPointF(on_page.x(), editor->page_origin(first + 1).y() - 10));
    EXPECT_DOUBLE_EQ(editor->zoom(), 1.2);
}

TEST_F(EditorTest, ViewModesKeepTheCaretPageAtItsHeight) {
    install(make_record(30));
    // Takes the position from a point on page 2, which may lie below the visible part. Pages count
    // from 0, so this is the third one.
    const int caret = editor->hit(editor->page_origin(2) + QPointF(150, 200));
    editor->core().cursor().setPosition(caret);
    editor->core().cursor_updated();
    ASSERT_EQ(editor->active_page(), 2);
    // Read after cursor_updated(), so any scrolling done for the caret is already included.
    const double top = editor->page_origin(2).y();

    editor->set_writing_view(true);
    EXPECT_EQ(editor->gap(), PagedEditor::WRITING_GAP);
    // The gaps above page 2 have changed their size, so the page stays at its height only if the
    // scroll value makes up for the difference.
    EXPECT_NEAR(editor->page_origin(2).y(), top, 1.0);

    editor->set_writing_view(false);
    editor->set_multiple_pages(true);
    EXPECT_EQ(editor->gap(), PagedEditor::GAP);
    EXPECT_TRUE(editor->multiple_pages());
    // A new reference taken inside the grid: leaving the grid is compared with where the page
    // stood there, not with its place before.
    const double grid_top = editor->page_origin(2).y();
    editor->set_multiple_pages(false);
    EXPECT_NEAR(editor->page_origin(2).y(), grid_top, 1.0);
}

TEST_F(EditorTest, FitPrintPageShowsTheWholePageAndNeverEnlarges) {
    install(make_record(12));
    editor->resize(300, 300);
    // A viewport of 300 x 300 would call for less than half size, so the result stops at the lower
    // zoom limit.
    EXPECT_EQ(editor->fit_print_page(), 50);
    editor->resize(2400, 2000);
    QTest::qWait(10);
    // There is room here for more than the natural size, yet the result stops at 100 percent.
    EXPECT_EQ(editor->fit_print_page(), 100);
    EXPECT_DOUBLE_EQ(editor->zoom(), 1.0);
}

TEST_F(EditorTest, ScrollingAndZoomingReportTheVisiblePart) {
    install(make_record(30));
    QSignalSpy visible(editor.get(), &PagedEditor::visibleChanged);
    editor->verticalScrollBar()->setValue(500);
    EXPECT_GE(visible.count(), 1);
    // The range is half open: last is one past the last visible page. That is why it may equal the
    // page count but must be greater than first.
    const auto [first, last] = editor->visible_pages();
    EXPECT_LT(first, last);
    EXPECT_LE(last, editor->core().page_layout().pages());
}

// A host with a zoom list of its own. It records the direction of each step and returns true to
// report the step as handled, which must keep the editor from zooming by itself.
class ZoomListWindow : public QMainWindow, public EditorHost {
public:
    std::vector<int> steps;
    bool step_zoom(int direction) override {
        steps.push_back(direction);  // already at the last entry: nothing changes
        return true;
    }
};

// Runs without the fixture, because the editor has to sit in the same window that acts as its
// host.
TEST(HostZoom, ControlWheelGoesToTheHostsZoomList) {
    ZoomListWindow window;
    PagedEditor* editor = show_in(window);
    ASSERT_NE(editor, nullptr);
    editor->set_host(&window);
    const QPointF point(300, 300);
    // One notch in the opposite direction, which must reach the host as a single step of -1.
    QWheelEvent wheel(point, editor->viewport()->mapToGlobal(point), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(editor->viewport(), &wheel);
    EXPECT_EQ(window.steps, std::vector<int>{-1});
    EXPECT_DOUBLE_EQ(editor->zoom(), 1.0);
}

TEST_F(EditorTest, AWheelTurnAfterTypingIsNotUndoneByThePendingReflow) {
    install(make_record(30));
    editor->setFocus();
    // The caret is at the start of the text, so a pending reflow that scrolled back to it would
    // undo the wheel turn.
    QTest::keyClicks(editor.get(), "x");
    ASSERT_TRUE(editor->core().reflow_pending());
    QWheelEvent wheel(QPointF(300, 300), viewport()->mapToGlobal(QPointF(300, 300)), QPoint(), QPoint(0, -360),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport(), &wheel);
    // Read before the event loop runs again, so this is the position set by the wheel alone. The
    // reflow must leave exactly this value.
    const int scrolled = editor->verticalScrollBar()->value();
    EXPECT_GT(scrolled, 0);
    ASSERT_TRUE(wait_until([&] { return !editor->core().reflow_pending(); }));
    EXPECT_EQ(editor->verticalScrollBar()->value(), scrolled);
}

// Undoing a Replace All from the Find window puts the caret at the replacement nearest the page on
// screen, not at the first one pages away; the view keeps showing the caret (the status bar counts
// pages from it), although the focus is in the other window. Redo does the same.
TEST_F(EditorTest, UndoAndRedoOfReplaceAllStayAtTheAuthorsPlaceAlsoWithoutTheFocus) {
    install(make_record(60));
    EditingCore& core = editor->core();
    // Puts the caret far from the first match. An undo that went to the first replacement would
    // then land many pages away and fail the comparison below.
    core.cursor().movePosition(QTextCursor::End);
    core.cursor_updated();
    ASSERT_GT(editor->active_page(), 5);
    // A window of its own takes the focus, as the Find window does. The test goes on only once
    // that window is active and the editor has really lost the focus.
    QLineEdit elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    elsewhere.setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
    ASSERT_FALSE(editor->hasFocus());
    // More than 60 replacements in 60 paragraphs, so matches lie all through the book and there is
    // one near each end.
    ASSERT_GT(core.search().replace_all({QStringLiteral("x3")}, QStringLiteral("y3")), 60);
    ASSERT_TRUE(wait_until([&] { return !core.reflow_pending(); }));

    const auto caret_in_sight = [&] {
        const auto [first, last] = editor->visible_pages();
        return first <= editor->active_page() && editor->active_page() < last;
    };
    // The order matters, since redo needs the undo before it. Each step is compared with the page
    // the caret was on just before that step.
    for (const char* name : {"undo", "redo"}) {
        const int page_before = editor->active_page();
        // Comparing as a string view compares the characters; two plain char pointers would
        // compare addresses.
        if (name == std::string_view("undo"))
            editor->commands().undo();
        else
            editor->commands().redo();
        ASSERT_TRUE(wait_until([&] { return !core.reflow_pending(); })) << name;
        // One page of difference is allowed, because the nearest replacement may lie just across a
        // page boundary.
        EXPECT_LE(std::abs(editor->active_page() - page_before), 1) << name << " from page " << page_before;
        EXPECT_TRUE(caret_in_sight()) << name << " caret on page " << editor->active_page();
    }
    EXPECT_TRUE(core.document()->toPlainText().contains(QStringLiteral("y3")));
}

TEST_F(EditorTest, FocusScrollFloorHoldsTheVerticalMaximum) {
    install(make_record(3));
    // The floor is a lower limit for the scroll bar's maximum. Three paragraphs need far less than
    // 5000, so the maximum becomes the floor itself, and removing it lets the maximum fall back to
    // what the pages need.
    editor->set_focus_scroll_floor(5000);
    editor->update_scrollbars();
    EXPECT_EQ(editor->verticalScrollBar()->maximum(), 5000);
    editor->set_focus_scroll_floor(std::nullopt);
    editor->update_scrollbars();
    EXPECT_LT(editor->verticalScrollBar()->maximum(), 5000);
}

// ---- hit testing and the caret ----

TEST_F(EditorTest, HitFindsPositionsOnAndAroundThePages) {
    install(make_record(30));
    layout::BookLayout& book = editor->core().page_layout();
    const int pages = book.pages();
    ASSERT_GE(pages, 3);
    // Works out the expected position from the layout alone, without the editor's own hit(). The
    // point on the page is mapped into the body text, and the fuzzy test then gives the nearest
    // position even when no character lies under it.
    const auto body_hit = [&](int page, const QPointF& local) {
        return book.geometry().hitTest(book.page_to_body(page, local), Qt::FuzzyHit);
    };
    const QSizeF size = editor->layout_size();
    const double body_left = book.left(0);
    const double body_top = model::units(1440);
    // Level with the middle of page 1's third line (not in the spacing between paragraphs).
    ASSERT_NE(book.protected_pages(), nullptr);
    // Lines are listed by page, so index 2 is the third line of page 1. Its top counts from the
    // start of the body, hence body_top in the next step.
    const layout::PlacedLine& third = book.protected_pages()->by_page(1)[2];
    const double line_y = body_top + third.top + third.height / 2;

    struct Case {
        const char* name;
        QPointF viewport;
        int expected;
    };
    const QPointF page1 = editor->page_origin(1);
    // Each case pairs a viewport point with the position expected there. Points outside a page are
    // clamped to the nearest page and line, so the expected values use local points far to the
    // side, such as -500, to reach a line's start or end.
    const std::vector<Case> cases = {
        {"on page 1", page1 + QPointF(body_left + 100, line_y), body_hit(1, {body_left + 100, line_y})},
        // The gap below page 0 belongs to page 0: its last line.
        {"gap below page 0", QPointF(page1.x() + 200, page1.y() - 10),
         body_hit(0, (QPointF(page1.x() + 200, page1.y() - 10) - editor->page_origin(0)) / editor->zoom())},
        // Above the first page: the first line.
        {"above the first page", editor->page_origin(0) + QPointF(body_left + 5, -15), 0},
        // Beside the column, level with a line: its start and its end.
        {"left of the column", QPointF(2, page1.y() + line_y), body_hit(1, {-500, line_y})},
        {"right of the column", QPointF(page1.x() + size.width() + 10, page1.y() + line_y),
         body_hit(1, {size.width() + 500, line_y})},
    };
    for (const Case& c : cases) EXPECT_EQ(editor->hit(c.viewport), c.expected) << c.name;

    QTextCursor line(editor->core().document());
    line.setPosition(editor->hit(cases[3].viewport));
    EXPECT_TRUE(line.atBlockStart() || line.position() == QTextCursor(line).position());
    // Moving to the start of the line must change nothing, which shows that a point left of the
    // column lands on the line's first position.
    line.movePosition(QTextCursor::StartOfLine);
    EXPECT_EQ(line.position(), editor->hit(cases[3].viewport));

    // Far beyond the document the result stays a valid caret position.
    editor->verticalScrollBar()->setValue(editor->verticalScrollBar()->maximum());
    const int end = editor->hit(QPointF(viewport()->width() - 1, viewport()->height() - 1));
    EXPECT_GE(end, 0);
    // The character count includes the final paragraph separator, so the last valid caret position
    // is one less.
    EXPECT_LE(end, editor->core().document()->characterCount() - 1);
}

TEST_F(EditorTest, EmptyCellOfTheLastGridRowLandsOnTheLastPage) {
    install(make_record(12));
    // The wide window and half zoom make room for more than one column, without which no row could
    // have an empty cell.
    editor->resize(1300, 700);
    editor->set_zoom(50);
    editor->set_multiple_pages(true);
    const int pages = editor->core().page_layout().pages();
    const int columns = editor->page_columns();
    ASSERT_GT(columns, 1);
    // A full last row has no empty cell to hit, and how many pages there are depends on the
    // layout, so the test steps aside then.
    if (pages % columns == 0) GTEST_SKIP() << "the last row is full";
    const int rows = editor->page_rows();
    // The last cell of the last row, whose index lies past the last page. With 7 pages in 3
    // columns there are 3 rows, so this is index 8 while the pages end at 6.
    const QPointF below = editor->page_origin((rows - 1) * columns + columns - 1) + QPointF(10, 10);
    const int position = editor->hit(below);
    QTextCursor at(editor->core().document());
    at.setPosition(position);
    // Goes back from the position to its page through the caret rectangle, so the check is on the
    // page reached and not on one exact position.
    EXPECT_EQ(editor->core().page_layout().body_to_page(editor->core().cursor_body_rect(at).topLeft()).page, pages - 1);
}

TEST_F(EditorTest, EnsureCursorVisibleScrollsOnlyNearAnEdge) {
    install(make_record(30));
    editor->setFocus();
    editor->core().cursor().setPosition(editor->hit(editor->page_origin(1) + QPointF(150, 300)));
    // Puts the caret `top` pixels below the viewport's top edge.
    const auto scroll_caret_to = [&](double top) {
        QScrollBar* bar = editor->verticalScrollBar();
        // A higher scroll value moves the text up. A caret at 100 that should stand at 10 needs
        // the value raised by 90.
        bar->setValue(bar->value() + int(std::nearbyint(editor->caret_rect().top() - top)));
        return bar->value();
    };
    // A caret at 10 is too near the edge and moves to 30, while one at 25 stays. So the distance
    // that triggers scrolling is smaller than the distance scrolled to. At -200 the caret is above
    // the viewport and is brought to 30 as well.
    for (const auto& [top, expected] : std::vector<std::pair<double, double>>{{10, 30}, {25, 25}, {-200, 30}}) {
        scroll_caret_to(top);
        editor->ensure_cursor_visible();
        EXPECT_NEAR(editor->caret_rect().top(), expected, 1.0) << top;
    }
}

}  // namespace
}  // namespace evrelle::editor::testing
