#pragma once

#include "aids/engine/analysis.h"

#include <QString>
#include <QStringList>

namespace evrelle::aids {

// The texts the Author Tools show, made from plain numbers so that they are tested without
// widgets. Counts carry a comma every three digits whatever the locale.

// A number with one decimal ("12.5").
QString one_decimal(double value);

// The six-line summary of Writing Statistics; `pages` is the editor's current page count.
QString statistics_summary(const Statistics& result, int pages);
// The summary line of the Dialogue Tag Review.
QString dialogue_summary(const Statistics& result);

// The longest frequency list a report shows.
inline constexpr int MOST_FREQUENT_ROWS = 100;

// One row of a report's list: what it shows, and the word it stands for (empty for a row that
// names none).
struct ReportRow {
    QString text;
    QString word;
};
std::vector<ReportRow> frequency_rows(const Statistics& result);
std::vector<ReportRow> dialogue_rows(const Statistics& result);

// The goals dialog's texts for a word count, the starting count and the two goals (0: no goal).
struct GoalProgress {
    QString text;  // three lines
    int manuscript_value = 0;
    QString manuscript_bar;
    int session_value = 0;
    QString session_bar;
};
GoalProgress goal_progress(long long total, long long start, long long manuscript_goal, long long session_goal);

// The label of a saved version's row: its timestamp's first 19 characters, " UTC · " and its name,
// the description on a second line.
QString version_row(const Json& version);

}  // namespace evrelle::aids
