#pragma once
// The quality preflight of a manuscript's plain text before publication, and the located findings
// the Quality step and the publishing review show in the manuscript. Pure functions of their
// arguments, on any thread.
#include "common/json.h"

#include <QString>
#include <set>

namespace evrelle::publish {

// The report: `errors`, `warnings`, `suggestions` (lists of texts) and `stats` (`words`,
// `paragraphs`, and `lines` unless the text is empty). `repeated_word_exemptions` are allowed
// pairs "w w"; `ignored_repetitions` are ids of repetition findings ignored once. `prose` is `text`
// with its code masked unit for unit by object marks: the findings look only at the prose, the
// counts at every word; empty, all of `text` is prose. Never throws.
Json _run_quality_check(const QString& text, const std::set<QString>& repeated_word_exemptions = {},
                        const std::set<QString>& ignored_repetitions = {}, const QString& prose = {});

// The adjacent repetitions and the five pattern findings of the text, with UTF-16 `start` and
// `end`, stable `id`s and their `context`, sorted by start (repetitions first on equal starts).
// Never throws.
// `prose` as for the report.
Json _quality_review_locations(const QString& text, const std::set<QString>& repeated_word_exemptions = {},
                               const QString& prose = {});

// `findings` of `_quality_review_locations` without those whose id is in `ignored`, and with
// `repetitions_only` only the adjacent repetitions among them; moved, not copied.
Json kept_findings(Json findings, const std::set<QString>& ignored, bool repetitions_only);

// The number of words the preflight counts: runs of word characters, apostrophes and hyphens that
// begin and end with a word character.
qsizetype quality_word_count(const QString& text);

}  // namespace evrelle::publish
