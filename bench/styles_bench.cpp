// Paragraph styles on the generated 120,000-word manuscript: changing Normal's size restyles most
// of the book and repaginates it; its undo does the same backwards. Applying a style to one
// paragraph (as Enter after a heading does) must stay cheap.
#include "editor/core/editing_core.h"
#include "editor/core/style_commands.h"
#include "fixtures/manuscript.h"
#include "layout/book_layout.h"
#include "model/record/style_registry.h"
#include "timings.h"

#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>
#include <benchmark/benchmark.h>

using namespace evrelle;

namespace {

using bench::median;

const model::ProjectRecord& novel() {
    static const model::ProjectRecord project = testing::generate_manuscript();
    return project;
}

double elapsed_ms(const std::function<void()>& step) {
    QElapsedTimer clock;
    clock.start();
    step();
    return clock.nsecsElapsed() / 1e6;
}

}  // namespace

// One size change of Normal and its undo, each until the pages are up to date; 5 rounds.
static void BM_ChangeNormalSizeAndUndo(benchmark::State& state) {
    editor::EditingCore core;
    core.set_project(novel());
    core.repaginate();
    std::vector<double> change, undo;
    int pages_after_change = 0;
    for (auto _ : state) {
        for (int round = 0; round < 5; ++round) {
            Json larger = model::styles::definition("normal", core.project().settings);
            larger["size"] = json_number(larger["size"]).value_or(12) + 1;
            change.push_back(elapsed_ms([&] {
                core.styles().change_definition(QStringLiteral("normal"), larger);
                core.repaginate();
            }));
            pages_after_change = core.page_layout().pages();
            undo.push_back(elapsed_ms([&] {
                core.undo();
                core.repaginate();
            }));
        }
    }
    state.counters["pages"] = core.page_layout().pages();
    state.counters["pages_after_change"] = pages_after_change;
    state.counters["change_median_ms"] = median(change);
    state.counters["change_worst_ms"] = *std::max_element(change.begin(), change.end());
    state.counters["undo_median_ms"] = median(undo);
    state.counters["undo_worst_ms"] = *std::max_element(undo.begin(), undo.end());
}
BENCHMARK(BM_ChangeNormalSizeAndUndo)->Unit(benchmark::kMillisecond)->Iterations(1);

// Heading 1 applied to one paragraph in the middle of the book, then undone, until the pages
// are up to date; 20 rounds.
static void BM_ApplyToOneParagraph(benchmark::State& state) {
    editor::EditingCore core;
    core.set_project(novel());
    core.repaginate();
    core.cursor().setPosition(core.document()->findBlockByNumber(core.document()->blockCount() / 2).position());
    std::vector<double> times;
    for (auto _ : state) {
        for (int round = 0; round < 20; ++round) {
            times.push_back(elapsed_ms([&] {
                core.styles().apply(QStringLiteral("Heading 1"));
                core.repaginate();
            }));
            core.undo();
            core.repaginate();
        }
    }
    state.counters["median_ms"] = median(times);
    state.counters["worst_ms"] = *std::max_element(times.begin(), times.end());
}
BENCHMARK(BM_ApplyToOneParagraph)->Unit(benchmark::kMillisecond)->Iterations(1);
