/*
 * Turns candidate occurrences into finished JSON findings in three steps that feed each other:
 * _dedupe_candidates removes repeats and nested hits and sorts by place, _merge_candidates splits
 * the rest into groups of one category, and _finding_from_group folds a group into one object. The
 * rank functions put the strength names on a numeric scale on which both the deduplication and the
 * folding compare. Positions stay code points until the JSON is written, where UTF-16 offsets are
 * added beside them. A candidate holds a bare pointer to its rule, so the compiled rules must
 * outlive the lists and groups built here.
 */
#include "common/digest.h"
#include "common/text.h"
#include "content_checks/scan_candidates.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

namespace evrelle::content_checks {

namespace {

// The rank is the place in the list counted from `first`: with first = 1, "medium" in low, medium,
// high gives 2. The comparison is exact, so a differently cased name counts as unknown and gives
// 0.
int rank_in(const QString& value, std::initializer_list<const char*> names, int first) {
    int rank = first;
    for (const char* name : names) {
        if (value == QLatin1String(name)) return rank;
        ++rank;
    }
    return 0;
}

// Lists that drop later repeats by casefolded comparison; the first form met stays.
class DistinctList {
public:
    // The folded form only decides whether the value is new; what is stored is the text as given.
    // "Gun" followed by "gun" leaves "Gun" alone in the list.
    void add(const QString& value) {
        if (seen_.insert(casefold(value)).second) values_ << value;
    }
    void add(const QStringList& values) {
        for (const QString& value : values) add(value);
    }
    const QStringList& values() const { return values_; }
    OrderedJson json() const {
        // Set to an array at once, so that a list without values is written as an empty array and
        // not as null.
        OrderedJson list = OrderedJson::array();
        for (const QString& value : values_) list.push_back(to_std(value));
        return list;
    }

private:
    QStringList values_;
    std::set<QString> seen_;
};

// Texts keys compare by code point, as the finding order promises.
bool key_less(const QString& a, const QString& b) { return code_point_less(a, b); }

// After step 1 of the deduplication no two candidates agree in all four fields, so no tie is left
// for the input order to settle.
bool position_less(const ScanCandidate& a, const ScanCandidate& b) {
    if (a.start != b.start) return a.start < b.start;
    if (a.end != b.end) return a.end < b.end;
    if (a.rule->category != b.rule->category) return key_less(a.rule->category, b.rule->category);
    return key_less(a.rule->concept_name, b.rule->concept_name);
}

// Tuples compare field by field, so youth handling outweighs the rest: (3, 0, 1) beats (2, 3, 3).
std::tuple<int, int, int> strength(const ScanCandidate& candidate) {
    return {youth_rank(candidate.youth_handling), intensity_rank(candidate.intensity), confidence_rank(candidate.confidence)};
}

}  // namespace

// "informational" shares rank 0 with unknown names, so an unknown name can never replace it where
// a strictly higher rank is asked for.
int youth_rank(const QString& value) {
    return rank_in(value, {"informational", "review", "strong_review", "block_young", "hard_block_pending_review"}, 0);
}
int intensity_rank(const QString& value) { return rank_in(value, {"none", "low", "medium", "high"}, 0); }
// Counting from 1 puts even "low" above an unknown name, unlike the two scales above.
int confidence_rank(const QString& value) { return rank_in(value, {"low", "medium", "high"}, 1); }

std::vector<ScanCandidate> _dedupe_candidates(std::vector<ScanCandidate> candidates) {
    // 1. One candidate per category, concept and place: the strongest, the first met on a tie.
    std::vector<ScanCandidate> unique;
    std::map<std::tuple<QString, QString, qsizetype, qsizetype>, size_t> places;
    for (ScanCandidate& candidate : candidates) {
        // The key copies its strings, so it stays whole when the candidate is moved away below.
        const auto key = std::make_tuple(candidate.rule->category, candidate.rule->concept_name, candidate.start, candidate.end);
        // The value offered is the index the candidate gets if it is pushed next. For a key
        // already present emplace changes nothing, and found->second is the index of the earlier
        // candidate, which a stronger one then replaces in its slot.
        const auto [found, added] = places.emplace(key, unique.size());
        if (added) unique.push_back(std::move(candidate));
        else if (strength(candidate) > strength(unique[found->second])) unique[found->second] = std::move(candidate);
    }

    // 2. An occurrence inside a longer phrase occurrence of its concept goes unless it is more severe.
    std::vector<std::pair<QString, QString>> concepts;
    // Holds indices into `unique`, which no longer changes from here on. `concepts` keeps the
    // order in which the keys were first met, since the map itself iterates in key order.
    std::map<std::pair<QString, QString>, std::vector<size_t>> members;
    for (size_t i = 0; i < unique.size(); ++i) {
        const std::pair<QString, QString> key{unique[i].rule->category, unique[i].rule->concept_name};
        auto& list = members[key];
        if (list.empty()) concepts.push_back(key);
        list.push_back(i);
    }
    std::vector<ScanCandidate> kept;
    for (const auto& key : concepts) {
        std::vector<size_t> order = members[key];
        // An enclosing occurrence must come before what it encloses: of 10 to 14 and 10 to 22 the
        // longer one goes first and can become the parent of the shorter.
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            if (unique[a].start != unique[b].start) return unique[a].start < unique[b].start;
            return unique[a].end > unique[b].end;
        });
        const ScanCandidate* parent = nullptr;
        for (size_t i : order) {
            const ScanCandidate& candidate = unique[i];
            // The sort already ensures that the parent starts no later, so comparing the ends is
            // enough to show containment. With a phrase at 10 to 22 of severity 2, an inner hit at
            // 15 to 19 of severity 2 goes, while one of severity 3 stays. A skipped candidate does
            // not become the parent.
            if (parent && parent->end >= candidate.end && parent->interpretation.trigger_type == QLatin1String("phrase") &&
                parent->interpretation.severity >= candidate.interpretation.severity)
                continue;
            kept.push_back(candidate);
            // Points into `unique` and not into `kept`, whose elements may move at the next
            // push_back.
            parent = &candidate;
        }
    }

    // 3. In place order.
    std::stable_sort(kept.begin(), kept.end(), position_less);
    return kept;
}

