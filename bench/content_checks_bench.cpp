// The content checks on the generated 120,000-word novel with content sentences in about
// one paragraph in ten: interpreting 10,000 occurrences of content terms found in its text (aim:
// 1 s in all), compiling every context family and word set (aim: 50 ms), and a saved-evidence
// interpretation answered from its cache (aim: 5 µs); and the review panel's render: the
// verification with the result rows and summary over 2,000 findings (aim: 10 ms), also over
// 2,000 saved findings without interpretations.
#include "content_checks/interpretation.h"
#include "content_checks/priorities.h"
#include "content_checks/results_model.h"
#include "content_checks/sense_rules.h"
#include "content_checks/verification.h"
#include "fixtures/content_findings.h"

#include <benchmark/benchmark.h>

using namespace evrelle;
using namespace evrelle::content_checks;

namespace {

// Every occurrence of the content terms in the novel, as the scan would find them.
std::vector<Candidate> occurrences(const CodePointText& text) {
    std::vector<Candidate> found;
    for (const testing::ContentTermPlace& place : testing::find_content_terms(text.text())) {
        Candidate c;
        c.category = QString::fromLatin1(place.category);
        c.concept_name = QString::fromLatin1(place.concept_name);
        c.term = QString::fromLatin1(place.term);
        // The place holds indexes into the QString, so the matched text is cut out with them
        // before they are converted.
        c.matched_text = text.text().mid(place.start, place.end - place.start);
        // Candidates count in code points while QString counts UTF-16 units, and the two drift
        // apart after a character that takes two units. With one emoji earlier in the text, index
        // 12 becomes code point 11.
        c.start = text.code_point(place.start);
        c.end = text.code_point(place.end);
        found.push_back(c);
    }
    return found;
}

}  // namespace

static void BM_InterpretTenThousandOccurrences(benchmark::State& state) {
    // The text is wrapped and its terms are found once, before the loop, so only the interpreting
    // is timed.
    const CodePointText text(testing::content_novel_text());
    const std::vector<Candidate> found = occurrences(text);
    const Json item = Json::object();
    for (auto _ : state) {
        int relevant = 0;
        // The index wraps round the occurrences found: with 4,000 of them, i = 4,000 starts again
        // at the first, and the list is gone through two and a half times. The list must not be
        // empty, since the remainder would then divide by zero.
        for (int i = 0; i < 10000; ++i)
            relevant += interpret(text, found[std::size_t(i) % found.size()], item).relevant ? 1 : 0;
        // Using the sum keeps the compiler from dropping the calls whose results it adds up.
        benchmark::DoNotOptimize(relevant);
    }
    state.counters["distinct_occurrences"] = double(found.size());
}
BENCHMARK(BM_InterpretTenThousandOccurrences)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

static void BM_CompileEveryFamilyAndWordSet(benchmark::State& state) {
    // The notations are gathered before the loop, so that walking the tables is not part of the
    // time. Only pointers are kept, not copies of the strings.
    std::vector<const char*> notations;
    for (const Family& family : FAMILIES) notations.push_back(family.notation);
    for (const char* set : {PHRASE_OVERRIDE_NAMED_REFERENCE, PHRASE_OVERRIDE_NONALCOHOLIC_COMPOUND,
                            PHRASE_OVERRIDE_FOOD_PREPARATION, ACTION, TARGET_PREFIX, BENIGN_OBJECTS, HUMAN_OBJECTS,
                            REPORTED, HYPOTHETICAL, HISTORICAL, EXERTION, LITERAL_HARM, SUBSTANCE_USE, MEDICAL,
                            DEPICTED_INJURY_DETAIL})
        notations.push_back(set);
    // Each literal use adds two notations, one for the profane sense and one for the literal, and
    // both count in the reported number of patterns.
    for (const LiteralUse& use : LITERAL_USES) {
        notations.push_back(use.profane);
        notations.push_back(use.literal);
    }
    for (auto _ : state) {
        // Every round takes each notation through both steps again, from notation to expression
        // and from expression to pattern. Asking for validity makes use of the result.
        for (const char* notation : notations)
            benchmark::DoNotOptimize(make_pattern(compile_notation(QString::fromUtf8(notation))).isValid());
    }
    state.counters["patterns"] = double(notations.size());
}
BENCHMARK(BM_CompileEveryFamilyAndWordSet)->Unit(benchmark::kMillisecond)->Iterations(10);

