/*
 * Checks the plan of the Insights pages, the tables and text built from a payload before any
 * widget exists. Most tests build the pages from JSON, pick one by title and compare its lines,
 * tables or items; the BOOK payload is reused where a full published report is needed. Others call
 * the trend table, the update line and the book comparison directly. Fallbacks get much of the
 * attention: missing values, untitled chapters, absent windows and unknown books each have a fixed
 * wording.
 */
#include "common/error.h"
#include "library/insights_pages.h"

#include <gtest/gtest.h>

namespace evrelle::library {
namespace {

OrderedJson pages_payload(std::string_view text) { return parse_ordered_json(text).value(); }

QStringList page_titles(const QList<InsightsPagePlan>& pages) {
    QStringList list;
    for (const InsightsPagePlan& page : pages) list << page.title;
    return list;
}

// Throws when the page is absent, so a test stops with the missing title instead of comparing an
// empty page. The reference points into the given list: callers that pass a temporary must copy
// the page in the same statement, as the tests below do.
const InsightsPagePlan& page_named(const QList<InsightsPagePlan>& pages, const QString& title) {
    for (const InsightsPagePlan& page : pages)
        if (page.title == title) return page;
    throw Error(title + QStringLiteral(" is not shown"));
}

// A row that is too short gives an empty cell here instead of an assertion, so the mismatch shows
// up in the comparison.
QStringList column(const InsightsTable& table, int index) {
    QStringList cells;
    for (const QStringList& row : table.rows) cells << row.value(index);
    return cells;
}

// Three chapters of two editions; the third has no title, the second no block id.
constexpr std::string_view BOOK = R"({"context": "published", "discovery": {},
  "behavior": {"sessionCount": 5, "returnRate": 0.5,
    "funnel": [{"progress": 0, "count": 10, "retention": 1}, {"progress": 0.125, "count": 6, "retention": 0.6},
               {"progress": 1, "count": 2}],
    "chapters": [
      {"editionId": "z", "chapterId": "b1", "title": "Dawn", "relativePace": 0.8, "stops": 2, "continuation": 1.4, "readersEntering": 10},
      {"editionId": "a", "title": "Storm", "relativePace": 1.2, "stops": 5, "continuation": 0.85, "retention": 0.5},
      {"editionId": "z", "chapterId": "b3", "relativePace": 0, "continuation": 0.849, "readersEntering": 4}],
    "trends": [{"date": "2026-01-02", "readers": 3, "sessions": 4, "activeSeconds": 120}]},
  "history": {"windows": {"7": [{"date": "2026-01-05", "readers": 1, "sessions": 1, "activeSeconds": 60}]}},
  "operational": {"reviewCount": 51, "reviews": [{"date": "2026-01-01", "text": "<b>Lovely</b>"}], "reactions": {"loved": 4}}})";

TEST(InsightsPages, PageOrderFollowsContextAndBehaviour) {
    // The empty discovery object in BOOK is enough to bring up the Discovery & Sales page; the
    // cases below show that null is not.
    EXPECT_EQ(page_titles(insights_pages(pages_payload(BOOK))),
              (QStringList{"Overview", "Current Insights", "Saved Snapshots", "Discovery & Sales", "Reader Engagement",
                           "Manuscript", "Reading Patterns", "Manuscript Opportunities", "Ratings & Feedback"}));
    // The cases pin down what moves or drops pages. A beta payload gets no discovery page even
    // with a discovery object, and its Beta page comes before the ratings without behaviour but
    // after them with it. A snapshot merges the first two pages into one. Suppression removes the
    // behaviour pages although 9 sessions are recorded.
    const struct {
        std::string_view payload;
        QStringList titles;
    } cases[] = {
        {R"({"context": "beta", "discovery": {}})",
         {"Overview", "Current Insights", "Saved Snapshots", "Beta", "Ratings & Feedback"}},
        {R"({"context": "beta", "behavior": {"sessionCount": 1}})",
         {"Overview", "Current Insights", "Saved Snapshots", "Reader Engagement", "Manuscript", "Reading Patterns",
          "Manuscript Opportunities", "Ratings & Feedback", "Beta"}},
        {R"({"context": "published", "discovery": null, "snapshotId": "s1"})", {"Snapshot", "Saved Snapshots", "Ratings & Feedback"}},
        {R"({"context": "published", "privacySuppressed": true, "behavior": {"sessionCount": 9}})",
         {"Overview", "Current Insights", "Saved Snapshots", "Ratings & Feedback"}},
    };
    for (const auto& one : cases) EXPECT_EQ(page_titles(insights_pages(pages_payload(one.payload))), one.titles) << one.payload;
}

