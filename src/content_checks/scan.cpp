/*
 * Turns manuscript text into review findings by looking up the lexicon's phrases and judging their
 * surroundings. The constructor flattens the lexicon into rules once; a scan runs them over a
 * search form of the text, where an occurrence is dropped by an exclusion or for lack of support,
 * or goes on to interpretation. Relevant candidates are then mapped back to manuscript positions,
 * deduplicated, merged, sorted and enriched, in that order, because the later steps read what the
 * earlier ones set. Evidence is gathered alongside and feeds the contextual topics and the
 * diagnostics. The free functions at the end share one lazily built checker.
 */
#include "content_checks/scan.h"

#include "common/digest.h"
#include "common/text.h"
#include "content_checks/priorities.h"
#include "content_checks/scan_candidates.h"
#include "content_checks/search_view.h"

#include <QMutex>
#include <QMutexLocker>
#include <map>
#include <set>

namespace evrelle::content_checks {

namespace {

// The radius of a rule with support cues: they must lie within 120 characters of the occurrence.
constexpr qsizetype SUPPORT_RADIUS = 120;

// A missing key or a value that is no array gives an empty list, and items that are not strings
// are skipped, so optional lexicon lists need no test by the caller.
QStringList texts(const OrderedJson& object, std::string_view key) {
    QStringList list;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_array()) return list;
    for (const auto& item : *found)
        if (item.is_string()) list << to_qstring(item.get_ref<const std::string&>());
    return list;
}

QString text_or(const OrderedJson& object, std::string_view key, const char* fallback) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return QLatin1String(fallback);
    return to_qstring(found->get_ref<const std::string&>());
}

// Flattens categories, concepts and their rules into one list in lexicon order. "categories",
// "concepts" and "term" are required and throw when absent; the optional fields fall back to
// defaults or empty lists.
std::vector<CompiledRule> compile_rules(const OrderedJson& lexicon) {
    std::vector<CompiledRule> rules;
    const OrderedJson& categories = lexicon.at("categories");
    for (auto category = categories.begin(); category != categories.end(); ++category) {
        const QString key = to_qstring(category.key());
        const QString label = text_or(*category, "label", category.key().c_str());
        const QStringList global_exclusions = texts(*category, "globalExclusions");
        const OrderedJson& concepts = category->at("concepts");
        for (auto concept_rules = concepts.begin(); concept_rules != concepts.end(); ++concept_rules) {
            for (const auto& item : *concept_rules) {
                CompiledRule rule;
                rule.category = key;
                rule.label = label;
                rule.concept_name = to_qstring(concept_rules.key());
                rule.term = to_qstring(item.at("term").get_ref<const std::string&>());
                rule.match_type = text_or(item, "matchType", "standalone");
                rule.youth_handling = text_or(item, "youthHandling", "review");
                rule.support_scope = text_or(item, "supportScope", "window");
                // Spellings that differ only in case are searched once, under the first spelling:
                // a term "Knife" with the alias "knife" leaves just "Knife".
                std::set<QString> searched;
                for (const QString& term : QStringList{rule.term} + texts(item, "aliases") + texts(item, "generatedVariants"))
                    if (searched.insert(casefold(term)).second) rule.search_terms << term;
                rule.exclusions = global_exclusions + texts(item, "exclusions");
                rule.cues = texts(item, "supportWithin120");
                // Groups are stricter than cues: one cue from the whole list is enough, but a
                // contextual occurrence needs a phrase from each group. A phrase here that is not
                // a string throws instead of being skipped.
                if (const auto groups = item.find("supportAllWithin120"); groups != item.end())
                    for (const auto& group : *groups) {
                        QStringList phrases;
                        for (const auto& phrase : group) phrases << to_qstring(phrase.get_ref<const std::string&>());
                        rule.groups.push_back(phrases);
                    }
                rule.references = texts(item, "referencePhrases");
                rule.hints = texts(item, "contextHints");
                rule.tags = texts(item, "tags");
                rule.sources = texts(item, "sources");
                rule.item = to_sorted(item);
                rules.push_back(std::move(rule));
            }
        }
    }
    return rules;
}