// Groups come out category by category, in the order in which the categories first appear, and by
// place within each category. The lists hold pointers into `candidates`; the groups hold copies
// and do not depend on it afterwards.
std::vector<std::vector<ScanCandidate>> _merge_candidates(const std::vector<ScanCandidate>& candidates, int merge_chars) {
    std::vector<QString> categories;
    std::map<QString, std::vector<const ScanCandidate*>> by_category;
    for (const ScanCandidate& candidate : candidates) {
        auto& list = by_category[candidate.rule->category];
        if (list.empty()) categories.push_back(candidate.rule->category);
        list.push_back(&candidate);
    }
    std::vector<std::vector<ScanCandidate>> groups;
    for (const QString& category : categories) {
        std::vector<const ScanCandidate*> list = by_category[category];
        std::stable_sort(list.begin(), list.end(), [](const ScanCandidate* a, const ScanCandidate* b) {
            return a->start != b->start ? a->start < b->start : a->end < b->end;
        });
        // The furthest end in the open group, which need not be the end of the last member: after
        // 100 to 160 and 110 to 115 it is still 160.
        qsizetype greatest_end = 0;
        for (const ScanCandidate* candidate : list) {
            // The gap is measured from the furthest end, so a group can grow as a chain. With
            // merge_chars 80, an occurrence at 100 to 105 takes in one at 180 to 190, because 180
            // is not above 185; the limit is then 270, and a start at 271 opens a new group. The
            // category test keeps the first occurrence of the next category out of the previous
            // group.
            if (groups.empty() || groups.back().front().rule->category != category ||
                candidate->start > greatest_end + merge_chars) {
                groups.emplace_back();
                greatest_end = candidate->end;
            }
            groups.back().push_back(*candidate);
            greatest_end = std::max(greatest_end, candidate->end);
        }
    }
    return groups;
}