TEST(InsightsPages, ManuscriptTableNamesEditionsPaceAndTint) {
    const QList<InsightsPagePlan> pages = insights_pages(pages_payload(BOOK));
    // The value(0) call yields an empty table if the page has none, so the checks below fail
    // without an index out of range.
    const InsightsTable table = page_named(pages, "Manuscript").tables().value(0);
    EXPECT_EQ(table.headings.size(), 11);
    EXPECT_EQ(table.headings.last(), "Continuation");
    // The untitled third chapter is named by its place in the whole list, not within its edition,
    // where it would be the second.
    EXPECT_EQ(column(table, 0), (QStringList{"Dawn", "Storm", "Chapter 3"}));
    // Editions are numbered by first appearance: "z" opens the book and is edition 1, although "a"
    // sorts earlier.
    EXPECT_EQ(column(table, 1), (QStringList{"Edition 1", "Edition 2", "Edition 1"}));
    // The limits 0.8 and 1.2 still count as typical; 0.79 and 1.21, checked below, do not. A pace
    // of 0 is treated as missing data, not as very slow.
    EXPECT_EQ(column(table, 6), (QStringList{"Typical", "Typical", "Not enough data"}));
    EXPECT_EQ(column(table, 4), (QStringList{"—", "50%", "—"}));
    EXPECT_EQ(table.sections, (QList<int>{0, -1, 2}));  // a chapter without a block id opens nothing
    // A continuation above 1 tints like 1; the continuation wins over the retention.
    ASSERT_EQ(table.tints.size(), 3);
    // The red share falls from 0.93 by a quarter of the value. A continuation of 1.4 is held at 1,
    // which gives 0.93 - 0.25 = 0.68.
    EXPECT_DOUBLE_EQ(*table.tints[0], 0.68);
    // Storm has both figures; its retention of 0.5 would give 0.805, while the continuation of
    // 0.85 gives 0.7175.
    EXPECT_DOUBLE_EQ(*table.tints[1], 0.93 - 0.25 * 0.85);
    EXPECT_EQ(pace_words(OrderedJson(0.79)), "Slower than book average");
    EXPECT_EQ(pace_words(OrderedJson(1.21)), "Faster than book average");
    EXPECT_EQ(pace_words(OrderedJson(nullptr)), "Not enough data");
    EXPECT_DOUBLE_EQ(tint_red(0), 0.93);
    // Index 4 is the Manuscript page, after the three opening pages and Reader Engagement. Its
    // only chapter has neither continuation nor retention, so it stays without a tint, which
    // differs from the tint for 0.
    const InsightsTable plain = insights_pages(pages_payload(R"({"behavior": {"chapters": [{"title": "A"}]}})"))[4].tables()[0];
    EXPECT_FALSE(plain.tints.value(0).has_value());
}