// Out-of-range severities are clamped to the table, so 5 reads as "high" and -1 as "none".
QString intensity_of(int severity) {
    static const char* const names[] = {"none", "low", "medium", "high"};
    return QLatin1String(names[std::clamp(severity, 0, 3)]);
}

// Contains both paragraph limits as well, so a sentence stretch never reaches beyond the paragraph
// stretch around the same occurrence.
bool sentence_limit(QChar c) {
    return c == u'.' || c == u'!' || c == u'?' || c == u';' || c == u'\n' || c == u'\r';
}
bool paragraph_limit(QChar c) { return c == u'\n' || c == u'\r'; }

// The stretch of [from, to) around [start, end) between the last limit before the match and the
// first one after it.
std::pair<qsizetype, qsizetype> cut(const SearchView& view, qsizetype from, qsizetype to, qsizetype start, qsizetype end,
                                    bool (*limit)(QChar)) {
    // Positions come in and go out as code points, but the walk runs over UTF-16 units. The limits
    // are single units, so half of a surrogate pair never matches one. In "Hi. A gun! Go" the
    // match [6, 9) gives [3, 9): the left edge falls just after the full stop, the right edge just
    // before the exclamation mark. With no limit on a side, the given bound stays.
    const QString& text = view.text.text();
    const CodePointText& index = view.text;
    qsizetype left = from, right = to;
    for (qsizetype at = index.utf16(start); at > index.utf16(from); --at)
        if (limit(text.at(at - 1))) {
            left = index.code_point(at);
            break;
        }
    for (qsizetype at = index.utf16(end); at < index.utf16(to); ++at)
        if (limit(text.at(at))) {
            right = index.code_point(at);
            break;
        }
    return {left, right};
}

// The evidence record of an occurrence the scan drops before interpreting it.
OrderedJson dropped_record(const CompiledRule& rule, const char* meaning, const char* reason, const char* suppressor) {
    OrderedJson record = OrderedJson::object();
    append_member(record, "triggerType", rule.item.value("triggerType", std::string()));
    append_member(record, "meaning", meaning);
    append_member(record, "relevant", false);
    append_member(record, "severity", 0);
    append_member(record, "graphic", false);
    append_member(record, "state", "not_relevant");
    append_member(record, "reason", reason);
    append_member(record, "suppressors", OrderedJson::array({suppressor}));
    append_member(record, "contextSignals", OrderedJson::array());
    append_member(record, "severityModifiers", OrderedJson::array());
    append_member(record, "contributors", OrderedJson::array());
    return record;
}

// One scan's state: the text, its tables, the collected candidates and evidence.
struct Scan {
    // Held by reference, so the view must outlive the scan.
    const SearchView& view;
    int context_chars;
    std::vector<ScanCandidate> candidates;
    // Positions in these records count characters of the search view; the topics in
    // ContentChecker::scan convert them before use.
    std::vector<OrderedJson> evidence;
    // A reference phrase is looked up over the whole text once per scan.
    std::map<QString, Spans> reference_spans;

    // Puts the identifying keys before those of the record, whose values are moved out. The
    // trigger is the spelling that matched, which may be an alias and not the rule's own term.
    void evidence_record(const CompiledRule& rule, const QString& trigger, qsizetype start, qsizetype end, OrderedJson&& record) {
        OrderedJson entry = OrderedJson::object();
        append_member(entry, "category", to_std(rule.category));
        append_member(entry, "concept", to_std(rule.concept_name));
        append_member(entry, "trigger", to_std(trigger));
        append_member(entry, "start", start);
        append_member(entry, "end", end);
        for (auto it = record.begin(); it != record.end(); ++it) append_member(entry, it.key(), std::move(it.value()));
        evidence.push_back(std::move(entry));
    }

