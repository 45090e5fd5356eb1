#pragma once

#include "common/json.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Review metadata of content-check findings and the small questions every review screen asks:
// a finding's identity, its urgency, its review status, whether it may be accepted as Expected,
// whether it still needs review, and its terms. Findings are plain JSON objects changed in place
// (keys are added, none removed, `id` never changed); the status map is the host's object, handed
// over by reference and never copied. A value of the wrong type counts as missing and a finding
// that is no object is skipped, since findings come back from saved drafts. No state; any thread.
namespace evrelle::content_checks {

inline constexpr int PRIORITY_VERSION = 2;
inline const QString GENERAL = QStringLiteral("GENERAL");
inline const QString DIRECT = QStringLiteral("DIRECT_ACTION");
inline const QString HIGH = QStringLiteral("GRAPHIC_OR_HIGH_CONCERN");
extern const QStringList VALID_STATUSES;  // expected, relevant, dismissed, unreviewed

// The key of the status map: the `id`, else category, start and matched text joined by ":"
// (an absent or mistyped part is written as empty text, a start as its decimal digits).
QString identity(const Json& finding);

// The sentence of the saved context that holds the match.
QString sentence(const Json& finding);

// (priority, context type); a finding without an interpretation is interpreted from its sentence.
std::pair<QString, QString> priority(const Json& finding);

// Adds the review fields to every finding of the list and returns it. `text` is the manuscript
// text; without it an existing `section` stays.
Json& enrich(Json& findings, const std::optional<QString>& text = std::nullopt);

// Casefolded term to detections, terms in first-met order. An occurrence without a text term
// adds nothing.
using TermCounts = std::vector<std::pair<QString, int>>;
TermCounts term_counts(const Json& findings, const std::optional<QString>& concept_name = std::nullopt);
// The same over findings held elsewhere, without copying them into a list.
TermCounts term_counts(const std::vector<const Json*>& findings,
                       const std::optional<QString>& concept_name = std::nullopt);
// The same for one finding, without copying it into a list.
TermCounts finding_term_counts(const Json& finding);

int detection_count(const Json& finding);
bool has_term(const Json& finding, const QString& term);
QString status(const Json& finding, const Json& statuses);
// The same when the finding's `identity` (as UTF-8) is known already.
QString status(const Json& finding, const Json& statuses, const std::string& identity);
// `statuses` is the host's map; a null map becomes an empty object first.
void mark_general_expected(const Json& findings, Json& statuses);
bool can_expect(const Json& finding);
bool needs_review(const Json& finding, const Json& statuses);
// The same when the finding's effective status is known already.
bool needs_review_with_status(const Json& finding, const QString& effective_status);
QString searchable(const Json& finding);

}  // namespace evrelle::content_checks