TEST(InsightsPages, StoppingPointsTrendsAndOpportunities) {
    const QList<InsightsPagePlan> pages = insights_pages(pages_payload(BOOK));
    const QList<InsightsTable> tables = page_named(pages, "Reading Patterns").tables();
    ASSERT_EQ(tables.size(), 2);
    // Most stops first; a missing count is 0 and keeps reading order among equals.
    EXPECT_EQ(column(tables[0], 0), (QStringList{"Storm", "Dawn", "Chapter"}));
    // The count that was sorted as 0 is still shown as a dash, so a missing figure is not passed
    // off as a measured zero.
    EXPECT_EQ(column(tables[0], 1), (QStringList{"5", "2", "—"}));
    // The 7-day window in the history takes precedence over the behaviour's own trends, whose only
    // day is 2026-01-02. Its 60 seconds become 1.0 min.
    EXPECT_EQ(tables[1].rows, (QList<QStringList>{{"2026-01-05", "1", "1", "1.0 min"}}));
    // The 30-day window is missing: the behaviour's trends stand in.
    EXPECT_EQ(column(trend_table(pages_payload(BOOK), 30), 0), QStringList{"2026-01-02"});
    // A rate missing from the payload leaves a dash inside the sentence; the sentence itself
    // stays.
    EXPECT_TRUE(page_named(pages, "Reading Patterns").lines().contains("Return rate: 50% · Not returned after 14 days: —"));

    const InsightsPagePlan opportunities = page_named(pages, "Manuscript Opportunities");
    // Items of different kinds share one list in display order, so the opportunities have to be
    // picked out by kind.
    QList<InsightsOpportunity> found;
    for (const InsightsItem& item : opportunities.items)
        if (item.kind == InsightsItem::Kind::Opportunity) found << item.opportunity;
    ASSERT_EQ(found.size(), 1);  // 0.85 is none, 0.849 is one
    EXPECT_EQ(found[0].heading, "Mapped chapter");
    EXPECT_EQ(found[0].section, 2);
    // The limit is applied to the raw 0.849, while the text rounds it to 85%. The sentence can
    // therefore show the same percentage as a chapter that is no opportunity.
    EXPECT_EQ(found[0].lines[1], "Evidence: Entry count is 85% of the preceding mapped chapter. Readers entering this chapter: 4.");

    const InsightsPagePlan engagement = page_named(pages, "Reader Engagement");
    // The step at 0.125 reads 12%, not 13%, because the exact half goes to the even number. The
    // last step has a count but no retention, so only its share is a dash.
    EXPECT_EQ(engagement.lines(), (QStringList{"Reading retention · shares of readers who started. Discovery impressions are not "
                                               "estimated.",
                                               "Started: 10 · 100%", "Reached 12%: 6 · 60%", "Completed: 2 · —"}));
    QList<std::optional<int>> bars;
    for (const InsightsItem& item : engagement.items)
        if (item.kind == InsightsItem::Kind::Progress) bars << item.value;
    // The missing retention leaves the bar without a value, which keeps it apart from a bar at 0.
    EXPECT_EQ(bars, (QList<std::optional<int>>{100, 60, std::nullopt}));
}

TEST(InsightsPages, SnapshotShowsItsFrozenLineInPlaceOfTheChooser) {
    // The payload names no context, and the frozen line still says "Published book".
    const QList<InsightsPagePlan> pages = insights_pages(pages_payload(
        R"({"snapshotId": "r-9", "createdAt": "2026-01-05", "behavior": {"sessionCount": 2,
            "trends": [{"date": "2026-01-04", "readers": 2}]}})"));
    EXPECT_EQ(pages[0].lines(), QStringList{"Published book - Frozen 2026-01-05 - Report r-9"});
    const InsightsPagePlan patterns = page_named(pages, "Reading Patterns");
    EXPECT_TRUE(patterns.lines().contains("Frozen recent context: up to 7 recorded days"));
    // Frozen data has no other window to switch to, so the chooser is left out and the line above
    // takes its place.
    for (const InsightsItem& item : patterns.items) EXPECT_NE(item.kind, InsightsItem::Kind::Trends);
    // There is no history in this snapshot, so the table falls back to the behaviour's trends.
    EXPECT_EQ(column(patterns.tables()[1], 0), QStringList{"2026-01-04"});
    const QList<InsightsPagePlan> current = insights_pages(pages_payload(BOOK));
    // Binding a reference is fine here because the list it points into has a name and outlives it.
    const QList<InsightsItem>& items = page_named(current, "Reading Patterns").items;
    EXPECT_TRUE(std::any_of(items.begin(), items.end(), [](const InsightsItem& i) { return i.kind == InsightsItem::Kind::Trends; }));
}