    const Spans& references(const QString& phrase) {
        auto found = reference_spans.find(phrase);
        if (found == reference_spans.end())
            found = reference_spans.emplace(phrase, occurrences(*_cached_pattern(phrase), view)).first;
        // Map nodes do not move on later insertions, so the returned reference stays valid while
        // other phrases are added.
        return found->second;
    }

    // An empty list gives false. Callers for which no phrases means no requirement must test for
    // that first.
    bool any_occurs(const QStringList& phrases, qsizetype from, qsizetype to) const {
        for (const QString& phrase : phrases)
            if (occurs(*_cached_pattern(phrase), view, from, to)) return true;
        return false;
    }

    void _match_rule(const CompiledRule& rule);
    void occurrence(const CompiledRule& rule, const QString& trigger, qsizetype start, qsizetype end);
};

// Spellings are searched separately, so one passage can be hit by several of them; each hit is
// judged alone, and the resulting candidates go through _dedupe_candidates afterwards.
void Scan::_match_rule(const CompiledRule& rule) {
    for (const QString& term : rule.search_terms)
        for (const auto& [start, end] : occurrences(*_cached_pattern(term), view)) occurrence(rule, term, start, end);
}

// Judges one occurrence in a fixed order: exclusions, required support, reference and hint,
// interpretation. Each way out leaves exactly one evidence record, but only a relevant
// interpretation leaves a candidate.
void Scan::occurrence(const CompiledRule& rule, const QString& trigger, qsizetype start, qsizetype end) {
    const bool has_cues = !rule.cues.isEmpty() || !rule.groups.empty();
    // The radius is measured from the outer edges of the occurrence and clipped to the text. For a
    // rule with cues or groups, [300, 305) gets the window [180, 425), while [50, 55) starts at 0
    // and ends at 175.
    const qsizetype radius = has_cues ? SUPPORT_RADIUS : context_chars;
    const qsizetype window_start = std::max<qsizetype>(0, start - radius);
    const qsizetype window_end = std::min(view.size(), end + radius);

    // An exclusion must cover the whole occurrence: for [10, 15), a phrase at [8, 20) drops it,
    // but one at [12, 20) only overlaps and does not.
    for (const QString& phrase : rule.exclusions)
        for (const auto& [from, to] : occurrences(*_cached_pattern(phrase), view, window_start, window_end))
            if (from <= start && to >= end) {
                evidence_record(rule, trigger, start, end,
                                dropped_record(rule, "benign", "Known benign phrase, not evidence for this category", "lexicon_exclusion"));
                return;
            }

    // A narrower scope is cut out of the window, so it can shorten the reach of the cues but never
    // extend it. Any other scope value keeps the full window.
    const bool contextual = rule.match_type == QLatin1String("contextual");
    std::pair<qsizetype, qsizetype> support{window_start, window_end};
    if (contextual && rule.support_scope == QLatin1String("sentence"))
        support = cut(view, window_start, window_end, start, end, sentence_limit);
    else if (contextual && rule.support_scope == QLatin1String("paragraph"))
        support = cut(view, window_start, window_end, start, end, paragraph_limit);
    // Only contextual rules need support; a standalone rule with cues passes without them. The
    // reproductive concept is exempt, so its occurrences reach interpretation even with no cue
    // nearby.
    if (contextual && rule.concept_name != REPRODUCTIVE_CONCEPT) {
        // No cues counts as satisfied, and the groups are then joined with "and". With two groups
        // of which one is found, support fails; with neither cues nor groups, it holds.
        bool supported = rule.cues.isEmpty() || any_occurs(rule.cues, support.first, support.second);
        for (const QStringList& group : rule.groups) supported = supported && any_occurs(group, support.first, support.second);
        if (!supported) {
            evidence_record(rule, trigger, start, end,
                            dropped_record(rule, "ambiguous", "Ambiguous indicator lacks required contextual support", "insufficient_support"));
            return;
        }
    }

    // Reference phrases are sought in the whole text, not in the window, and must enclose the
    // occurrence just as exclusions do.
    bool reference = false;
    for (const QString& phrase : rule.references)
        for (const auto& [from, to] : references(phrase)) reference = reference || (from <= start && to >= end);
    // Hints count only within the occurrence's own sentence, whatever support scope the rule has.
    const auto sentence = cut(view, window_start, window_end, start, end, sentence_limit);
    const bool hint = any_occurs(rule.hints, sentence.first, sentence.second);

    ScanCandidate candidate;
    // The pointer refers to an element of the checker's rule list, which does not change after
    // construction, so it stays valid through merging.
    candidate.rule = &rule;
    candidate.start = start;
    candidate.end = end;
    // A reference outranks a hint, and either replaces the rule's own handling. A "strong_review"
    // rule becomes "informational" inside a reference phrase and "review" with only a hint.
    candidate.youth_handling = reference ? QStringLiteral("informational") : hint ? QStringLiteral("review") : rule.youth_handling;
    candidate.tags = rule.tags;
    if (reference) candidate.tags << QStringLiteral("violence_reference");
    else if (hint) candidate.tags << QStringLiteral("supportive_reference");
    // Records all the phrases found, not just the first that satisfied the test. Contextual rules
    // look in the stretch that was tested; standalone rules use the window, and their cues are
    // recorded without having been required.
    const auto evidence_range = contextual ? support : std::pair{window_start, window_end};
    for (const QString& cue : rule.cues)
        if (occurs(*_cached_pattern(cue), view, evidence_range.first, evidence_range.second)) candidate.support_evidence << cue;
    for (const QStringList& group : rule.groups)
        for (const QString& phrase : group)
            if (occurs(*_cached_pattern(phrase), view, evidence_range.first, evidence_range.second)) candidate.support_evidence << phrase;

    // Interpretation works on the search view, so positions and matched text must both come from
    // it here. The candidate's manuscript text is filled in later by ContentChecker::scan.
    Candidate occurrence;
    occurrence.category = rule.category;
    occurrence.concept_name = rule.concept_name;
    occurrence.term = rule.term;
    occurrence.matched_text = view.text.mid(start, end);
    occurrence.start = start;
    occurrence.end = end;
    occurrence.tags = candidate.tags;
    candidate.interpretation = interpret(view.text, occurrence, rule.item);
    // Recorded before the relevance test, so occurrences judged irrelevant still appear in the
    // diagnostics and can still supply topics.
    evidence_record(rule, trigger, start, end, candidate.interpretation.to_json());
    if (!candidate.interpretation.relevant) return;
    candidate.intensity = intensity_of(candidate.interpretation.severity);
    candidate.confidence = candidate.interpretation.confidence;
    candidates.push_back(std::move(candidate));
}

