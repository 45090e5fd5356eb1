// Table column resizing in the core: where a divider or the right edge is grabbed, how a drag
// changes the widths, and that a drag is one undo step.
#include "core_fixture.h"

#include "editor/core/table_columns.h"
#include "layout/book_layout.h"
#include "model/mapping/tables.h"

#include <QAbstractTextDocumentLayout>
#include <QTextTable>
#include <numeric>

namespace evrelle::editor::testing {
namespace {

using Kind = TableResizeTarget::Kind;

// The helpers read the table and its frame afresh on each call, so they follow every drag, undo
// and format change. The text area is 600 body pixels wide, and that number underlies the
// positions and percentages in the tests below.
class TableColumnsTest : public CoreTest {
protected:
    // The frame must be the table's percentage of 600: 600 px at 100 %, 300 px at 50 %. A failed
    // assertion here leaves only open(), not the test that called it.
    void open(const Json& spec = {{"rows", 2}, {"columns", 3}}) {
        install(evrelle::testing::table_record(spec));
        ASSERT_EQ(model::tables(document()).size(), 1u);
        ASSERT_DOUBLE_EQ(frame().width(), 600 * table().format().width().rawValue() / 100);
    }
    QTextTable& table() const { return *model::tables(document()).front(); }
    QRectF frame() const { return table_frame_rect(core->page_layout().geometry(), table(), 600); }
    // Stands for the document position under the pointer, which target() takes along with the
    // point.
    int inside() const { return table().cellAt(0, 0).firstPosition(); }
    TableColumns& columns() const { return core->table_columns(); }
    // Empty when the table has no column widths of its own, which is different from a list of
    // equal widths.
    std::vector<double> widths() const {
        std::vector<double> found;
        for (const QTextLength& length : table().format().columnWidthConstraints()) found.push_back(length.rawValue());
        return found;
    }
    // A body point `dx` right of the right edge of column `column`, halfway down the table.
    QPointF near_divider(int column, double dx) const {
        // With three equal columns and column 1 this gives 600 * 2 / 3 = 400 px from the left
        // edge. The last column gives the right edge of the table.
        std::vector<double> weights = widths();
        if (weights.empty()) weights.assign(size_t(table().columns()), 1.0);
        const double total = std::accumulate(weights.begin(), weights.end(), 0.0);
        const double before = std::accumulate(weights.begin(), weights.begin() + column + 1, 0.0);
        const QRectF rect = frame();
        return {rect.left() + rect.width() * before / total + dx, rect.center().y()};
    }
    // Drags from a body point to one `dx` body pixels away and lets go.
    void drag(const QPointF& from, double dx) {
        const std::optional<TableResizeTarget> target = columns().target(from, inside(), 1.0);
        ASSERT_TRUE(target);
        // A drag is one begin(), any number of updates and one finish(). update() takes the
        // pointer's position and not the distance since the last call, so the second call replaces
        // the first instead of adding to it.
        columns().begin(*target);
        columns().update(from.x() + dx / 2);
        columns().update(from.x() + dx);
        columns().finish();

    }
};

// Single widths such as 100 / 3 get some tolerance, but their sum must be 100 almost exactly, so
// that a drag neither gains nor loses width.
void expect_widths(const std::vector<double>& actual, const std::vector<double>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 0.01) << "column " << i;
    EXPECT_NEAR(std::accumulate(actual.begin(), actual.end(), 0.0), 100, 1e-9);
}

// A table at 50 % leaves 300 of the 600 px free: none of it on the left, half of it (150) or all
// of it.
TEST_F(TableColumnsTest, FrameStandsWhereItsAlignmentPutsIt) {
    open({{"rows", 1}, {"columns", 2}, {"padding", 90}, {"border", 30}, {"width", {2, 50}}});
    for (const auto& [alignment, left] : {std::pair{Qt::AlignLeft, 0.0}, {Qt::AlignHCenter, 150.0}, {Qt::AlignRight, 300.0}}) {
        QTextTableFormat format = table().format();
        format.setAlignment(alignment);
        table().setFormat(format);
        const QRectF reported = core->page_layout().geometry().frameBoundingRect(&table());
        const QRectF rect = frame();
        EXPECT_DOUBLE_EQ(rect.left(), left);
        EXPECT_DOUBLE_EQ(rect.width(), 300);
        // The layout's own rectangle may be offset from the computed one, but by the same amount
        // in both directions.
        EXPECT_DOUBLE_EQ(reported.left() - rect.left(), reported.top() - rect.top());
        // The first cell's text sits inside the frame by the borders and the cell's padding.
        const QRectF first = core->page_layout().geometry().blockBoundingRect(table().cellAt(0, 0).firstCursorPosition().block());
        // The padding comes to 6 px and the border to 2. The upper limit leaves room for a second
        // border, so the text starts 8 to 10 px inside.
        EXPECT_GE(first.left() - rect.left(), 6 + 2);
        EXPECT_LE(first.left() - rect.left(), 6 + 2 * 2);
    }
}

// The reach is 10 px divided by the zoom, but no less than 4: 10 at zoom 1, 5 at zoom 2, 20 at
// zoom 0.5. At zoom 3 it would be 3.33, so the lower limit applies and 3.9 px still grabs. The
// columns are 200 px wide, so no other boundary interferes.
TEST_F(TableColumnsTest, GrabZoneIsTenScreenPixelsButAtLeastFourBodyPixels) {
    open();
    struct Case {
        double zoom, distance;
        bool grabbed;
    };
    for (const Case& c : {Case{1, 8, true}, Case{1, 12, false}, Case{2, 4.5, true}, Case{2, 5.5, false},
                          Case{3, 3.9, true}, Case{3, 4.5, false}, Case{0.5, 19, true}, Case{0.5, 21, false}}) {
        SCOPED_TRACE(::testing::Message() << "zoom " << c.zoom << ", " << c.distance << " px");
        for (double side : {-1.0, 1.0}) {
            const std::optional<TableResizeTarget> target = columns().target(near_divider(0, side * c.distance), inside(), c.zoom);
            EXPECT_EQ(target.has_value(), c.grabbed);
            // A miss counts as 0 here, so the line only tests the divider when something was
            // grabbed.
            EXPECT_EQ(target ? target->divider : 0, 0);
        }
    }
    // Above the table only within the same reach.
    const QPointF divider = near_divider(1, 0);
    EXPECT_TRUE(columns().target({divider.x(), frame().top() - 9}, inside(), 1.0));
    EXPECT_FALSE(columns().target({divider.x(), frame().top() - 11}, inside(), 1.0));
    EXPECT_FALSE(columns().target({divider.x(), frame().bottom() + 11}, inside(), 1.0));
}

TEST_F(TableColumnsTest, NearestBoundaryWinsTheLowerOnATieAndNeverTheLeftEdge) {
    open();
    // The left edge is no boundary, and the nearest divider is 200 px away.
    EXPECT_FALSE(columns().target({frame().left(), frame().center().y()}, inside(), 1.0));
    const std::optional<TableResizeTarget> edge = columns().target(near_divider(2, 3), inside(), 1.0);
    ASSERT_TRUE(edge);
    EXPECT_EQ(edge->kind, Kind::table);
    // The right edge uses the index of the last column; it is the kind that tells it from a
    // divider. Without column widths the weights are all 1.
    EXPECT_EQ(edge->divider, 2);
    EXPECT_EQ(edge->weights, std::vector<double>({1, 1, 1}));
    EXPECT_DOUBLE_EQ(edge->frame_width, 600);

    // Boundaries at 300 and 308: the point halfway between takes the first.
    model::set_widths(table(), {50, 4.0 / 3, 146.0 / 3});
    // The middle column is 4/3 % of 600, which is 8 px, so 304 is 4 px from both boundaries. At
    // 306 the second is nearer, 2 px against 6.
    const double middle = frame().left() + 304;
    const std::optional<TableResizeTarget> tie = columns().target({middle, frame().center().y()}, inside(), 1.0);
    ASSERT_TRUE(tie);
    EXPECT_EQ(tie->divider, 0);
    EXPECT_EQ(tie->kind, Kind::column);
    EXPECT_EQ(columns().target({middle + 2, frame().center().y()}, inside(), 1.0)->divider, 1);

    // The caret's table serves a point whose position is outside every table.
    cursor().setPosition(0);
    // The position 0 lies outside the table, so the result depends on the caret: nothing is found
    // while it is outside too, and the divider is found once it stands in a cell.
    EXPECT_FALSE(columns().target(near_divider(0, 0), 0, 1.0));
    cursor().setPosition(inside());
    EXPECT_TRUE(columns().target(near_divider(0, 0), 0, 1.0));

    core->set_read_only(true);
    EXPECT_FALSE(columns().target(near_divider(0, 0), inside(), 1.0));
}

TEST_F(TableColumnsTest, SingleColumnHasOnlyItsRightEdge) {
    open({{"rows", 1}, {"columns", 1}});
    const std::optional<TableResizeTarget> edge = columns().target(near_divider(0, -5), inside(), 1.0);
    ASSERT_TRUE(edge);
    // Divider 0 is the last boundary here, so it resizes the table and not a column.
    EXPECT_EQ(edge->kind, Kind::table);
    // 3 px would be within reach if the left edge could be grabbed.
    EXPECT_FALSE(columns().target({frame().left() + 3, frame().center().y()}, inside(), 1.0));
}

TEST_F(TableColumnsTest, DividerChangesOnlyItsNeighboursDownToTheirFloor) {
    open();
    // Equal columns without widths: 100 px to the left makes the weights 0.5, 1.5, 1.
    const std::optional<TableResizeTarget> target = columns().target(near_divider(0, 0), inside(), 1.0);
    ASSERT_TRUE(target);
    columns().begin(*target);
    // Taken before the first update, as the place from which the reflow is measured.
    const double second_column = core->page_layout().geometry().blockBoundingRect(table().cellAt(0, 1).firstCursorPosition().block()).left();
    // 200 px are one weight, so 100 px move half a weight from the first column to the second:
    // 0.5, 1.5 and 1 of 3 are 16.7, 50 and 33.3 %.
    columns().update(target->start_x - 100);
    expect_widths(widths(), {100.0 / 6, 50, 100.0 / 3});
    // The table reflows while the pointer moves, before the release.
    EXPECT_NEAR(core->page_layout().geometry().blockBoundingRect(table().cellAt(0, 1).firstCursorPosition().block()).left(),
                second_column - 100, 1);
    // The floor of equal weights is half a weight, 100 of the 600 px.
    columns().update(target->start_x - 1000);
    // Ten times the distance gives the same widths, because the first column had already reached
    // its floor. The third column has not changed.
    expect_widths(widths(), {100.0 / 6, 50, 100.0 / 3});
    columns().finish();
    EXPECT_FALSE(columns().resizing());
    EXPECT_EQ(table().format().width(), QTextLength(QTextLength::PercentageLength, 100));

    // With percentage widths the floor is 24 px, 4 % of 600.
    drag(near_divider(0, 0), -1000);
    // The first column stops at 4 %, and its neighbour takes the rest of what the two shared,
    // 66.67 - 4 = 62.67 %.
    const std::vector<double> second = widths();
    expect_widths(second, {4, 50 + 100.0 / 6 - 4, 100.0 / 3});
    drag(near_divider(1, 0), 1000);
    // The second and third columns share 96 %, so with the third at its floor of 4 the second gets
    // 92.
    expect_widths(widths(), {4, 92, 4});

    // One undo step per drag.
    core->undo();
    EXPECT_EQ(widths(), second);
    core->undo();
    expect_widths(widths(), {100.0 / 6, 50, 100.0 / 3});
    core->undo();
    // The first drag began on a table without widths, and undo must bring back that state, not
    // three equal percentages.
    EXPECT_TRUE(widths().empty());
}

// From 600 px, -300 leaves 50 % and -30 leaves 95 %. Dragging to 0 or 1 px stops at 10 %, and
// dragging outwards stops at 100 %. Each drag is undone, so each starts from the full width.
TEST_F(TableColumnsTest, RightEdgeSetsTheTableWidthWithinTheTextArea) {
    open();
    for (const auto& [dx, percent] : {std::pair{-300.0, 50.0}, {-600.0, 10.0}, {-599.0, 10.0}, {300.0, 100.0}, {-30.0, 95.0}}) {
        SCOPED_TRACE(dx);
        drag(near_divider(2, 0), dx);
        EXPECT_EQ(table().format().width().type(), QTextLength::PercentageLength);
        EXPECT_NEAR(table().format().width().rawValue(), percent, 1e-9);
        EXPECT_TRUE(widths().empty()) << "the columns keep their constraints";
        core->undo();
        EXPECT_EQ(table().format().width(), QTextLength(QTextLength::PercentageLength, 100));
    }
}

TEST_F(TableColumnsTest, OneUndoRestoresTheWidthsOfBeforeTheDrag) {
    open();
    model::set_widths(table(), {1, 2, 1});
    // Read back from the table, because the weights 1, 2, 1 need not be stored as given.
    const std::vector<double> before = widths();
    const std::optional<TableResizeTarget> target = columns().target(near_divider(0, 0), inside(), 1.0);
    ASSERT_TRUE(target);
    columns().begin(*target);
    // Twelve updates change the table, and they must all fall into the one undo step.
    for (int dx = 5; dx <= 60; dx += 5) columns().update(target->start_x + dx);
    columns().finish();
    const std::vector<double> after = widths();
    // If the drag had changed nothing, the undo check below would prove nothing.
    ASSERT_NE(after, before);

    core->undo();
    EXPECT_EQ(widths(), before);
    core->redo();
    // Redo goes straight to the widths at release, not to one of the steps in between.
    EXPECT_EQ(widths(), after);
}

}  // namespace
}  // namespace evrelle::editor::testing
