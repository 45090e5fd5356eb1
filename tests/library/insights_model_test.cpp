/*
 * Feeds small JSON payloads to the functions that build the Insights dashboard and checks the
 * plain data that comes back: metric cards, chart modes, observations, signals and feature cards.
 * The chart tests at the end go one step further and check how a list of points becomes tooltip
 * text and pixel geometry. Expected strings are compared whole, so a changed word, dash or decimal
 * in the model fails here. The tests share only the small helpers, no state, and can run in any
 * order.
 */
#include "common/error.h"
#include "library/insights_model.h"

#include <gtest/gtest.h>

namespace evrelle::library {
namespace {

// Unwraps the parse result directly, so the literals must be valid JSON; wrong types inside valid
// JSON are what WrongTypesFailAsErrors covers. The ordered parser matters, because the reaction
// tie below is settled by the order of the keys.
OrderedJson payload(std::string_view text) { return parse_ordered_json(text).value(); }

// Comparing the whole list of names checks which modes exist and their order in one go.
QStringList names(const ChartModes& modes) {
    QStringList list;
    for (const ChartMode& mode : modes) list << mode.name;
    return list;
}

QStringList titles(const QList<MetricCardData>& cards) {
    QStringList list;
    for (const MetricCardData& card : cards) list << card.title;
    return list;
}

TEST(InsightsModel, SafeBehaviourNeedsActivityAndNoSuppression) {
    // Neither a session count of 0 nor a funnel step whose retention is null counts as activity,
    // so the result is empty although the behaviour object has fields.
    EXPECT_TRUE(safe_behavior(payload(R"({"behavior": {"sessionCount": 0, "funnel": [{"retention": null}]}})")).empty());
    EXPECT_FALSE(safe_behavior(payload(R"({"behavior": {"sessionCount": 3}})")).empty());
    // One funnel step with a real retention is activity enough, even without a session count.
    EXPECT_FALSE(safe_behavior(payload(R"({"behavior": {"funnel": [{"progress": 0, "retention": 1}]}})")).empty());
    // Suppression wins over recorded sessions: 3 sessions would pass on their own, as shown above.
    EXPECT_TRUE(safe_behavior(payload(R"({"privacySuppressed": true, "behavior": {"sessionCount": 3}})")).empty());
    EXPECT_TRUE(safe_behavior(payload(R"({"behavior": null})")).empty());
}

TEST(InsightsModel, SuppressedCohortShowsTheBuildingCard) {
    // The payload carries 9 sessions on purpose, so the hidden behaviour can only come from the
    // suppression flag.
    const DashboardModel model = dashboard_model(
        payload(R"({"context": "published", "privacySuppressed": true, "basic": {"started": 12}, "behavior": {"sessionCount": 9}})"));
    EXPECT_FALSE(model.behavior_shown);
    ASSERT_TRUE(model.building);
    EXPECT_EQ(model.building->title, "Insights are building");
    EXPECT_EQ(model.building->subtitle, "More reader activity is needed before behavioral Insights can be displayed. Small "
                                        "published cohorts remain private.");
    EXPECT_TRUE(model.journey.isEmpty());
    EXPECT_TRUE(model.pace.isEmpty());
    EXPECT_EQ(titles(model.metrics), (QStringList{"Completion Rate", "Average Session", "Sessions to Finish", "Readers"}));
    // The session card stays in its place with a dash, so the row keeps four cards while behaviour
    // is hidden.
    EXPECT_EQ(model.metrics[1].value, "—");
    EXPECT_EQ(model.metrics[1].detail, "More reader activity needed");
    // Without suppression and with nobody started, the building card has another title, so an
    // unread book is not told that its cohort is private.
    EXPECT_EQ(dashboard_model(payload(R"({"basic": {"started": 0}})")).building->title, "No reader activity yet");
}

TEST(InsightsModel, SessionCountAloneShowsBehaviourWithoutMeasures) {
    // The average is given in seconds and shown in minutes with one decimal: 95 / 60 = 1.58, shown
    // as 1.6. Sessions alone unlock the behaviour part, but the charts need chapters, a funnel or
    // trends and stay empty.
    const DashboardModel model = dashboard_model(payload(R"({"behavior": {"sessionCount": 4, "averageSessionSeconds": 95}})"));
    EXPECT_TRUE(model.behavior_shown);
    EXPECT_FALSE(model.building);
    EXPECT_TRUE(model.journey.isEmpty());
    EXPECT_TRUE(model.pace.isEmpty());
    EXPECT_EQ(model.metrics[1].value, "1.6 min");
    EXPECT_EQ(model.metrics[1].detail, "Active minutes per session");
}

TEST(InsightsModel, EditionsNameTheirModesInOrderOfFirstAppearance) {
    // Edition "b" comes first in the chapters and so becomes edition 1, although "a" sorts before
    // it. Numbering by first appearance keeps the names in line with reading order.
    const OrderedJson two = payload(R"({"behavior": {"chapters": [
        {"editionId": "b", "title": "One", "continuation": 1.0, "averageActiveSeconds": 120},
        {"editionId": "a", "title": "Two", "continuation": null},
        {"editionId": "b", "title": "Three", "continuation": 0.9}]}})");
    EXPECT_EQ(names(journey_modes(two)), (QStringList{"Section continuation · edition 1", "Section continuation · edition 2"}));
    const ChartModes journey = journey_modes(two);
    ASSERT_EQ(journey[0].points.size(), 2);
    EXPECT_EQ(journey[0].points[1].label, "Three");
    // The section is the place in the payload's whole chapter list. "Three" is the second point of
    // its edition but the third chapter, hence 2 and not 1.
    EXPECT_EQ(journey[0].points[1].section, 2);
    // Shares become percentages, so 0.9 is plotted as 90.
    EXPECT_EQ(journey[0].points[1].value, 90.0);
    EXPECT_FALSE(journey[1].points[0].value);  // a gap, never zero
    EXPECT_EQ(names(pace_modes(two)), (QStringList{"Time by section · edition 1", "Time by section · edition 2"}));
    // 120 active seconds become 2 minutes.
    EXPECT_EQ(pace_modes(two)[0].points[0].value, 2.0);

    const OrderedJson missing = payload(R"({"behavior": {"chapters": [{"title": "A"}, {"editionId": "e"}, {"title": "C"}]}})");
    const ChartModes own = journey_modes(missing);
    ASSERT_EQ(names(own), (QStringList{"Section continuation · edition 1", "Section continuation · edition 2"}));
    EXPECT_EQ(own[0].points.size(), 2);  // the sections without an edition are one edition of their own
    EXPECT_EQ(own[1].points[0].label, "Mapped section");

    // With a single edition the suffix is dropped, because there is nothing to tell apart.
    const OrderedJson one = payload(R"({"behavior": {"chapters": [{"editionId": "x", "title": "A"}]}})");
    EXPECT_EQ(names(journey_modes(one)), QStringList{"Section continuation"});
}