OrderedJson empty_list() { return OrderedJson::array(); }

// The review fields, added by the one `enrich`, appended to each finding after its own keys.
void enrich_in_order(OrderedJson& findings, const QString& text) {
    // Enrichment runs on a copy with sorted keys, and only the fields named below are copied back,
    // which keeps the findings' own key order. A further review field has to be named here to
    // reach the result. Copying by index relies on the enrichment leaving the array's order and
    // length alone.
    Json enriched = to_sorted(findings);
    enrich(enriched, text);
    for (size_t i = 0; i < findings.size(); ++i)
        for (const char* key : {"review_priority", "context_type", "reviewPriorityVersion", "group_key", "section"})
            append_member(findings[i], key, to_ordered(enriched[i][key]));
}

}  // namespace

ContentChecker::ContentChecker(const QString& lexicon_path)
    : ContentChecker(load_lexicon(lexicon_path.isEmpty() ? default_lexicon_path() : lexicon_path)) {}

// Relies on lexicon_ being declared before rules_: members are initialised in declaration order,
// and the rules are compiled from the lexicon already moved into place.
ContentChecker::ContentChecker(Lexicon lexicon) : lexicon_(std::move(lexicon)), rules_(compile_rules(lexicon_.data)) {}

// Defined here because the header only forward-declares CompiledRule, and destroying the vector
// needs the complete type.
ContentChecker::~ContentChecker() = default;