// The group must not be empty and must hold one category, as _merge_candidates delivers it: the
// category and its label are read from the first member alone.
OrderedJson _finding_from_group(const std::vector<ScanCandidate>& group, const CodePointText& text, int context_chars) {
    qsizetype start = group.front().start, end = group.front().end;
    for (const ScanCandidate& candidate : group) {
        start = std::min(start, candidate.start);
        end = std::max(end, candidate.end);
    }
    // The context is cut at the ends of the text: with 50 characters asked for, a start at 30
    // gives 0, and an end at 980 in a text of 1000 gives 1000.
    const qsizetype context_start = std::max<qsizetype>(0, start - context_chars);
    const qsizetype context_end = std::min(text.size(), end + context_chars);

    // The lowest names of the three scales. Each maximum is taken on its own, so a finding may
    // show the confidence of one candidate beside the youth handling of another.
    QString confidence = QStringLiteral("low"), intensity = QStringLiteral("none"), youth = QStringLiteral("informational");
    DistinctList concepts, triggers, terms, tags, sources, evidence;
    const ScanCandidate* strongest = &group.front();
    OrderedJson occurrences = OrderedJson::array();
    for (const ScanCandidate& candidate : group) {
        if (confidence_rank(candidate.confidence) > confidence_rank(confidence)) confidence = candidate.confidence;
        if (intensity_rank(candidate.intensity) > intensity_rank(intensity)) intensity = candidate.intensity;
        if (youth_rank(candidate.youth_handling) > youth_rank(youth)) youth = candidate.youth_handling;
        concepts.add(candidate.rule->concept_name);
        triggers.add(candidate.matched_text);
        terms.add(candidate.rule->term);
        tags.add(candidate.tags);
        sources.add(candidate.rule->sources);
        evidence.add(candidate.support_evidence);
        // Strictly greater, so on equal severity the earliest member supplies the finding's
        // interpretation.
        if (candidate.interpretation.severity > strongest->interpretation.severity) strongest = &candidate;

        // One entry for each candidate, repeats included, so the array is as long as
        // occurrenceCount, while the distinct lists may be shorter.
        OrderedJson occurrence = OrderedJson::object();
        append_member(occurrence, "term", to_std(candidate.rule->term));
        append_member(occurrence, "concept", to_std(candidate.rule->concept_name));
        append_member(occurrence, "matchedText", to_std(candidate.matched_text));
        append_member(occurrence, "intensityHint", to_std(candidate.intensity));
        append_member(occurrence, "interpretation", candidate.interpretation.to_json());
        append_member(occurrence, "start", text.utf16(candidate.start));
        append_member(occurrence, "end", text.utf16(candidate.end));
        occurrences.push_back(std::move(occurrence));
    }

    const QString category = group.front().rule->category;
    // Runs from the first start to the furthest end and so includes the words between the
    // occurrences.
    const QString passage = text.mid(start, end);
    QStringList folded_terms;
    for (const QString& term : terms.values()) folded_terms << casefold(term);
    // The id depends on category, place, folded terms and passage, so text inserted earlier in the
    // manuscript changes it. The last two values go in through one arg call: in separate calls, a
    // "%5" inside a term would be replaced by the passage.
    const QString identity = QStringLiteral("%1|%2|%3|%4|%5").arg(category).arg(start).arg(end).arg(folded_terms.join(u'|'), passage);
    const QByteArray digest = sha256_hex(identity.toUtf8()).left(24);

    OrderedJson finding = OrderedJson::object();
    append_member(finding, "id", "publishing_check:" + digest.toStdString());
    append_member(finding, "category", to_std(category));
    append_member(finding, "categoryLabel", to_std(group.front().rule->label));
    // Counts distinct concepts by folded name, so several occurrences of one concept still show
    // its name.
    append_member(finding, "concept", concepts.values().size() == 1 ? to_std(concepts.values().front()) : std::string("multiple"));
    append_member(finding, "concepts", concepts.json());
    append_member(finding, "matchedText", to_std(passage));
    append_member(finding, "start", text.utf16(start));
    append_member(finding, "end", text.utf16(end));
    append_member(finding, "codePointStart", start);
    append_member(finding, "codePointEnd", end);
    append_member(finding, "context", to_std(text.mid(context_start, context_end)));
    append_member(finding, "contextStart", text.utf16(context_start));
    append_member(finding, "contextEnd", text.utf16(context_end));
    append_member(finding, "triggers", triggers.json());
    append_member(finding, "canonicalTerms", terms.json());
    append_member(finding, "confidence", to_std(confidence));
    append_member(finding, "intensityHint", to_std(intensity));
    append_member(finding, "youthHandling", to_std(youth));
    append_member(finding, "tags", tags.json());
    append_member(finding, "sourceIds", sources.json());
    append_member(finding, "supportEvidence", evidence.json());
    append_member(finding, "interpretation", strongest->interpretation.to_json());
    append_member(finding, "occurrenceCount", group.size());
    append_member(finding, "occurrences", std::move(occurrences));
    append_member(finding, "reviewOnly", true);
    return finding;
}

}  // namespace evrelle::content_checks