TEST(InsightsModel, TrendDaysDecideWhichPaceMeasureOpens) {
    // The first mode in the list is the one that opens. A single day makes no trend, so the
    // section measure leads; from two days on, as in the next payload, the daily measures move to
    // the front.
    const OrderedJson one_day = payload(R"({"behavior": {"chapters": [{"title": "A"}],
        "trends": [{"date": "2026-03-04", "activeSeconds": 600, "sessions": 3}]}})");
    EXPECT_EQ(names(pace_modes(one_day)), (QStringList{"Time by section", "Active minutes by day", "Sessions by day"}));
    const OrderedJson two_days = payload(R"({"behavior": {"chapters": [{"title": "A"}],
        "trends": [{"date": "2026-03-04", "activeSeconds": 600, "sessions": 3}, {"date": "2026-03-05", "activeSeconds": null}]}})");
    const ChartModes modes = pace_modes(two_days);
    EXPECT_EQ(names(modes), (QStringList{"Active minutes by day", "Sessions by day", "Time by section"}));
    // The axis tick drops the year from 2026-03-04 to save room.
    EXPECT_EQ(modes[0].points[0].tick(), "03-04");
    EXPECT_EQ(modes[0].points[0].value, 10.0);
    // A day without active seconds is a gap in the chart, yet it still counts as the second day
    // that puts the trends first.
    EXPECT_FALSE(modes[0].points[1].value);
    EXPECT_EQ(modes[0].unit, " min");
    EXPECT_TRUE(modes[0].bars);
    EXPECT_EQ(modes[1].unit, "");
}