OrderedJson ContentChecker::scan(const QString& text, bool diagnostics) const {
    OrderedJson findings = OrderedJson::array();
    OrderedJson topics = OrderedJson::array();
    std::vector<OrderedJson> evidence;
    // Empty text skips the matching but still gets the full result, with empty lists, a
    // fingerprint and zero findings.
    if (!text.isEmpty()) {
        const CodePointText index(text);
        const SearchView view = _search_view(index);
        Scan scan{view, lexicon_.context_chars, {}, {}, {}};
        for (const CompiledRule& rule : rules_) scan._match_rule(rule);

        // Back to the manuscript: from the first search character's cluster to the last one's.
        const auto source_span = [&](qsizetype start, qsizetype end) {
            // The end is exclusive, so the last matched character is end - 1: [4, 6) takes its
            // start from entry 4 and its end from entry 5. The maximum keeps an empty span on its
            // start entry.
            return std::pair{view.source_start[size_t(start)], view.source_end[size_t(std::max(end - 1, start))]};
        };
        for (ScanCandidate& candidate : scan.candidates) {
            // Both ends are converted in one step because the end's lookup also reads the start,
            // which must still be a search position at that point.
            std::tie(candidate.start, candidate.end) = source_span(candidate.start, candidate.end);
            candidate.matched_text = index.mid(candidate.start, candidate.end);
        }
        // The positions are in manuscript terms by now, so merge_chars is applied to distances in
        // the manuscript and not in the search view.
        for (const auto& group : _merge_candidates(_dedupe_candidates(std::move(scan.candidates)), lexicon_.merge_chars))
            findings.push_back(_finding_from_group(group, index, lexicon_.context_chars));
        // Orders by start, then end, then category, and a full tie keeps the order of merging.
        // This fixed order is part of what makes the result repeatable.
        std::stable_sort(findings.begin(), findings.end(), [](const OrderedJson& a, const OrderedJson& b) {
            if (a["start"] != b["start"]) return a["start"] < b["start"];
            if (a["end"] != b["end"]) return a["end"] < b["end"];
            return code_point_less(to_qstring(a["category"].get_ref<const std::string&>()),
                                   to_qstring(b["category"].get_ref<const std::string&>()));
        });
        // Must come before the youth flags are computed: without review_priority, a finding would
        // never read as "GENERAL" and strong ones would all ask for review.
        enrich_in_order(findings, text);

        for (const OrderedJson& record : scan.evidence) {
            // Topics come from the evidence, so they do not depend on whether the occurrence also
            // became a finding.
            if (record["meaning"] != "reproductive_context") continue;
            const auto [start, end] = source_span(record["start"].get<qsizetype>(), record["end"].get<qsizetype>());
            OrderedJson topic = OrderedJson::object();
            append_member(topic, "category", "reproductive_context");
            append_member(topic, "concept", record["concept"]);
            append_member(topic, "start", index.utf16(start));
            append_member(topic, "end", index.utf16(end));
            append_member(topic, "reason", record["reason"]);
            topics.push_back(std::move(topic));
        }
        evidence = std::move(scan.evidence);
    }

    // Counts findings after merging, not single occurrences; categories appear in the order of
    // their first finding.
    OrderedJson counts = OrderedJson::object();
    bool youth_review = false, hard_block = false;
    for (const OrderedJson& finding : findings) {
        const std::string& category = finding["category"].get_ref<const std::string&>();
        if (counts.contains(category)) counts[category] = counts[category].get<int>() + 1;
        else append_member(counts, category, 1);
        const QString youth = to_qstring(finding["youthHandling"].get_ref<const std::string&>());
        // A "GENERAL" finding never asks for youth review, however strict its handling. The hard
        // block below ignores the priority.
        youth_review = youth_review || (finding.value("review_priority", std::string()) != "GENERAL" &&
                                        youth_rank(youth) >= youth_rank(QStringLiteral("strong_review")));
        hard_block = hard_block || youth == QLatin1String("hard_block_pending_review");
    }

    OrderedJson result = OrderedJson::object();
    append_member(result, "lexiconVersion", to_std(version()));
    append_member(result, "fingerprint", sha256_hex(text.toUtf8()).toStdString());
    append_member(result, "counts", std::move(counts));
    // Taken before the findings are moved into the result, which leaves the local array without
    // its contents.
    const size_t total = findings.size();
    append_member(result, "findings", std::move(findings));
    append_member(result, "totalFindings", total);
    append_member(result, "youthReviewRequired", youth_review);
    append_member(result, "hardBlockPendingReview", hard_block);
    append_member(result, "safetyNotice", to_std(SAFETY_NOTICE));
    append_member(result, "interpretationVersion", to_std(VERSION));
    append_member(result, "contextualTopics", std::move(topics));
    // The key is present only on request, and is then an empty list when nothing was examined.
    if (diagnostics) {
        OrderedJson records = empty_list();
        for (OrderedJson& record : evidence) records.push_back(std::move(record));
        append_member(result, "interpretations", std::move(records));
    }
    return result;
}

