// The content scan with the shipped lexicon over the generated 120,000-word novel with content
// sentences in about one paragraph in ten (aim: 3 s, the same bytes every run). Reports the
// lexicon's rule and search-term counts, the peak memory, and where the time goes: the search
// text, the pattern passes of the search terms, and the rest (exclusions, support, references,
// interpretation, merging and review fields).
#include "common/json_writer.h"
#include "common/text.h"
#include "content_checks/scan.h"
#include "content_checks/search_view.h"
#include "fixtures/content_findings.h"
#include "resident_memory.h"

#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <set>

using namespace evrelle;
using namespace evrelle::content_checks;

namespace {

// Every search term of every rule, as the scan searches them.
std::vector<QString> search_terms(const OrderedJson& lexicon, int* rules) {
    std::vector<QString> terms;
    *rules = 0;
    for (const auto& category : lexicon["categories"])
        for (const auto& concept_rules : category["concepts"])
            for (const auto& rule : concept_rules) {
                ++*rules;
                std::set<std::string> seen;
                std::vector<std::string> forms{rule["term"].get<std::string>()};
                for (const char* key : {"aliases", "generatedVariants"})
                    if (rule.contains(key))
                        for (const auto& form : rule[key]) forms.push_back(form.get<std::string>());
                for (const std::string& form : forms)
                    if (seen.insert(casefold(to_qstring(form)).toStdString()).second) terms.push_back(to_qstring(form));
            }
    return terms;
}

std::string text_of(const OrderedJson& result) { return write_json(result, JsonStyle::canonical_in_order()); }

}  // namespace

static void BM_ScanTheNovel(benchmark::State& state) {
    const QString& text = testing::content_novel_text();
    const ContentChecker checker;
    int rules = 0;
    const std::vector<QString> terms = search_terms(checker.lexicon(), &rules);
    const std::string first = text_of(checker.scan(text));

    const double before = bench::resident("VmRSS:");
    bench::reset_peak();
    double view_ms = 0, passes_ms = 0, scan_ms = 0;
    bool same = true;
    int runs = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const OrderedJson result = checker.scan(text);
        scan_ms += double(clock.nsecsElapsed()) / 1e6;
        same = same && text_of(result) == first;

        clock.restart();
        const SearchView view = _search_view(CodePointText(text));
        view_ms += double(clock.nsecsElapsed()) / 1e6;
        clock.restart();
        size_t found = 0;
        for (const QString& term : terms) found += occurrences(*_cached_pattern(term), view).size();
        passes_ms += double(clock.nsecsElapsed()) / 1e6;
        benchmark::DoNotOptimize(found);
        ++runs;
    }
    if (!same) state.SkipWithError("two scans of the same text gave different bytes");
    state.counters["scan_ms"] = scan_ms / runs;
    state.counters["search_view_ms"] = view_ms / runs;
    state.counters["term_passes_ms"] = passes_ms / runs;
    state.counters["rest_ms"] = (scan_ms - view_ms - passes_ms) / runs;
    state.counters["peak_MB"] = (bench::resident("VmHWM:") - before) / 1e6;
    state.counters["rules"] = rules;
    state.counters["search_terms"] = double(terms.size());
    state.counters["characters_k"] = double(text.size()) / 1e3;
    state.counters["findings"] = double(checker.scan(text)["totalFindings"].get<int>());
}
BENCHMARK(BM_ScanTheNovel)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
