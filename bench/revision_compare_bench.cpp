// Comparing two versions of the generated 120,000-word novel as the revision history does: the
// id alignment, the comparison, and rendering its three pages.
#include "aids/engine/revision_compare.h"
#include "common/sequence_matcher.h"
#include "fixtures/manuscript.h"

#include <QTextDocument>
#include <benchmark/benchmark.h>
#include <vector>

using namespace evrelle;

namespace {

const model::ProjectRecord& novel() {
    static const model::ProjectRecord project = testing::generate_manuscript();
    return project;
}

const model::ProjectRecord& revised(int percent) {
    static std::map<int, model::ProjectRecord> drafts;
    auto it = drafts.find(percent);
    if (it == drafts.end()) it = drafts.emplace(percent, testing::revised_manuscript(novel(), percent)).first;
    return it->second;
}

// The inline, earlier and later pages, as the history dialog shows them.
std::vector<QString> pages(const aids::Comparison& result) {
    std::vector<QString> shown;
    for (const aids::ComparePage page : {aids::ComparePage::Inline, aids::ComparePage::Earlier, aids::ComparePage::Later})
        shown.push_back(aids::render(result, page, "#0000ff", "#000000", "#ffffff"));
    return shown;
}

std::vector<QString> ids(const Json& blocks) {
    std::vector<QString> list;
    for (const Json& block : blocks) list.push_back(json_text(block, std::string_view("id")));
    return list;
}

}  // namespace

// A session's worth of edits: 5 % of the paragraphs, a few inserted and deleted, a heading renamed.
static void BM_CompareAndRender(benchmark::State& state) {
    const model::ProjectRecord& earlier = novel();
    const model::ProjectRecord& later = revised(int(state.range(0)));
    for (auto _ : state) {
        const aids::Comparison result = aids::compare(earlier, later);
        benchmark::DoNotOptimize(pages(result));
        state.counters["changed_rows"] = result.changed;
    }
}
BENCHMARK(BM_CompareAndRender)->Arg(5)->Arg(100)->Iterations(3)->Unit(benchmark::kMillisecond);

static void BM_CompareOnly(benchmark::State& state) {
    const model::ProjectRecord& earlier = novel();
    const model::ProjectRecord& later = revised(5);
    for (auto _ : state) benchmark::DoNotOptimize(aids::compare(earlier, later));
}
BENCHMARK(BM_CompareOnly)->Iterations(3)->Unit(benchmark::kMillisecond);

// The paragraphs paired by their ids alone.
static void BM_IdAlignment(benchmark::State& state) {
    const std::vector<QString> before = ids(novel().blocks), after = ids(revised(5).blocks);
    for (auto _ : state) benchmark::DoNotOptimize(match_sequences(before, after, MatcherOptions{false}).operations());
    state.counters["blocks"] = double(before.size());
}
BENCHMARK(BM_IdAlignment)->Iterations(10)->Unit(benchmark::kMillisecond);

// Showing a comparison: the three whole-book pages set into documents, on the interface thread.
static void BM_ShowThreePages(benchmark::State& state) {
    const std::vector<QString> shown = pages(aids::compare(novel(), revised(5)));
    for (auto _ : state) {
        for (const QString& page : shown) {
            QTextDocument document;
            document.setHtml(page);
            benchmark::DoNotOptimize(document.blockCount());
        }
    }
}
BENCHMARK(BM_ShowThreePages)->Iterations(3)->Unit(benchmark::kMillisecond);
