#include "common/error.h"
#include "library/ui/insights_charts.h"
#include "library/ui/insights_dashboard.h"
#include "support/test_support.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTabWidget>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

namespace evrelle::library {
namespace {

class FakeHost : public InsightsHost {
public:
    // Tab order matters: the first page added becomes current, so reaching index 1 later shows
    // that a click switched tabs. QTabWidget takes ownership of the pages.
    FakeHost() { tabs_.addTab(new QWidget, QStringLiteral("Reading Patterns")); tabs_.addTab(new QWidget, QStringLiteral("Manuscript")); }
    void show_status(const QString& text) override { status = text; }
    // The override is const but callers need a mutable widget. The cast is well defined because
    // the FakeHost objects here are not const.
    QTabWidget* tabs() const override { return const_cast<QTabWidget*>(&tabs_); }
    QString status;

private:
    QTabWidget tabs_;
};

OrderedJson widget_payload(std::string_view text) { return parse_ordered_json(text).value(); }

// A nullopt still takes a slot and a number, so labels count from 1 while indexes count from 0: in
// {10, nullopt, 30} the gap is index 1, "Point 2".
QList<ChartPoint> points(std::initializer_list<std::optional<double>> values) {
    QList<ChartPoint> list;
    int n = 1;
    for (const std::optional<double>& value : values) list.append({QStringLiteral("Point %1").arg(n++), {}, value, {}, -1});
    return list;
}

TEST(InsightsWidgets, KeysMoveTheSelectionAndAreConsumed) {
    AggregateChart chart(points({10, std::nullopt, 30, 40}));
    QList<int> announced;
    QObject::connect(&chart, &AggregateChart::selected, [&](int index) { announced << index; });
    chart.resize(400, 200);
    chart.show();
    EXPECT_EQ(chart.selected_index(), -1);
    QTest::keyClick(&chart, Qt::Key_Left);
    EXPECT_EQ(chart.selected_index(), 0);  // with nothing selected either arrow takes the first
    QTest::keyClick(&chart, Qt::Key_End);
    EXPECT_EQ(chart.selected_index(), 3);
    QTest::keyClick(&chart, Qt::Key_Right);
    EXPECT_EQ(chart.selected_index(), 3);  // the end clamps
    QTest::keyClick(&chart, Qt::Key_Home);
    QTest::keyClick(&chart, Qt::Key_Right);
    // The second 3 comes from pressing Right at the end: the signal fires even when the selection
    // stays put. The last step, 0 to 1, lands on the point without a value, so gaps are not
    // skipped.
    EXPECT_EQ(announced, (QList<int>{0, 3, 3, 0, 1}));
    EXPECT_EQ(chart.description(1), "Point 2: Private or unavailable");
    EXPECT_EQ(chart.accessibleDescription(), "Point 1: 10%; Point 2: Private or unavailable; Point 3: 30%; Point 4: 40%");

    // A key event starts out accepted, so a false result means the chart ignored it and left it
    // for a parent widget.
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(&chart, &other);
    EXPECT_FALSE(other.isAccepted());

    AggregateChart empty({});
    empty.select(2);
    EXPECT_EQ(empty.selected_index(), -1);
}

TEST(InsightsWidgets, HoverSelectsTheNearestPointAndPressTakesFocus) {
    QList<ChartPoint> list = points({10, 20, 30});
    list[2].label = QStringLiteral("<b>Bold</b> title");
    QWidget window;
    // Holds the focus first, so that the press on the chart has something to take it from.
    auto* field = new QLineEdit(&window);
    auto* chart_widget = new AggregateChart(list, QStringLiteral(" min"), true, &window);
    AggregateChart& chart = *chart_widget;
    chart.setGeometry(0, 30, 356, 200);  // plot 44..344: bars at 94, 194, 294
    QMouseEvent early(QEvent::MouseMove, QPointF(120, 100), QPointF(120, 100), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&chart, &early);
    EXPECT_EQ(chart.selected_index(), -1);  // nothing is hit before the first paint
    window.resize(356, 230);
    window.show();
    QApplication::setActiveWindow(&window);
    // A widget only reports focus while its window is active, so without this wait the final focus
    // check would fail whatever the chart did.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    EXPECT_FALSE(chart.hasFocus());
    // Paints synchronously, which fills the hit points before they are counted.
    chart.repaint();
    ASSERT_EQ(chart.hit_points().size(), 3);
    // x = 250 is 44 from the bar at 294 and 56 from the one at 194, so index 2 wins.
    QTest::mouseMove(&chart, QPoint(250, 100));
    EXPECT_EQ(chart.selected_index(), 2);
    ASSERT_TRUE(testing::wait_until([] { return QToolTip::isVisible(); }));
    EXPECT_EQ(QToolTip::text(), plain_tooltip("<b>Bold</b> title: 30 min"));  // markup shows as written
    QTest::mouseClick(&chart, Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_EQ(chart.selected_index(), 0);
    EXPECT_TRUE(chart.hasFocus());
}

TEST(InsightsWidgets, ChartCardShowsOneMeasureAtATime) {
    ChartModes modes{{QStringLiteral("First"), points({5, 7}), QStringLiteral("%"), false},
                     {QStringLiteral("Empty"), {}, QStringLiteral(" min"), true}};
    ChartCard card(QStringLiteral("Reader Journey"), QStringLiteral("sub"), modes, QStringLiteral("Why"));
    EXPECT_EQ(card.selector->accessibleName(), "Reader Journey measure");
    EXPECT_EQ(card.chart->selected_index(), 0);
    EXPECT_EQ(card.details->text(), "Point 1: 5%");
    QTest::keyClick(card.chart, Qt::Key_Right);
    EXPECT_EQ(card.details->text(), "Point 2: 7%");
    card.selector->setCurrentText(QStringLiteral("Empty"));
    // No event loop runs between the switch and this count, so the replaced chart is still a
    // child. Read card.chart afresh after a switch; a pointer kept from before refers to the old
    // one.
    EXPECT_EQ(card.findChildren<AggregateChart*>(Qt::FindDirectChildrenOnly).size(), 2);  // the old one is on its way out
    EXPECT_TRUE(card.chart->points().isEmpty());
    EXPECT_TRUE(card.chart->bars());
    EXPECT_EQ(card.details->text(), NO_CHART_POINTS);

    // Without modes the card still builds a chart and a details label, so neither needs a null
    // check.
    ChartCard none(QStringLiteral("Reading Pace"), {}, {}, {});
    EXPECT_EQ(none.chart->unit(), "%");
    EXPECT_EQ(none.details->text(), NO_CHART_POINTS);
}

// Both chapters share a title and differ in stops, 1 against 5, so a lookup by title alone would
// land on the wrong one.
const char* FULL = R"({"context": "published", "basic": {"completionRate": 0.5, "readers": 3},
    "behavior": {"sessionCount": 9, "funnel": [{"progress": 0, "retention": 1}],
      "trends": [{"date": "2026-01-01", "activeSeconds": 60, "sessions": 1}, {"date": "2026-01-02", "activeSeconds": 120, "sessions": 2}],
      "chapters": [{"title": "Same", "continuation": 1.1, "averageActiveSeconds": 60, "stops": 1},
                   {"title": "Same", "continuation": 0.9, "averageActiveSeconds": 120, "stops": 5}]}})";

TEST(InsightsWidgets, SignalsFocusTheirOwnSection) {
    FakeHost host;
    InsightsDashboard dashboard(&host, widget_payload(FULL));
    ASSERT_TRUE(dashboard.pace && dashboard.journey);
    EXPECT_EQ(dashboard.pace->selector->currentText(), "Active minutes by day");
    EXPECT_EQ(dashboard.pace->chart->minimumHeight(), 90);
    ASSERT_EQ(dashboard.signal_cards.size(), 2);
    EXPECT_EQ(dashboard.signal_cards[1]->toolTip(), plain_tooltip(dashboard.model().signal_rows[1].tooltip()));
    dashboard.show();
    QTest::mouseClick(dashboard.signal_cards[1], Qt::LeftButton);  // most endings: the second "Same"
    EXPECT_EQ(dashboard.pace->selector->currentText(), "Time by section");
    EXPECT_EQ(dashboard.pace->chart->selected_index(), 1);
    // 120 active seconds are shown as 2 min.
    EXPECT_EQ(dashboard.pace->details->text(), "Same: 2 min. Average active time among readers entering this section.");

    dashboard.feature_cards[1]->click();
    EXPECT_EQ(host.tabs()->currentIndex(), 1);
    dashboard.feature_cards[3]->click();  // "Reader Engagement" is not a tab here
    EXPECT_EQ(host.status, "More reader activity is needed before this insight can be shown.");
}

TEST(InsightsWidgets, ReflowPlacesByWidthClass) {
    FakeHost host;
    InsightsDashboard dashboard(&host, widget_payload(FULL));
    // Widths sit on both sides of each limit. Only the first entry spells out std::pair, which
    // fixes the element type for the braced ones after it.
    for (const auto& [width, columns] : {std::pair{539, 1}, {540, 2}, {999, 2}, {1000, 4}}) {
        dashboard.resize(width, 800);
        // Qt holds back resize events for a hidden widget, so the layout is asked for directly.
        dashboard.reflow();
        EXPECT_EQ(dashboard.columns(), columns) << width;
        int row = 0, column = 0, span_rows = 0, span_columns = 0;
        QGridLayout* grid = dashboard.metric_grid;
        grid->getItemPosition(grid->indexOf(dashboard.metric_cards[3]), &row, &column, &span_rows, &span_columns);
        // Cards fill row by row: card 3 is at column 0, row 3 with one column, at 1, 1 with two,
        // and at 3, 0 with four.
        EXPECT_EQ(QPoint(column, row), QPoint(3 % columns, 3 / columns)) << width;
        EXPECT_EQ(grid->columnStretch(columns - 1), 1) << width;
        if (columns < 4) {
            EXPECT_EQ(grid->columnStretch(columns), 0) << width;
        }
    }
    int row = 0, column = 0, rows = 0, columns = 0;
    dashboard.analytics_grid->getItemPosition(dashboard.analytics_grid->indexOf(dashboard.pace), &row, &column, &rows, &columns);
    EXPECT_EQ(QPoint(column, row), QPoint(0, 1));
    // Adding a widget to a grid wraps it in a new layout item, so an unchanged pointer is the sign
    // that it was left in place.
    QLayoutItem* placed = dashboard.analytics_grid->itemAt(dashboard.analytics_grid->indexOf(dashboard.pace));
    dashboard.resize(1200, 800);  // still wide: nothing is placed again
    dashboard.reflow();
    EXPECT_EQ(dashboard.analytics_grid->itemAt(dashboard.analytics_grid->indexOf(dashboard.pace)), placed);
    EXPECT_EQ(dashboard.analytics_grid->columnStretch(0), 3);
    EXPECT_EQ(dashboard.analytics_grid->columnStretch(1), 2);

    InsightsDashboard overview(&host, widget_payload(R"({"basic": {"started": 2}, "operational": {"sampleCompletions": 1}})"), true);
    EXPECT_FALSE(overview.explore);
    QStringList lines;
    for (QLabel* label : overview.findChildren<QLabel*>()) lines << label->text();
    EXPECT_TRUE(lines.contains("Sample completions: 1"));
    // Text where a number belongs makes the constructor throw instead of counting as zero.
    EXPECT_THROW(InsightsDashboard(&host, widget_payload(R"({"basic": {"started": "many"}})")), Error);
}

}  // namespace
}  // namespace evrelle::library