TEST(InsightsModel, ProgressRetentionLabelsItsMilestones) {
    // The payload has a funnel but no chapters, so progress retention is the only journey mode.
    // Progress 0 and 1 get words of their own, and values between them are labelled with their
    // percentage.
    const ChartModes modes = journey_modes(payload(
        R"({"behavior": {"funnel": [{"progress": 0, "retention": 1}, {"progress": 0.25, "retention": null}, {"progress": 1, "retention": 0.4}]}})"));
    ASSERT_EQ(names(modes), QStringList{"Progress retention"});
    const QList<ChartPoint>& points = modes[0].points;
    EXPECT_EQ(points[0].label, "Started");
    EXPECT_EQ(points[1].label, "Reached 25%");
    EXPECT_EQ(points[1].tick(), "25%");
    EXPECT_FALSE(points[1].value);
    EXPECT_EQ(points[2].label, "Completed");
    EXPECT_EQ(points[2].value, 40.0);
    EXPECT_FALSE(modes[0].bars);
}

TEST(InsightsModel, ObservationsUseStrictThresholdsAndTheFirstOnTies) {
    // A pace of 0 is no data, as the Manuscript tab reads it, not the slowest section.
    const OrderedJson at_edge = payload(R"({"basic": {"completionRate": 0.5}, "behavior": {"returnRate": 0.25, "chapters": [
        {"title": "A", "continuation": 0.85, "relativePace": 0.8}, {"title": "B", "relativePace": 0}]}})");
    // Continuation 0.85 and pace 0.8 lie exactly on their limits and raise nothing, which shows
    // that the comparisons are strict. What remains are the return rate and the completion rate.
    const QList<Observation> none = observations(at_edge);
    ASSERT_EQ(none.size(), 2);
    EXPECT_EQ(none[0].title, "Readers are returning");
    EXPECT_EQ(none[0].detail, "25% of tracked readers have more than one reading session. This measures return visits, not completion.");
    EXPECT_EQ(none[1].title, "Progress through the whole work");

    // The first two chapters tie on each measure, while the third is weaker on all three. It also
    // has no title, so it would show up in the texts if it were picked by mistake.
    const OrderedJson ties = payload(R"({"behavior": {"returnRate": 0.25, "chapters": [
        {"title": "First", "continuation": 0.80, "relativePace": 0.5, "rereads": 2},
        {"title": "Second", "continuation": 0.80, "relativePace": 0.5, "rereads": 2},
        {"continuation": 1.2, "relativePace": 0.9, "rereads": 0}]}})");
    const QList<Observation> three = observations(ties);
    // The return rate of 0.25 produced an observation above, but with three section observations
    // found it no longer appears.
    ASSERT_EQ(three.size(), 3);
    EXPECT_EQ(three[0].detail, "First has 80% of the preceding mapped section’s reader entries. Readers may have paused or not "
                               "reached it yet; this is not proof of abandonment.");
    EXPECT_EQ(three[1].detail, "Reading speed in First is 50% of the book average. Complexity, reflection, and interruptions may "
                               "all play a part.");
    EXPECT_EQ(three[2].detail, "First has 2 meaningful reread events. Returning does not tell us why.");
}

TEST(InsightsModel, SignalsPointAtTheirSectionByPlace) {
    // Both chapters have the same title, so only the section index can tell them apart. A lookup
    // by title would highlight the first one.
    const OrderedJson same = payload(R"({"behavior": {"chapters": [
        {"title": "Same", "continuation": 0.9, "stops": 0},
        {"title": "Same", "continuation": 1.1, "stops": 4, "rereads": 3}]}})");
    const QList<Signal> rows = top_signals(same);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].title, "Strongest continuation");
    // Continuation may exceed 1 when a section has more entries than the one before it; the text
    // shows 110% without capping it.
    EXPECT_EQ(rows[0].detail, "Same · 110% of preceding entries");
    EXPECT_EQ(rows[0].section, 1);
    EXPECT_EQ(rows[0].target, "journey");
    EXPECT_EQ(rows[1].detail, "Same · 4 sessions ended here");
    EXPECT_EQ(rows[1].target, "pace");
    EXPECT_EQ(rows[2].detail, "Same · 3 meaningful reread events");
    // The tooltip joins title and detail, then adds the hint and the caveat about session endings.
    EXPECT_EQ(rows[2].tooltip(), "Most reread section: Same · 3 meaningful reread events. Select to highlight the section. "
                                 "Session endings do not measure long pauses.");
    // Sessions without chapters leave no section to point at, so no rows are made.
    EXPECT_TRUE(top_signals(payload(R"({"behavior": {"sessionCount": 2}})")).isEmpty());
}

