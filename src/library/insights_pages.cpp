/*
 * Turns one insights payload into an ordered list of pages, each an ordered list of items such as
 * labels, tables, bars and cards that a view can draw in sequence. insights_pages() drives it: it
 * chooses the pages from the snapshot state, the context and whether safe_behavior() has content,
 * then hands each detail page to a filler that appends items in display order. Figures become
 * strings on the way in, mostly through text(). Manuscript rows and opportunity cards also carry
 * an index into the payload's chapter list, so that list must keep its order between planning a
 * page and opening a section.
 */
#include "library/insights_pages.h"

#include "author_hub/insights_cells.h"
#include "library/insights_model.h"

#include <QLocale>
#include <QTimeZone>
#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

namespace evrelle::library {

namespace {

using Kind = InsightsItem::Kind;

// Leaves the kind untouched, so it relies on a new InsightsItem starting as Kind::Label; lines()
// would miss these texts otherwise.
InsightsItem label(const QString& text, const QString& tooltip = {}) {
    InsightsItem item;
    item.text = text;
    item.tooltip = tooltip;
    return item;
}

// Stretch, Snapshots and Trends items are complete with the kind alone: they mark a place on the
// page and carry no content from here.
InsightsItem of_kind(Kind kind) {
    InsightsItem item;
    item.kind = kind;
    return item;
}

// Takes the table by value so that callers can move a finished one in without copying its rows.
InsightsItem table_item(InsightsTable table) {
    InsightsItem item = of_kind(Kind::Table);
    item.table = std::move(table);
    return item;
}

InsightsItem dashboard(bool overview_only) {
    InsightsItem item = of_kind(Kind::Dashboard);
    item.overview_only = overview_only;
    return item;
}

// Fixes the column count and order. Nothing checks the rows appended later, so each row must list
// its cells in the order of these headings.
InsightsTable table(QStringList headings) {
    InsightsTable made;
    made.headings = std::move(headings);
    return made;
}

// Looks the member up with payload_member() rather than payload_number(), so one helper serves
// names and dates as well as figures.
QString cell(const OrderedJson& record, std::string_view key, bool percent = false, bool seconds = false) {
    return text(payload_member(record, key), percent, seconds);
}

// Ties to even, as the round-to-nearest mode of the floating-point unit does.
qint64 whole(double value) { return qint64(std::nearbyint(value)); }

// Converted once at start-up and shared as the tooltip of the manuscript heading and of the
// reading pattern measures.
const QString PACE = QString::fromUtf8(author_hub::PACE_EXPLANATION);

// The table has the same nine rows whatever the payload holds; a measurement without a result
// keeps its row, which is what the closing note about the dash explains.
void discovery_details(InsightsPagePlan& page, const OrderedJson& discovery) {
    page.items.append(label(QStringLiteral("Discovery activity · unique readers per work")));
    struct Row {
        const char* name;
        const char* key;
        bool percent;
    };
    // Array order is row order. The flag is true for the two ratios, which are shown as
    // percentages, and false for plain counts.
    constexpr std::array<Row, 9> ROWS{{{"Book detail views", "pageViews", false},
                                       {"Sample starts", "sampleStarts", false},
                                       {"Sample completions", "sampleCompletions", false},
                                       {"Sample completion rate", "sampleCompletionRate", true},
                                       {"First mapped chapter completions", "firstChapterCompletions", false},
                                       {"Author profile opens", "authorProfileOpens", false},
                                       {"Other author works opened", "otherAuthorWorkOpens", false},
                                       {"Verified purchases", "purchases", false},
                                       {"Sample-to-purchase conversion", "sampleToPurchaseConversion", true}}};
    InsightsTable rows = table({QStringLiteral("Measurement"), QStringLiteral("Result")});
    for (const Row& row : ROWS)
        rows.rows.append({QString::fromUtf8(row.name), text(payload_number(discovery, row.key), row.percent)});
    page.items.append(table_item(std::move(rows)));
    // The payload's own wording takes precedence here and for purchases below; the fixed sentence
    // stands in only when that text is empty.
    const QString window = payload_text(discovery, "measurementWindow");
    page.items.append(label(window.isEmpty() ? QStringLiteral("Discovery results appear when readers share anonymous activity.")
                                             : window));
    const QString purchases = payload_text(discovery, "purchaseMeasurement");
    page.items.append(label(purchases.isEmpty() ? QStringLiteral("Verified sales and conversion data are not available yet.")
                                                : purchases));
    page.items.append(label(QStringLiteral("A dash means unavailable. Free acquisitions are not counted as paid sales.")));
    page.items.append(of_kind(Kind::Stretch));
}

// Each funnel milestone adds two items, a label and then its bar, and the view depends on that
// order to keep them together.
void engagement(InsightsPagePlan& page, const OrderedJson& behavior) {
    page.items.append(label(QStringLiteral("Reading retention · shares of readers who started. Discovery impressions are not estimated.")));
    for (const OrderedJson& milestone : payload_list(behavior, "funnel", true)) {
        const std::optional<double> progress = payload_real(milestone, "progress");
        // The ends are matched exactly and everything between is rounded: 0.25 gives "Reached
        // 25%", 0.125 becomes 12.5 and rounds to the even 12, and 0.999 gives "Reached 100%"
        // rather than "Completed". A missing progress equals neither end, so it falls through to
        // the dash.
        const QString name = progress == 0.0   ? QStringLiteral("Started")
                             : progress == 1.0 ? QStringLiteral("Completed")
                                               : QStringLiteral("Reached ") +
                                                     (progress ? QString::number(whole(*progress * 100)) : QStringLiteral("—")) +
                                                     QStringLiteral("%");
        page.items.append(label(name + QStringLiteral(": ") + cell(milestone, "count") + QStringLiteral(" · ") +
                                cell(milestone, "retention", true)));
        InsightsItem bar = of_kind(Kind::Progress);
        // Without a retention the bar keeps its default value but is still appended, so the label
        // and bar pairs stay in step. A retention of 0.5 sets 50.
        if (const std::optional<double> retention = payload_real(milestone, "retention")) bar.value = int(whole(*retention * 100));
        page.items.append(bar);
    }
    page.items.append(of_kind(Kind::Stretch));
}

// Builds one row per chapter in payload order. The rows, sections and tints lists run in parallel,
// so each pass of the loop must append exactly once to all three; skipping one would shift the
// links or colours of the rows that follow.
void manuscript(InsightsPagePlan& page, const OrderedJson& chapters) {
    page.items.append(label(QStringLiteral("Chapter signals retain edition identity. Missing chapter mappings are omitted, never "
                                           "guessed. Double-click a row to open the linked manuscript."),
                            PACE));
    InsightsTable rows = table({QStringLiteral("Chapter"), QStringLiteral("Edition"), QStringLiteral("Entering"),
                                QStringLiteral("Completing"), QStringLiteral("Retention"), QStringLiteral("Active time"),
                                QStringLiteral("Relative pace"), QStringLiteral("Rereads"), QStringLiteral("Stops"),
                                QStringLiteral("Forward jumps"), QStringLiteral("Continuation")});
    rows.tooltip = QStringLiteral("Retention measures completion within this chapter. The additional continuation column compares "
                                  "entry counts with the preceding mapped chapter. Jumps and rereads may affect these signals.");
    // These are positions in the headings above, Chapter and Retention, and must be changed along
    // with them if a column is inserted or moved.
    rows.tinted_columns = {0, 4};
    // Holds the distinct edition ids in order of first appearance; an id's position plus one is
    // its displayed number. Ids A, B, A give Edition 1, Edition 2, Edition 1. Chapters whose id
    // reads as null compare equal and share one number.
    QList<OrderedJson> editions;
    for (qsizetype index = 0; index < qsizetype(chapters.size()); ++index) {
        const OrderedJson& chapter = chapters[size_t(index)];
        const OrderedJson& edition = payload_member(chapter, "editionId");
        qsizetype number = editions.indexOf(edition);
        if (number < 0) {
            editions.append(edition);
            number = editions.size() - 1;
        }
        const QString title = payload_text(chapter, "title");
        // An untitled chapter is named by its place in the full list, so the third one reads
        // "Chapter 3" even when the first two have titles.
        rows.rows.append({title.isEmpty() ? QStringLiteral("Chapter ") + QString::number(index + 1) : title,
                          QStringLiteral("Edition ") + QString::number(number + 1), cell(chapter, "readersEntering"),
                          cell(chapter, "readersCompleting"), cell(chapter, "retention", true),
                          cell(chapter, "averageActiveSeconds", false, true), pace_words(payload_number(chapter, "relativePace")),
                          cell(chapter, "rereads"), cell(chapter, "stops"), cell(chapter, "forwardJumps"),
                          cell(chapter, "continuation", true)});
        // A chapter without a block id is shown but opens nothing.
        rows.sections.append(payload_id(chapter, "chapterId").isEmpty() ? -1 : int(index));
        // The tint prefers continuation and falls back to retention. With neither, an empty
        // optional is stored so that the row keeps its slot. A continuation of 0.6 gives a red of
        // 0.78, whatever the retention is.
        std::optional<double> signal = payload_real(chapter, "continuation");
        if (!signal) signal = payload_real(chapter, "retention");
        rows.tints.append(signal ? std::optional(tint_red(*signal)) : std::nullopt);
    }
    page.items.append(table_item(std::move(rows)));
}

// Lists the time and session measures, then the chapters ranked by stops, then the recent trend.
// Only the trend part differs between a live payload and a snapshot.
void patterns(InsightsPagePlan& page, const InsightsPayload& payload, const OrderedJson& behavior, bool snapshot) {
    struct Measure {
        const char* title;
        const char* key;
        bool seconds;
    };
    // The flag selects duration formatting in text(); session counts and words per minute are
    // shown as plain numbers.
    constexpr std::array<Measure, 7> MEASURES{{{"Average active reading per reader", "averageActiveSeconds", true},
                                               {"Median active reading per reader", "medianActiveSeconds", true},
                                               {"Average session", "averageSessionSeconds", true},
                                               {"Median session", "medianSessionSeconds", true},
                                               {"Sessions", "sessionCount", false},
                                               {"Median sessions to completion", "medianSessionsToCompletion", false},
                                               {"Average words/minute", "averagePace", false}}};
    for (const Measure& measure : MEASURES) {
        page.items.append(label(QString::fromUtf8(measure.title) + QStringLiteral(": ") +
                                    text(payload_number(behavior, measure.key), false, measure.seconds),
                                PACE));
    }
    page.items.append(label(QStringLiteral("Return rate: ") + text(payload_number(behavior, "returnRate"), true) +
                            QStringLiteral(" · Not returned after 14 days: ") + text(payload_number(behavior, "inactiveReaders"))));
    page.items.append(label(QStringLiteral("Frequent stopping points"),
                            QStringLiteral("A session ending here only means the reader stopped at this location. It does not "
                                           "indicate why.")));
    const OrderedJson& chapters = payload_list(behavior, "chapters", true);
    // Sorting indices leaves the payload's chapter list untouched and avoids copying whole JSON
    // records.
    QList<int> order(qsizetype(chapters.size()));
    std::iota(order.begin(), order.end(), 0);
    // A chapter without a stops figure ranks as zero, but its row below still shows the value as
    // missing, because the cell reads the member again.
    const auto stops = [&](int index) { return payload_real(chapters[size_t(index)], "stops").value_or(0); };
    // The stable sort keeps chapters with equal stops in book order: stops of 2, 5, 2 give the
    // index order 1, 0, 2. The comparison must stay strict, since sorting with >= would break the
    // ordering the algorithm requires.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return stops(a) > stops(b); });
    InsightsTable ends = table({QStringLiteral("Chapter"), QStringLiteral("Sessions ending")});
    // Rows follow rank, so a row's position no longer tells its place in the book, and the
    // fallback title carries no number. No section links are stored for this table.
    for (int index : order) {
        const OrderedJson& chapter = chapters[size_t(index)];
        const QString title = payload_text(chapter, "title");
        ends.rows.append({title.isEmpty() ? QStringLiteral("Chapter") : title, cell(chapter, "stops")});
    }
    page.items.append(table_item(std::move(ends)));
    // A snapshot gets a fixed caption where a live page gets the Trends item. The table after it
    // is built for the first trend window in both cases.
    page.items.append(snapshot ? label(QStringLiteral("Frozen recent context: up to 7 recorded days")) : of_kind(Kind::Trends));
    page.items.append(table_item(trend_table(payload, TREND_WINDOWS[0])));
}

// Makes one card per chapter whose continuation is known and low. The card's sentences are fixed,
// and the payload's figures appear only in the evidence line.
void opportunities_tab(InsightsPagePlan& page, const OrderedJson& chapters) {
    page.items.append(label(QStringLiteral("Reader observations identify sections worth reviewing. They do not grade your writing "
                                           "or explain why readers behaved this way.")));
    bool any = false;
    for (qsizetype index = 0; index < qsizetype(chapters.size()); ++index) {
        const OrderedJson& chapter = chapters[size_t(index)];
        const std::optional<double> continuation = payload_real(chapter, "continuation");
        // A missing continuation is skipped, not treated as zero. The limit itself is excluded:
        // 0.84 makes a card and 0.85 does not. Staying below 1 is also what keeps the "Fewer
        // readers entered" sentence true, so the limit must not be raised above that.
        if (!continuation || *continuation >= 0.85) continue;
        any = true;
        const QString title = payload_text(chapter, "title");
        InsightsItem item = of_kind(Kind::Opportunity);
        item.opportunity.heading = title.isEmpty() ? QStringLiteral("Mapped chapter") : title;
        item.opportunity.description = QStringLiteral("Reader continuation");
        item.opportunity.lines = {
            QStringLiteral("Observation: Fewer readers entered this chapter than the preceding mapped chapter."),
            QStringLiteral("Evidence: Entry count is ") + cell(chapter, "continuation", true) +
                QStringLiteral(" of the preceding mapped chapter. Readers entering this chapter: ") +
                cell(chapter, "readersEntering") + QStringLiteral("."),
            QStringLiteral("Possible explanation: Readers may have paused, changed reading order, or not reached this chapter "
                           "yet. This is not proof of abandonment."),
            QStringLiteral("Suggested review: Examine the transition and chapter opening alongside the chapter statistics. These "
                           "results relate to the saved reading edition."),
        };
        // This is the chapter's index in the full payload list, not the card's position on the
        // page; -1 means that there is no manuscript section to open.
        item.opportunity.section = payload_id(chapter, "chapterId").isEmpty() ? -1 : int(index);
        page.items.append(item);
    }
    // Keeps the page from showing only its introduction when no chapter passed the filter.
    if (!any) page.items.append(label(QStringLiteral("No chapter continuation observations are available from the current daily results.")));
    page.items.append(of_kind(Kind::Stretch));
}

// Reads everything from the operational part of the payload, not from behaviour, which is why
// insights_pages() can show this page even when behaviour is empty.
void ratings_tab(InsightsPagePlan& page, const InsightsPayload& payload) {
    const OrderedJson& operational = payload_object(payload, "operational");
    const OrderedJson& reactions = payload_object(operational, "reactions");
    constexpr std::array<std::pair<const char*, const char*>, 5> REACTIONS{
        {{"Obsessed", "obsessed"}, {"Loved it", "loved"}, {"Liked it", "liked"}, {"Okay", "okay"}, {"Nope", "nope"}}};
    InsightsTable totals = table({QStringLiteral("Reaction"), QStringLiteral("Total")});
    for (const auto& [name, key] : REACTIONS) totals.rows.append({QString::fromUtf8(name), text(payload_number(reactions, key))});
    page.items.append(table_item(std::move(totals)));
    page.items.append(label(QStringLiteral("Published readers are never listed individually.")));
    // A review becomes two consecutive labels, the date and then the text, so both also appear in
    // the result of lines().
    for (const OrderedJson& review : payload_list(operational, "reviews", true)) {
        page.items.append(label(payload_text(review, "date")));
        page.items.append(label(payload_text(review, "text")));
    }
    // The note depends on the reported count alone: 51 shows it, while 50 or a missing count does
    // not. The list of reviews is not shortened here.
    const std::optional<double> count = payload_real(operational, "reviewCount");
    if (count && *count > 50) page.items.append(label(QStringLiteral("Showing the 50 most recent submitted reviews.")));
}

// Works in two layers. Participants and their comment counts come from betaProgress and are shown
// in either case; the session and chapter tables come from betaReaders and need behaviour to be
// available.
void beta_tab(InsightsPagePlan& page, const InsightsPayload& payload, bool behavior) {
    page.items.append(label(QStringLiteral("Known beta participants")));
    const OrderedJson& progress = payload_list(payload, "betaProgress", true);
    InsightsTable known = table({QStringLiteral("Reader"), QStringLiteral("Progress"), QStringLiteral("Complete"),
                                 QStringLiteral("Last activity")});
    QStringList counts;
    for (const OrderedJson& reader : progress) {
        // An empty activity text is the one sign used for a reader who has not begun; the progress
        // figure plays no part in that choice.
        const QString last = payload_text(reader, "lastActivity");
        known.rows.append({cell(reader, "displayName"), cell(reader, "progress", true),
                           payload_flag(reader, "completed") ? QStringLiteral("True") : QStringLiteral("False"),
                           last.isEmpty() ? QStringLiteral("Not started") : last});
        counts << cell(reader, "displayName") + QStringLiteral(": ") + cell(reader, "comments");
    }
    page.items.append(table_item(std::move(known)));
    page.items.append(label(QStringLiteral("Direct feedback counts: ") + counts.join(QStringLiteral(", "))));
    const OrderedJson& readers = payload_list(payload, "betaReaders", true);
    // Leaves the page with the participant table and the feedback counts alone. The closing note
    // about session endings belongs to the tables below, so it is left out too.
    if (!behavior || readers.empty()) return;
    InsightsTable totals = table({QStringLiteral("Reader"), QStringLiteral("Sessions"), QStringLiteral("Active time"),
                                  QStringLiteral("Rereads"), QStringLiteral("Forward skips"), QStringLiteral("Comments")});
    // A flat table with one row per reader and chapter. The reader's name is repeated on each row
    // because rows are not grouped.
    InsightsTable by_chapter = table({QStringLiteral("Reader"), QStringLiteral("Chapter"), QStringLiteral("Entered"),
                                      QStringLiteral("Completed"), QStringLiteral("Active time"), QStringLiteral("Rereads"),
                                      QStringLiteral("Forward skips"), QStringLiteral("Comments")});
    for (const OrderedJson& reader : readers) {
        const QString name = cell(reader, "displayName");
        totals.rows.append({name, cell(reader, "sessions"), cell(reader, "activeSeconds", false, true), cell(reader, "rereads"),
                            cell(reader, "forwardJumps"), cell(reader, "comments")});
        for (const OrderedJson& chapter : payload_list(reader, "chapters", true)) {
            // Unlike the other chapter tables, an untitled chapter shows its id here instead of a
            // generic name.
            const QString title = payload_text(chapter, "title");
            by_chapter.rows.append({name, title.isEmpty() ? cell(chapter, "chapterId") : title, cell(chapter, "entered"),
                                    cell(chapter, "completed"), cell(chapter, "activeSeconds", false, true),
                                    cell(chapter, "rereads"), cell(chapter, "forwardJumps"), cell(chapter, "comments")});
        }
    }
    page.items.append(table_item(std::move(totals)));
    page.items.append(table_item(std::move(by_chapter)));
    page.items.append(label(QStringLiteral("Session endings are ordinary breaks. Exact elapsed completion time and significant-pause "
                                           "duration are not collected; no estimates are shown.")));
}

InsightsPagePlan named(const QString& title) { return InsightsPagePlan{title, {}}; }

}  // namespace

// Collects label texts in page order. Text held by other kinds, such as opportunity cards and
// table cells, is not included.
QStringList InsightsPagePlan::lines() const {
    QStringList found;
    for (const InsightsItem& item : items)
        if (item.kind == Kind::Label) found << item.text;
    return found;
}

// Returns copies, so changing a returned table does not alter the plan.
QList<InsightsTable> InsightsPagePlan::tables() const {
    QList<InsightsTable> found;
    for (const InsightsItem& item : items)
        if (item.kind == Kind::Table) found << item.table;
    return found;
}

// Builds one row per book in the order given. title_of supplies the display name for a book id and
// returns no value when it has none.
InsightsTable comparison_table(const OrderedJson& books, const std::function<std::optional<QString>(const QString&)>& title_of) {
    InsightsTable rows = table({QStringLiteral("Book"), QStringLiteral("Starts"), QStringLiteral("Completion"),
                                QStringLiteral("Average session"), QStringLiteral("Active reading"), QStringLiteral("Return rate"),
                                QStringLiteral("Sessions to completion"), QStringLiteral("Qualified words/min"),
                                QStringLiteral("Recorded rereads"), QStringLiteral("Sample starts"), QStringLiteral("Sample completion"),
                                QStringLiteral("Detail views"), QStringLiteral("Purchase conversion")});
    int number = 0;
    for (const OrderedJson& entry : books) {
        ++number;
        const QString id = payload_text(entry, "bookId");
        std::optional<QString> name = title_of(id);
        // The number is the book's place in the whole list, not a count of unnamed books: if only
        // the third entry lacks a title, it reads "Book 3". Entries flagged as test data show
        // their id instead.
        if (!name) name = payload_flag(entry, "testData") ? id : QStringLiteral("Book %1").arg(number);
        const OrderedJson& basic = payload_object(entry, "basic");
        const OrderedJson& behavior = payload_object(entry, "behavior");
        const OrderedJson& discovery = payload_object(entry, "discovery");
        // The one sum the page makes: rereads of the chapters that report them.
        OrderedJson rereads;
        // Two sums run side by side because a JSON integer and a JSON real are kept apart. The
        // integer sum is used only if every reported value was an integer: 2 and 3 give the
        // integer 5, while 2 and 1.5 give the real 3.5.
        bool whole_counts = true;
        qint64 count = 0;
        double amount = 0;
        for (const OrderedJson& chapter : payload_list(behavior, "chapters", true)) {
            const OrderedJson& value = payload_number(chapter, "rereads");
            // Chapters that report nothing add nothing and do not mark the total as known.
            if (value.is_null()) continue;
            whole_counts = whole_counts && value.is_number_integer();
            if (value.is_number_integer()) count += value.get<qint64>();
            amount += value.get<double>();
            // Marks that at least one chapter reported a figure. Without this mark the total stays
            // null, which keeps "not reported" distinct from a true total of zero.
            rereads = 0;
        }
        if (!rereads.is_null()) rereads = whole_counts ? OrderedJson(count) : OrderedJson(amount);
        rows.rows.append({*name, text(payload_number(basic, "started")), text(payload_number(basic, "completionRate"), true),
                          text(payload_number(behavior, "averageSessionSeconds"), false, true),
                          text(payload_number(behavior, "averageActiveSeconds"), false, true),
                          text(payload_number(behavior, "returnRate"), true), text(payload_number(behavior, "medianSessionsToCompletion")),
                          text(payload_number(behavior, "averagePace")), text(rereads), text(payload_number(discovery, "sampleStarts")),
                          text(payload_number(discovery, "sampleCompletionRate"), true), text(payload_number(discovery, "pageViews")),
                          text(payload_number(discovery, "sampleToPurchaseConversion"), true)});
    }
    return rows;
}

// Higher values mean faster reading. Both limits count as typical, so 0.8 and 1.2 give "Typical"
// and 0.79 gives "Slower than book average". The type test has to come first, because
// get<double>() throws on null or text.
QString pace_words(const OrderedJson& relative_pace) {
    if (!relative_pace.is_number() || relative_pace.get<double>() == 0) return QStringLiteral("Not enough data");
    const double pace = relative_pace.get<double>();
    if (pace < 0.8) return QStringLiteral("Slower than book average");
    if (pace <= 1.2) return QStringLiteral("Typical");
    return QStringLiteral("Faster than book average");
}

// Maps a share to a red level that falls as the signal rises: 0 gives 0.93, 0.5 gives 0.805 and 1
// gives 0.68. The clamp matters because continuation can exceed 100%; 1.3 gives 0.68 as well.
double tint_red(double signal) { return 0.93 - 0.25 * std::clamp(signal, 0.0, 1.0); }

// Prefers the saved history window for the given number of days, whose key is that number as text,
// so 7 looks up "7".
InsightsTable trend_table(const InsightsPayload& payload, int days) {
    const OrderedJson& windows = payload_object(payload_object(payload, "history"), "windows");
    const std::string key = std::to_string(days);
    // Only a null window falls back to the behaviour's trends, and that list is not cut to the
    // requested days. A window that is present but empty gives a table without rows. The fallback
    // goes through safe_behavior(), the same gate that decides the detail pages.
    const OrderedJson& rows = payload_member(windows, key).is_null() ? payload_list(safe_behavior(payload), "trends", true)
                                                                     : payload_list(windows, key, true);
    InsightsTable made = table({QStringLiteral("Date"), QStringLiteral("Readers"), QStringLiteral("Sessions"),
                                QStringLiteral("Active time")});
    for (const OrderedJson& day : rows)
        made.rows.append({cell(day, "date"), cell(day, "readers"), cell(day, "sessions"), cell(day, "activeSeconds", false, true)});
    return made;
}

// The current time is a parameter, so the choice between "today" and a written date depends only
// on the arguments.
QString update_line(const InsightsPayload& payload, const QDateTime& now) {
    const bool snapshot = is_snapshot(payload);
    const QString stamp = payload_text(payload, snapshot ? "createdAt" : "updatedAt");
    if (stamp.isEmpty()) return QString::fromUtf8(NO_UPDATE_YET);
    QDateTime when = QDateTime::fromString(stamp, Qt::ISODateWithMs);
    // A stamp that the millisecond form rejects is tried once more as plain ISO before it counts
    // as unreadable.
    if (!when.isValid()) when = QDateTime::fromString(stamp, Qt::ISODate);
    const QTimeZone denver("America/Denver");
    QString line;
    // The zone is tested as well because the system's time zone data may lack it. Either failure
    // gives a general sentence instead of a wrong time.
    if (!when.isValid() || !denver.isValid()) {
        line = QStringLiteral("Saved daily update available");
    } else {
        // Both moments are moved to Denver before their dates are compared, so the day turns at
        // midnight there, not in UTC or on the user's machine. A stamp of 03:00 UTC still belongs
        // to the previous Denver day.
        const QDateTime local = when.toTimeZone(denver);
        // Fixes month names and AM/PM to US English whatever the system language is, to match the
        // English words around them.
        const QLocale english(QLocale::English, QLocale::UnitedStates);
        const QString day = local.date() == now.toTimeZone(denver).date() ? QStringLiteral("today")
                                                                         : english.toString(local.date(), QStringLiteral("MMM d, yyyy"));
        line = QStringLiteral("Updated ") + day + QStringLiteral(" at ") + english.toString(local.time(), QStringLiteral("h:mm AP")) +
               QStringLiteral(" MT");
    }
    // The prefix also goes before the general sentence, but not before the no-update text, which
    // has already been returned.
    return snapshot ? QStringLiteral("Frozen snapshot · ") + line : line;
}

// Shows the stamp exactly as stored, without parsing, so a stamp that update_line() could not read
// is still visible here. The key must be chosen as it is there, or the line and its tooltip would
// describe different moments.
QString update_tooltip(const InsightsPayload& payload) {
    const bool snapshot = is_snapshot(payload);
    const QString stamp = payload_text(payload, snapshot ? "createdAt" : "updatedAt");
    return (snapshot ? QStringLiteral("Snapshot time: ") : QStringLiteral("Daily Insights · last updated: ")) +
           (stamp.isEmpty() ? QStringLiteral("Awaiting first sync") : stamp) +
           QStringLiteral("\nDaily processing: approximately 2:00 AM Mountain time.");
}

// The order of the appends is the order of the pages. The opening pages and the saved snapshots
// are added in all cases; what follows depends on the context and on behaviour.
QList<InsightsPagePlan> insights_pages(const InsightsPayload& payload) {
    QList<InsightsPagePlan> pages;
    const bool snapshot = is_snapshot(payload);
    // A snapshot has a single page with the full dashboard under an identifying line. A live
    // payload has two, the overview form and the full form.
    if (snapshot) {
        InsightsPagePlan page = named(QStringLiteral("Snapshot"));
        const QString book = payload_text(payload, "bookTitle");
        page.items.append(label((book.isEmpty() ? QStringLiteral("Published book") : book) + QStringLiteral(" - Frozen ") +
                                text(payload_member(payload, "createdAt")) + QStringLiteral(" - Report ") +
                                text(payload_member(payload, "snapshotId"))));
        page.items.append(dashboard(false));
        pages.append(page);
    } else {
        InsightsPagePlan overview = named(QStringLiteral("Overview"));
        overview.items.append(dashboard(true));
        pages.append(overview);
        InsightsPagePlan current = named(QStringLiteral("Current Insights"));
        current.items.append(dashboard(false));
        pages.append(current);
    }
    InsightsPagePlan saved = named(QStringLiteral("Saved Snapshots"));
    saved.items.append(of_kind(Kind::Snapshots));
    pages.append(saved);
    const QString context = payload_text(payload, "context");
    // The null test comes before payload_object() so that a payload without discovery results gets
    // no page, instead of a page of dashes.
    if (context == u"published" && !payload_member(payload, "discovery").is_null()) {
        InsightsPagePlan page = named(QStringLiteral("Discovery & Sales"));
        discovery_details(page, payload_object(payload, "discovery"));
        pages.append(page);
    }
    const bool beta = context == u"beta";
    const OrderedJson& behavior = safe_behavior(payload);
    // The page is filled before it is appended, because append() stores a copy and later changes
    // to the local page would be lost. The filler runs at once, so the lambdas below can capture
    // local variables by reference.
    const auto add = [&](const QString& title, const auto& fill) {
        InsightsPagePlan page = named(title);
        fill(page);
        pages.append(page);
    };
    // Shared by both branches below. On the short path the flag is false, so beta_tab() stops
    // after the participants and their feedback counts.
    const auto beta_page = [&](InsightsPagePlan& page) { beta_tab(page, payload, !behavior.empty()); };
    const auto ratings_page = [&](InsightsPagePlan& page) { ratings_tab(page, payload); };
    // Without behaviour, only the pages that can stand without it are added. Beta comes before the
    // ratings here but after them in the full list, so a page's position should not be used to
    // identify it.
    if (behavior.empty()) {
        if (beta) add(QStringLiteral("Beta"), beta_page);
        add(QStringLiteral("Ratings & Feedback"), ratings_page);
        return pages;
    }
    // The manuscript and opportunity pages receive this same list, so the section indices they
    // store refer to the same chapters.
    const OrderedJson& chapters = payload_list(behavior, "chapters", true);
    add(QStringLiteral("Reader Engagement"), [&](InsightsPagePlan& page) { engagement(page, behavior); });
    add(QStringLiteral("Manuscript"), [&](InsightsPagePlan& page) { manuscript(page, chapters); });
    add(QStringLiteral("Reading Patterns"), [&](InsightsPagePlan& page) { patterns(page, payload, behavior, snapshot); });
    add(QStringLiteral("Manuscript Opportunities"), [&](InsightsPagePlan& page) { opportunities_tab(page, chapters); });
    add(QStringLiteral("Ratings & Feedback"), ratings_page);
    if (beta) add(QStringLiteral("Beta"), beta_page);
    return pages;
}

}  // namespace evrelle::library
