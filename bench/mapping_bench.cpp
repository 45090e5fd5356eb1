// Populate and capture of the generated 120,000-word manuscript, and of the same book with tables.
#include "common/fonts/fonts.h"
#include "common/paths.h"
#include "model/mapping/document.h"
#include "model/record/project.h"
#include "fixtures/manuscript.h"

#include <QGuiApplication>
#include <QTextDocument>
#include <benchmark/benchmark.h>

using namespace evrelle;

namespace {
// Built on the first call and shared afterwards. The benchmarks below call it as an argument,
// before their timing loops start, so generation is not measured.
const model::ProjectRecord& novel() {
    static const model::ProjectRecord project = testing::generate_manuscript();
    return project;
}

// The same novel with a dozen small tables.
const model::ProjectRecord& novel_with_tables() {
    static const model::ProjectRecord project = testing::generate_manuscript({.tables = true});
    return project;
}

// Blocks whose captured form differs from the populated one; a lossless mapping has none.
int changed_blocks(const model::ProjectRecord& before, const model::ProjectRecord& after) {
    // Blocks are paired by index, so differing counts cannot be compared and give -1, which keeps
    // that case apart from 0, the lossless result.
    if (before.blocks.size() != after.blocks.size()) return -1;
    int changed = 0;
    // Each comparison adds 0 or 1: three blocks with only the second altered give 1.
    for (size_t i = 0; i < before.blocks.size(); ++i) changed += before.blocks[i] != after.blocks[i];
    return changed;
}
}  // namespace

static void populate_book(benchmark::State& state, const model::ProjectRecord& book) {
    QTextDocument doc;
    // The same document is reused, so from the second iteration on it already holds the book when
    // it is populated again.
    for (auto _ : state) model::populate(doc, book);
    state.counters["paragraphs"] = doc.blockCount();
    state.counters["characters"] = doc.characterCount();
}

static void capture_book(benchmark::State& state, const model::ProjectRecord& book) {
    QTextDocument doc;
    // Populated once outside the loop, so that only the capture is timed.
    model::populate(doc, book);
    model::ProjectRecord captured;
    for (auto _ : state) captured = model::capture(doc, book);
    // Compares the last iteration's capture, after timing has ended; the earlier ones were
    // overwritten.
    state.counters["changed_blocks"] = changed_blocks(book, captured);
}

static void BM_Populate(benchmark::State& state) { populate_book(state, novel()); }
BENCHMARK(BM_Populate)->Unit(benchmark::kMillisecond);

static void BM_Capture(benchmark::State& state) { capture_book(state, novel()); }
BENCHMARK(BM_Capture)->Unit(benchmark::kMillisecond);

static void BM_PopulateWithTables(benchmark::State& state) { populate_book(state, novel_with_tables()); }
BENCHMARK(BM_PopulateWithTables)->Unit(benchmark::kMillisecond);

static void BM_CaptureWithTables(benchmark::State& state) { capture_book(state, novel_with_tables()); }
BENCHMARK(BM_CaptureWithTables)->Unit(benchmark::kMillisecond);
