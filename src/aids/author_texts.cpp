/*
 * Turns plain counts and statistics into the strings and list rows shown to the author, keeping no
 * state between calls. Large counts pass through grouped() and averages and percentages through
 * one_decimal(). The row builders store each word beside its label, so a caller can use the word
 * without parsing the text. Goal progress is told twice from the same counts: as running text with
 * the full percentage, and as bar values held at 100.
 */
#include "aids/author_texts.h"

#include "common/text.h"

#include <algorithm>
#include <cmath>

namespace evrelle::aids {


QString one_decimal(double value) { return QString::number(value, 'f', 1); }

QString statistics_summary(const Statistics& result, int pages) {
    return QStringList{
        grouped(result.words) + QStringLiteral(" words · ") + grouped(result.characters) +
            QStringLiteral(" characters (including spaces, excluding paragraph separators)"),
        grouped(result.paragraphs) + QStringLiteral(" nonempty paragraphs · ") + grouped(result.sentences) +
            QStringLiteral(" sentences"),
        grouped(pages) + QStringLiteral(" pages with current pagination"),
        QStringLiteral("Sentence length: average %1, shortest %2, longest %3 words")
            .arg(one_decimal(result.average_sentence))
            .arg(result.shortest)
            .arg(result.longest),
        QStringLiteral("Average paragraph: %1 words").arg(one_decimal(result.average_paragraph)),
        QStringLiteral("English sentence boundaries are estimates; scene markers are excluded."),
    }
        .join(u'\n');
}

QString dialogue_summary(const Statistics& result) {
    long long total = 0;
    for (const auto& [word, count] : result.dialogue) total += count;
    return grouped(total) + QStringLiteral(" candidate dialogue tags · whole manuscript");
}

std::vector<ReportRow> frequency_rows(const Statistics& result) {
    std::vector<ReportRow> rows;
    for (const auto& [word, count] : result.frequency) {
        // The cut keeps the first rows in the order of result.frequency, so that order decides
        // which words survive.
        if (int(rows.size()) == MOST_FREQUENT_ROWS) break;
        rows.push_back({word + QStringLiteral(" — ") + grouped(count), word});
    }
    return rows;
}

std::vector<ReportRow> dialogue_rows(const Statistics& result) {
    std::vector<ReportRow> rows;
    for (const auto& [word, count] : result.dialogue) rows.push_back({word + QStringLiteral(" — ") + grouped(count), word});
    // The placeholder's empty word tells it apart from a real tag.
    if (rows.empty()) rows.push_back({QStringLiteral("No candidate tags found."), {}});
    return rows;
}

namespace {

// The share of a goal as a percentage; the caller leaves out goals of 0.
double percent_of(long long value, long long goal) { return double(value) / double(goal) * 100.0; }

// Zero gets a plus too ("+0"); a negative value shows only the sign grouped() gives it.
QString signed_count(long long value) { return (value >= 0 ? QStringLiteral("+") : QString()) + grouped(value); }

// A goal of zero or less returns early, which also keeps percent_of() from dividing by zero.
void fill_bar(long long value, long long goal, const QString& name, const QString& none, int& bar, QString& text) {
    if (goal <= 0) {
        bar = 0;
        text = none;
        return;
    }
    // The bar stops at full while its value is a whole number: 1 of 8 is 12.5, stored as 12 beside
    // the text "12.5%", and 3 of 8 is 37.5, stored as 38.
    const double capped = std::min(percent_of(value, goal), 100.0);
    // Halves go to the even neighbour.
    bar = int(std::nearbyint(capped));
    text = name + QStringLiteral(" ") + one_decimal(capped) + QStringLiteral("%");
}

}  // namespace

// From 1000 words to 1250 with a session goal of 500, the text says "+250 net words · 50.0%". At
// 900 words it says "-100 net words · 0.0%", because the percentage and the bar use progress,
// which stops at 0, while the text shows the true net.
GoalProgress goal_progress(long long total, long long start, long long manuscript_goal, long long session_goal) {
    const long long net = total - start;
    const long long progress = std::max(0LL, net);
    // Not capped, unlike the bars: 600 of 500 reads "120.0%" here. Without a goal the share is
    // left out.
    const auto share = [](long long value, long long goal) {
        return goal > 0 ? QStringLiteral(" · ") + one_decimal(percent_of(value, goal)) + QStringLiteral("%") : QString();
    };
    GoalProgress result;
    result.text = QStringLiteral("Manuscript: ") + grouped(total) + QStringLiteral(" words") +
                  share(total, manuscript_goal) + QStringLiteral("\nSession: ") + signed_count(net) +
                  QStringLiteral(" net words") + share(progress, session_goal) +
                  QStringLiteral("\nSession begins when this project opens. Deletions reduce net progress.");
    fill_bar(total, manuscript_goal, QStringLiteral("Manuscript"), QStringLiteral("No manuscript goal"),
             result.manuscript_value, result.manuscript_bar);
    fill_bar(progress, session_goal, QStringLiteral("Session"), QStringLiteral("No session goal"),
             result.session_value, result.session_bar);
    return result;
}

QString version_row(const Json& version) {
    return json_text(version, "timestamp").left(19) + QStringLiteral(" UTC · ") + json_text(version, "name") +
           u'\n' + json_text(version, "description");
}

}  // namespace evrelle::aids
