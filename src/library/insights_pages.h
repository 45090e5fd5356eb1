#pragma once
// The pages the Insights page builds for one payload, computed without widgets: their titles in
// order and, for each, its labels, tables, progress bars and opportunity sections in the order they
// are shown. The page only turns these into widgets; pmqtool prints them. Every value passes
// through the one value text (`text`), so a missing value reads "—".

#include "library/insights_payload.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace evrelle::library {

struct InsightsTable {
    QStringList headings;
    QList<QStringList> rows;
    QString tooltip;
    // Per row: the chapter (index into the behaviour's `chapters`) a double click opens; -1 for none
    // (a chapter without a block id).
    QList<int> sections;
    // Per row: the red share of the row's tint (green 0.90, blue 0.82), none for an untinted row.
    QList<std::optional<double>> tints;
    // The columns a tint colours.
    QList<int> tinted_columns;
};

// A chapter worth reviewing, shown as a form section with the "Open in Rudiz" button.
struct InsightsOpportunity {
    QString heading;
    QString description;
    QStringList lines;
    int section = -1;  // the chapter "Open in Rudiz" opens; -1 without a block id
};

struct InsightsItem {
    enum class Kind {
        Label,        // `text` with `tooltip`
        Progress,     // a bar from 0 to 100 holding `value`; hidden without one
        Table,        // `table`
        Trends,       // the window chooser ("7 days", "30 days", "90 days") for current results
        Opportunity,  // `opportunity`
        Dashboard,    // the dashboard; `overview_only` for its overview form
        Snapshots,    // the saved reports list
        Stretch,
    };
    Kind kind = Kind::Label;
    QString text;
    QString tooltip;
    std::optional<int> value;
    InsightsTable table;
    InsightsOpportunity opportunity;
    bool overview_only = false;
};

struct InsightsPagePlan {
    QString title;
    QList<InsightsItem> items;
    // The page's label texts in order.
    QStringList lines() const;
    // The page's tables in order.
    QList<InsightsTable> tables() const;
};

// Every page shown for `payload`, in order; Error for a member of the wrong type.
QList<InsightsPagePlan> insights_pages(const InsightsPayload& payload);

// The trend table of the window of `days` days: the payload's `history.windows` list under that
// key when it has one, else the behaviour's `trends`.
InsightsTable trend_table(const InsightsPayload& payload, int days);

// The comparison of published books, one row per entry of the answer's `books` in order. A book
// is named by `title_of` its `bookId` (a listed book's title), else by the id of a simulated entry,
// else "Book " and its row number.
InsightsTable comparison_table(const OrderedJson& books, const std::function<std::optional<QString>(const QString&)>& title_of);

// The words for a chapter's relative pace.
QString pace_words(const OrderedJson& relative_pace);

// The red share of a tinted row for a continuation or retention `signal`.
double tint_red(double signal);

inline constexpr int TREND_WINDOWS[] = {7, 30, 90};

// The update line for `payload` at `now`: the stamp (`createdAt` of a report, else `updatedAt`) in
// Mountain time ("Updated Jan 5, 2026 at 2:05 AM MT", "today" for the current Denver date),
// "Saved daily update available" for a stamp that does not read, "Next update after reader
// activity is processed" without one; a report's line starts "Frozen snapshot · ".
QString update_line(const InsightsPayload& payload, const QDateTime& now);
// Its tool tip, with the stamp as sent.
QString update_tooltip(const InsightsPayload& payload);

inline constexpr const char* NO_UPDATE_YET = "Next update after reader activity is processed";

}  // namespace evrelle::library
