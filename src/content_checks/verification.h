#pragma once

#include "common/json.h"
#include "content_checks/priorities.h"
#include "content_checks/verification_config.h"

#include <QString>
#include <QStringList>
#include <vector>

// The declaration verification: compares the content-check findings with the author's
// declaration per category, in the light of the audience, the genre and the manuscript's length.
// It never removes a detection, never writes the status map and recomputes everything on every
// call. Pure functions; any thread.
namespace evrelle::content_checks {

inline const QString CONSISTENT = QStringLiteral("CONSISTENT");
inline const QString REVIEW = QStringLiteral("REVIEW RECOMMENDED");
inline const QString MISMATCH = QStringLiteral("POSSIBLE MISMATCH");

// The words of a text, by the program's one word pattern.
qsizetype word_count(const QString& text);

double density(long long count, long long words);
QString frequency(double value);
QString pattern_key(const Json& finding);

struct PassageIntensity {
    int intensity = 0;
    QStringList escalation;  // distinct, sorted
    std::vector<int> levels;
};
PassageIntensity passage_intensity(const Json& finding);

double tolerance(const QString& category, const QString& concept_name, const Json& work);

// Sets the verification records (and the interpretations' states) on the findings in place and
// returns the per-category diagnostics, categories in the order of the ratings' keys and then of
// the findings. `initial_ratings` null means none were given.
OrderedJson analyze(Json& findings, const Json& ratings, const Json& work, long long words, const Json& statuses,
                    const QStringList& patterns, const Json& initial_ratings = Json());

// Pattern key to detections, for the patterns the author may now teach, in first-met order.
std::vector<std::pair<QString, int>> learning_candidates(const Json& findings, const Json& statuses,
                                                         const QStringList& patterns);

// `value` rounded to `decimals` places, ties to even on the exact binary value.
double round_decimals(double value, int decimals);

}  // namespace evrelle::content_checks