static void BM_InterpretSavedFromCache(benchmark::State& state) {
    const Json finding = {{"matchedText", "stabbed"}, {"category", "violence"}, {"concept", "weapons"},
                          {"canonicalTerms", {"stab"}}, {"tags", {"review"}}};
    const QString sentence = QStringLiteral("He stabbed the man twice in the chest");
    // This untimed call puts the answer in the cache. The loop repeats it with the same finding
    // and sentence, so it measures the cached answer and not the first interpretation.
    interpret_saved(finding, sentence);
    for (auto _ : state) benchmark::DoNotOptimize(interpret_saved(finding, sentence).severity);
}
// No iteration count is set, so the library repeats the call until it has run long enough to time
// something this short.
BENCHMARK(BM_InterpretSavedFromCache)->Unit(benchmark::kMicrosecond);

namespace {

// Maps category keys to the captions for the result rows. The keys have to be spelled as in the
// ratings and findings, such as "strong_language".
const CategoryNames NAMES = {
    {QStringLiteral("violence"), QStringLiteral("Violence")},
    {QStringLiteral("sexual_content"), QStringLiteral("Sexual content")},
    {QStringLiteral("nudity"), QStringLiteral("Nudity")},
    {QStringLiteral("strong_language"), QStringLiteral("Strong language / profanity")},
    {QStringLiteral("substances"), QStringLiteral("Alcohol / drug use")},
    {QStringLiteral("self_harm"), QStringLiteral("Self-harm / suicide")},
    {QStringLiteral("abuse"), QStringLiteral("Abuse")},
    {QStringLiteral("death_grief"), QStringLiteral("Death / grief")},
    {QStringLiteral("disturbing_content"), QStringLiteral("Horror / disturbing imagery")},
    {QStringLiteral("discrimination"), QStringLiteral("Discrimination / hate themes")},
};

// Shared by the two benchmarks below, which differ only in whether the generated findings already
// carry interpretations. Generating, enriching, counting words and marking statuses are all done
// before the loop and are not timed.
void render(benchmark::State& state, bool interpretations) {
    const QString& text = testing::content_novel_text();
    Json findings = testing::generate_content_findings(text, 2000, interpretations);
    enrich(findings, text);
    const Json ratings = {{"violence", "moderate"}, {"substances", "mild"}, {"strong_language", "mild"}};
    const Json work = {{"ageRange", "young_adult"}, {"genre", "Mystery"}};
    const long long words = word_count(text);
    Json statuses = Json::object();
    // Runs on the enriched findings and fills the statuses that both the analysis and the rows
    // receive in each round.
    mark_general_expected(findings, statuses);
    for (auto _ : state) {
        // Each round goes the whole way from findings to diagnostics, from diagnostics to rows,
        // and from rows to summary. The diagnostics come in insertion order and are converted to
        // sorted JSON for the rows.
        const OrderedJson diagnostics = analyze(findings, ratings, work, words, statuses, {});
        const auto rows = result_rows(NAMES, ratings, to_sorted(diagnostics), findings, statuses, work);
        benchmark::DoNotOptimize(result_summary(rows).remaining);
    }
}

}  // namespace

static void BM_VerifyAndRowsOverTwoThousandFindings(benchmark::State& state) { render(state, true); }
BENCHMARK(BM_VerifyAndRowsOverTwoThousandFindings)->Unit(benchmark::kMillisecond);

static void BM_VerifyAndRowsOverTwoThousandSavedFindings(benchmark::State& state) { render(state, false); }
// The rounds are fixed at three here, while the run with interpretations leaves the count to the
// library.
BENCHMARK(BM_VerifyAndRowsOverTwoThousandSavedFindings)->Unit(benchmark::kMillisecond)->Iterations(3);