TEST(InsightsModel, DominantReactionKeepsThePayloadsOrderOnTies) {
    // "loved" and "obsessed" tie at 4 and the earlier key wins. "meh" is passed over despite its
    // 9, so the highest number alone does not decide.
    const DashboardModel model = dashboard_model(payload(
        R"({"behavior": {"sessionCount": 1}, "operational": {"reactions": {"loved": 4, "obsessed": 4, "meh": 9, "nope": 0}}})"));
    ASSERT_EQ(model.metrics.size(), 4);
    // The fourth card shows the reaction here, where the suppressed payload above showed "Readers"
    // in the same place.
    EXPECT_EQ(model.metrics[3].title, "Reader Reaction");
    EXPECT_EQ(model.metrics[3].value, "Loved it");
    EXPECT_EQ(model.metrics[3].detail, "4 explicit reactions");

    // The second argument asks for the overview variant, which swaps the session cards for plain
    // counts and has no feature cards. Only the sample figure present in the payload gets a row.
    const DashboardModel overview = dashboard_model(payload(R"({"basic": {"started": 5, "completed": 2, "readers": 4},
        "operational": {"sampleStarts": 7}})"), true);
    EXPECT_EQ(titles(overview.metrics), (QStringList{"Completion Rate", "Started", "Completed", "Readers"}));
    EXPECT_EQ(overview.metrics[1].value, "5");
    ASSERT_EQ(overview.samples.size(), 1);
    EXPECT_EQ(overview.samples[0], (QPair<QString, QString>{"Sample starts", "7"}));
    EXPECT_TRUE(overview.features.isEmpty());
}

TEST(InsightsModel, FeatureCardsFollowContextAndSnapshot) {
    const auto feature_titles = [](const DashboardModel& model) {
        QStringList list;
        for (const FeatureCard& card : model.features) list << card.title;
        return list;
    };
    const DashboardModel beta = dashboard_model(payload(R"({"context": "beta"})"));
    EXPECT_EQ(beta.explore_title, "Explore Beta Insights");
    EXPECT_EQ(feature_titles(beta), (QStringList{"Reading Pace", "Chapter Retention", "Stopping Points & Rereads",
                                                 "Reader Journey", "Trends"}));
    const DashboardModel snapshot = dashboard_model(payload(R"({"context": "published", "snapshotId": "s1"})"));
    EXPECT_EQ(snapshot.explore_title, "Explore Published Insights");
    // A snapshot has one card fewer than the live published dashboard: the comparison, which the
    // live one lists last.
    EXPECT_EQ(feature_titles(snapshot).size(), 6);
    EXPECT_FALSE(feature_titles(snapshot).contains("Compare Books"));
    EXPECT_EQ(feature_titles(dashboard_model(payload(R"({"context": "published"})"))).last(), "Compare Books");
    EXPECT_EQ(feature_unavailable(true), "This category was unavailable at capture time. This Snapshot will not update.");
}

TEST(InsightsModel, SectionTicks) {
    // A title is shortened only when it is the word "chapter", in either case, followed by nothing
    // but a number. The number is kept as text, so "07" does not become "7".
    EXPECT_EQ(section_tick("chapter 07"), "07");
    EXPECT_EQ(section_tick("CHAPTER\t 12"), "12");
    // Words after the number make the title worth showing whole.
    EXPECT_EQ(section_tick("Chapter 7: The Storm"), "Chapter 7: The Storm");
    EXPECT_EQ(section_tick("Chapter"), "Chapter");
    EXPECT_EQ(section_tick(""), "Mapped section");
}

TEST(InsightsModel, WrongTypesFailAsErrors) {
    // Each payload is valid JSON with one wrong type at a different depth. The last one matters
    // because true must not pass as a count of 1.
    for (const char* text : {R"({"basic": {"completionRate": "high"}})", R"({"behavior": {"chapters": {}}})",
                             R"({"behavior": {"chapters": [1]}})", R"({"behavior": {"chapters": [{"title": 5}]}})",
                             R"({"privacySuppressed": "no"})", R"({"operational": {"reactions": {"loved": "4"}}})",
                             R"({"behavior": {"sessionCount": true}})"}) {
        EXPECT_THROW(dashboard_model(payload(text)), Error) << text;
    }
}