// Runs the cases through the ordinary scan and carries on after a failure, so the report lists
// them all and passed plus failed equals total.
OrderedJson ContentChecker::run_regression_tests() const {
    int passed = 0;
    OrderedJson failures = OrderedJson::array();
    const std::vector<RegressionCase> cases = regression_cases(lexicon_.data);
    for (const RegressionCase& test : cases) {
        const OrderedJson result = scan(test.text);
        bool found = false;
        // Only the case's own category matters; findings of other categories in the same text
        // neither pass nor fail it.
        for (const OrderedJson& finding : result["findings"]) found = found || finding["category"] == to_std(test.category);
        const bool must_flag = test.type == QLatin1String("mustFlag");
        // Types other than "mustFlag" pass when the category is absent, so one comparison serves
        // both kinds.
        if (found == must_flag) {
            ++passed;
            continue;
        }
        OrderedJson failure = OrderedJson::object();
        append_member(failure, "type", to_std(test.type));
        append_member(failure, "category", to_std(test.category));
        append_member(failure, "text", to_std(test.text));
        append_member(failure, "reason", must_flag ? "Expected category was not detected." : "Category was detected but should not have been.");
        failures.push_back(std::move(failure));
    }
    OrderedJson report = OrderedJson::object();
    append_member(report, "lexiconVersion", to_std(version()));
    append_member(report, "total", cases.size());
    append_member(report, "passed", passed);
    append_member(report, "failed", failures.size());
    append_member(report, "ok", failures.empty());
    append_member(report, "failures", std::move(failures));
    return report;
}

// A block without text still takes its place, so "A", an empty block and "B" give "A", an empty
// line and "B". The line feeds are also characters at which sentence and paragraph stretches end.
QString manuscript_scan_text(const model::ProjectRecord& project) {
    QStringList paragraphs;
    for (const Json& block : project.blocks) {
        QString paragraph;
        for (const Json& run : json_member(block, "runs", null_json())) paragraph += json_text(run, "text");
        paragraphs << paragraph;
    }
    return paragraphs.join(u'\n');
}

std::shared_ptr<const ContentChecker> LazyChecker::get() {
    QMutexLocker locker(&lock_);
    // The lock is held for the whole build, so other callers wait and then share the result. If
    // the constructor throws, nothing has been assigned and the lock is released. The shared
    // pointer lets callers scan after the lock is gone.
    if (!checker_) checker_ = std::make_shared<const ContentChecker>(path_());
    return checker_;
}

namespace {

// Creating the static only stores the path function; no lexicon is read until get() is called.
LazyChecker& default_checker() {
    static LazyChecker checker([] { return default_lexicon_path(); });
    return checker;
}

}  // namespace

OrderedJson scan(const QString& text) { return default_checker().get()->scan(text); }

OrderedJson run_regression_tests() { return default_checker().get()->run_regression_tests(); }

}  // namespace evrelle::content_checks
