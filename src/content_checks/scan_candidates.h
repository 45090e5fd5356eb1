#pragma once
// What the scan passes from matching to merging: the rules compiled from the lexicon and the
// candidate occurrences, positions in code points.

#include "common/json.h"
#include "content_checks/interpretation.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace evrelle::content_checks {

// A lexicon rule with its defaults applied and its phrase lists gathered, read once per checker.
struct CompiledRule {
    QString category;
    QString label;  // the category's label, else its key
    QString concept_name;
    QString term;
    QString match_type;
    QString youth_handling;
    QString support_scope;
    QStringList search_terms;  // the term, the aliases, the variants; later casefolded repeats dropped
    QStringList exclusions;    // the category's global ones, then the rule's
    QStringList cues;          // supportWithin120
    std::vector<QStringList> groups;  // supportAllWithin120
    QStringList references;
    QStringList hints;
    QStringList tags;
    QStringList sources;
    Json item;  // the rule as written, for the interpretation
};

struct ScanCandidate {
    const CompiledRule* rule;
    QString matched_text;  // as written in the manuscript once mapped back
    qsizetype start = 0;
    qsizetype end = 0;
    QString youth_handling;
    QString intensity;
    QString confidence;
    QStringList tags;
    QStringList support_evidence;
    Interpretation interpretation;
};

// Ranks of the strength orders; a name outside its table ranks 0.
int youth_rank(const QString& value);
int intensity_rank(const QString& value);
int confidence_rank(const QString& value);

// Candidates mapped back to the manuscript: duplicates removed, then sorted.
std::vector<ScanCandidate> _dedupe_candidates(std::vector<ScanCandidate> candidates);
// Groups of one category whose occurrences lie within `merge_chars` of each other.
std::vector<std::vector<ScanCandidate>> _merge_candidates(const std::vector<ScanCandidate>& candidates, int merge_chars);

// `text` is the scanned manuscript.
OrderedJson _finding_from_group(const std::vector<ScanCandidate>& group, const CodePointText& text, int context_chars);

}  // namespace evrelle::content_checks