TEST(InsightsPages, RatingsAndBetaTables) {
    // The lambda returns the page by value, which copies it before the temporary list of pages is
    // destroyed.
    const auto ratings = [](std::string_view payload) { return page_named(insights_pages(pages_payload(payload)), "Ratings & Feedback"); };
    const InsightsPagePlan fifty_one = ratings(BOOK);
    // The reaction table has five fixed rows; only "loved" was recorded, and the others show a
    // dash.
    EXPECT_EQ(column(fifty_one.tables()[0], 1), (QStringList{"—", "4", "—", "—", "—"}));
    // The markup in the review comes back unchanged as text. The closing note depends on
    // reviewCount, not on the reviews listed: 51 brings it up with a single review in the payload,
    // and 50, checked next, does not.
    EXPECT_EQ(fifty_one.lines(), (QStringList{"Published readers are never listed individually.", "2026-01-01", "<b>Lovely</b>",
                                              "Showing the 50 most recent submitted reviews."}));
    EXPECT_EQ(ratings(R"({"operational": {"reviewCount": 50}})").lines(),
              QStringList{"Published readers are never listed individually."});

    // With no participants the Beta page still appears, with an empty table and a feedback line
    // that has nothing after its colon.
    const InsightsPagePlan empty = page_named(insights_pages(pages_payload(R"({"context": "beta"})")), "Beta");
    EXPECT_TRUE(empty.tables()[0].rows.isEmpty());
    EXPECT_EQ(empty.lines(), (QStringList{"Known beta participants", "Direct feedback counts: "}));

    // This is only the tail of an object. The lambda below puts the opening brace, the context and
    // an optional behaviour in front, so that part must end with a comma.
    constexpr std::string_view READERS = R"(
      "betaProgress": [{"displayName": "Ann", "progress": 0.5, "completed": true, "comments": 2},
                       {"displayName": "Bo", "comments": 0}],
      "betaReaders": [{"displayName": "Ann", "sessions": 3, "chapters": [{"chapterId": "c1", "entered": 1}]}]})";
    const auto beta = [&](std::string_view behaviour) {
        const std::string text = R"({"context": "beta", )" + std::string(behaviour) + std::string(READERS);
        return page_named(insights_pages(pages_payload(text)), "Beta");
    };
    const InsightsPagePlan without = beta("");
    ASSERT_EQ(without.tables().size(), 1);
    // Bo has neither progress nor completion in the payload: the first becomes a dash, the second
    // False.
    EXPECT_EQ(without.tables()[0].rows,
              (QList<QStringList>{{"Ann", "50%", "True", "Not started"}, {"Bo", "—", "False", "Not started"}}));
    EXPECT_EQ(without.lines()[1], "Direct feedback counts: Ann: 2, Bo: 0");
    const InsightsPagePlan with = beta(R"("behavior": {"sessionCount": 4},)");
    // Behaviour adds two tables for the same readers, so betaReaders alone, as in the payload
    // before, is not enough to show them.
    ASSERT_EQ(with.tables().size(), 3);
    // Ann's chapter recorded only how often it was entered; the other figures keep their columns
    // with dashes.
    EXPECT_EQ(with.tables()[2].rows, (QList<QStringList>{{"Ann", "c1", "1", "—", "—", "—", "—", "—"}}));
}

TEST(InsightsPages, DiscoveryFallsBackToItsDefaultSentences) {
    const InsightsPagePlan page = page_named(insights_pages(pages_payload(BOOK)), "Discovery & Sales");
    // The discovery object in BOOK is empty, yet the nine rows are listed with dashes, so the
    // layout does not depend on which figures exist.
    EXPECT_EQ(page.tables()[0].rows.size(), 9);
    EXPECT_EQ(page.tables()[0].rows[3], (QStringList{"Sample completion rate", "—"}));
    EXPECT_EQ(page.lines()[1], "Discovery results appear when readers share anonymous activity.");
    EXPECT_EQ(page.lines()[2], "Verified sales and conversion data are not available yet.");
    // A wrong type is reported as an error; only absent values get the default sentences.
    EXPECT_THROW(insights_pages(pages_payload(R"({"context": "published", "discovery": {"purchases": "many"}})")), Error);
}

