// Populate and capture of the generated 120,000-word manuscript.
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
const model::ProjectRecord& novel() {
    static const model::ProjectRecord project = testing::generate_manuscript();
    return project;
}

// Blocks whose captured form differs from the populated one; a lossless mapping has none.
int changed_blocks(const model::ProjectRecord& before, const model::ProjectRecord& after) {
    if (before.blocks.size() != after.blocks.size()) return -1;
    int changed = 0;
    for (size_t i = 0; i < before.blocks.size(); ++i) changed += before.blocks[i] != after.blocks[i];
    return changed;
}
}  // namespace

static void BM_Populate(benchmark::State& state) {
    QTextDocument doc;
    for (auto _ : state) model::populate(doc, novel());
    state.counters["paragraphs"] = doc.blockCount();
    state.counters["characters"] = doc.characterCount();
}
BENCHMARK(BM_Populate)->Unit(benchmark::kMillisecond);

static void BM_Capture(benchmark::State& state) {
    QTextDocument doc;
    model::populate(doc, novel());
    model::ProjectRecord captured;
    for (auto _ : state) captured = model::capture(doc, novel());
    state.counters["changed_blocks"] = changed_blocks(novel(), captured);
}
BENCHMARK(BM_Capture)->Unit(benchmark::kMillisecond);