TEST(InsightsChart, DescriptionsDropAFinalZeroDecimal) {
    // Whole values lose their decimal, thousands are grouped, and 12.5 keeps its fraction. A
    // missing value replaces number and unit together, so no lone "%" is left behind.
    EXPECT_EQ(point_description({"Started", {}, 100.0, {}, -1}, "%"), "Started: 100%");
    EXPECT_EQ(point_description({"Day", {}, 1234.0, {}, -1}, ""), "Day: 1,234");
    EXPECT_EQ(point_description({"A", {}, 12.5, "Detail here.", -1}, " min"), "A: 12.5 min. Detail here.");
    EXPECT_EQ(point_description({"Gap", {}, std::nullopt, {}, -1}, "%"), "Gap: Private or unavailable");
}

// Makes points labelled 0, 1, 2 and so on; std::nullopt stands for a gap.
QList<ChartPoint> values(std::initializer_list<std::optional<double>> list) {
    QList<ChartPoint> points;
    int n = 0;
    for (const std::optional<double>& value : list) points.append({QString::number(n++), {}, value, {}, -1});
    return points;
}

TEST(InsightsChart, GeometryFollowsItsRules) {
    // The plot loses 44 on the left and 12 on the right, 12 at the top and 30 at the bottom, so
    // 356 by 242 leaves 300 by 200.
    const ChartGeometry line = chart_geometry(values({10, std::nullopt, 30, 40}), "%", false, 356, 242);
    EXPECT_EQ(line.plot, QRectF(44, 12, 300, 200));
    // The gap at index 1 splits the line, so nothing is drawn across missing data and point 0
    // stands alone.
    EXPECT_EQ(line.runs, (QList<QList<int>>{{0}, {2, 3}}));
    EXPECT_EQ(line.ticks, (QList<int>{0, 1, 2, 3}));
    EXPECT_EQ(line.positions[1], QPointF(144, 212));  // a gap keeps its place on the axis
    EXPECT_EQ(line.axis, (QStringList{"0%", "25%", "50%", "75%", "100%"}));
    EXPECT_FALSE(line.bar_width);

    // Percent axes end at 100 unless a value goes higher; 120 lifts the top, and the labels are
    // its quarters.
    EXPECT_EQ(chart_geometry(values({120, 5}), "%", false, 300, 200).axis, (QStringList{"0%", "30%", "60%", "90%", "120%"}));
    // Labels are whole numbers without the unit and can therefore repeat: with a top of 1, the
    // quarters 0.25, 0.5 and 0.75 read 0, 0 and 1.
    EXPECT_EQ(chart_geometry(values({0.5}), " min", false, 300, 200).axis, (QStringList{"0", "0", "0", "1", "1"}));
    // A lone point sits at the left edge; spacing by the number of points minus one would divide
    // by zero.
    EXPECT_EQ(chart_geometry(values({7}), "%", false, 300, 200).positions[0].x(), 44);

    const ChartGeometry bars = chart_geometry(values({1, 2, 3}), "", true, 556, 200);
    EXPECT_EQ(*bars.bar_width, 40);
    // Bars sit in the middle of equal slots instead of running from edge to edge like line points:
    // 500 / 3 is about 167 per slot, so the first centre is about 83 into the plot.
    EXPECT_EQ(bars.positions[0].x(), 44 + 500 * 0.5 / 3);

    QList<ChartPoint> thirty;
    for (int i = 0; i < 30; ++i) thirty.append({QString::number(i), {}, double(i), {}, -1});
    const ChartGeometry crowded = chart_geometry(thirty, "", false, 316, 200);
    EXPECT_EQ(crowded.stride, 8);
    // Besides each eighth point the last one, 29, gets a tick, so the end of the range is
    // labelled.
    EXPECT_EQ(crowded.ticks, (QList<int>{0, 8, 16, 24, 29}));
    // The last point lies at x 304; a 68 wide box centred on it would reach 338 in a widget of
    // 316.
    EXPECT_EQ(crowded.tick_boxes.last().left(), 316 - 68);  // kept inside the widget

    // The margins exceed this widget, so the plot is held at 1 by 1 instead of turning negative.
    // With nothing but a gap, the percent ceiling stays at 100.
    const ChartGeometry tiny = chart_geometry(values({std::nullopt}), "%", true, 20, 10);
    EXPECT_EQ(tiny.plot.size(), QSizeF(1, 1));
    EXPECT_EQ(tiny.tick_boxes[0].left(), 0);  // 0 wins in a widget narrower than a tick box
    EXPECT_EQ(tiny.ceiling, 100);
}

}  // namespace
}  // namespace evrelle::library