TEST(InsightsPages, UpdateLineInMountainTime) {
    const QDateTime later = QDateTime::fromString(QStringLiteral("2026-03-01T12:00:00Z"), Qt::ISODate);
    // This is 1:00 PM Mountain time on the day of the second case, so that update reads "today",
    // while the later date makes the others spell out theirs. Passing the time in keeps the
    // results independent of the clock.
    const QDateTime same_day = QDateTime::fromString(QStringLiteral("2026-01-05T20:00:00Z"), Qt::ISODate);
    const struct {
        std::string_view payload;
        QDateTime now;
        QString line;
    } cases[] = {
        {R"({"updatedAt": "2026-01-05T09:05:00Z"})", later, "Updated Jan 5, 2026 at 2:05 AM MT"},
        {R"({"updatedAt": "2026-01-05T09:05:00.250Z"})", same_day, "Updated today at 2:05 AM MT"},
        {R"({"updatedAt": "2026-07-05T08:05:00Z"})", later, "Updated Jul 5, 2026 at 2:05 AM MT"},  // summer offset, still MT
        {R"({"updatedAt": "yesterday"})", later, "Saved daily update available"},
        {R"({})", later, "Next update after reader activity is processed"},
        {R"({"snapshotId": "s1", "createdAt": "2026-01-05T21:30:00Z", "updatedAt": "x"})", later,
         "Frozen snapshot · Updated Jan 5, 2026 at 2:30 PM MT"},
    };
    // In January 09:05 UTC minus 7 hours is 2:05 AM, and in July 08:05 UTC minus 6 hours is the
    // same. An unreadable time and a missing one get different sentences. A snapshot goes by
    // createdAt, so its unreadable updatedAt does no harm.
    for (const auto& one : cases) EXPECT_EQ(update_line(pages_payload(one.payload), one.now), one.line) << one.payload;
    EXPECT_EQ(update_tooltip(pages_payload("{}")),
              "Daily Insights · last updated: Awaiting first sync\nDaily processing: approximately 2:00 AM Mountain time.");
}

TEST(InsightsPages, ComparisonNamesBooksAndSumsRecordedRereads) {
    // The four entries cover a book the lookup knows, a simulated one, an unknown id and an empty
    // object.
    const OrderedJson books = pages_payload(R"([
        {"bookId": "pub-1", "basic": {"started": 12, "completionRate": 0.456},
         "behavior": {"averageSessionSeconds": 95, "returnRate": 0.5, "averagePace": 212.34,
                      "chapters": [{"rereads": 2}, {}, {"rereads": 3}]},
         "discovery": {"sampleStarts": 4, "sampleToPurchaseConversion": 0.125}},
        {"bookId": "Test Book B", "testData": true, "behavior": {"chapters": [{}, {"rereads": null}]}},
        {"bookId": "pub-9", "behavior": {"chapters": [{"rereads": 1.5}, {"rereads": 1}]}},
        {}])");
    // Stands in for the library's titles and knows just one id, so the other rows have to find
    // their names another way.
    const InsightsTable rows = comparison_table(books, [](const QString& id) {
        return id == u"pub-1" ? std::optional<QString>(QStringLiteral("The Storm")) : std::nullopt;
    });
    ASSERT_EQ(rows.headings.size(), 13);
    EXPECT_EQ(rows.headings[8], "Recorded rereads");
    // Rereads are summed over the chapters that have them, 2 + 3 = 5, skipping the one without.
    // Other cells show the rounding: 0.456 becomes 46%, 212.34 becomes 212.3, and the exact half
    // in 12.5% goes to 12%.
    EXPECT_EQ(rows.rows[0], (QStringList{"The Storm", "12", "46%", "1.6 min", "—", "50%", "—", "212.3", "5", "4", "—", "—", "12%"}));
    // A simulated entry keeps its own name; no chapter with rereads sums to nothing.
    EXPECT_EQ(rows.rows[1].value(0), "Test Book B");
    EXPECT_EQ(rows.rows[1].value(8), "—");
    // An id without a title is replaced by the place in the list, counted from 1, so the raw id
    // "pub-9" is not shown.
    EXPECT_EQ(rows.rows[2].value(0), "Book 3");
    // The sum 1.5 + 1 keeps its fraction, while the whole sum above is printed as 5 without a
    // decimal.
    EXPECT_EQ(rows.rows[2].value(8), "2.5");
    // An entry without data still fills the 13 columns, so the row lines up with the headings.
    EXPECT_EQ(rows.rows[3], (QStringList{"Book 4", "—", "—", "—", "—", "—", "—", "—", "—", "—", "—", "—", "—"}));
    EXPECT_THROW(comparison_table(pages_payload(R"([{"basic": {"started": "many"}}])"), [](const QString&) { return std::nullopt; }),
                 Error);
}

}  // namespace
}  // namespace evrelle::library
