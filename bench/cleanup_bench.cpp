// The spacing clean-up on the generated 120,000-word manuscript with about 5,000 double spaces:
// the dialog's changes and preview over the whole book, Apply until the pages are up to date,
// and its undo until the pages are up to date again.
#include "editor/core/editing_core.h"
#include "editor/core/spacing_cleanup.h"
#include "fixtures/manuscript.h"
#include "layout/book_layout.h"

#include <QElapsedTimer>
#include <QTextCursor>
#include <benchmark/benchmark.h>

using namespace evrelle;

namespace {

// The static is filled on the first call, so the manuscript is generated once and all the
// benchmarks here build their cores from the same record.
const model::ProjectRecord& spaced_novel() {
    static const model::ProjectRecord project = [] {
        testing::ManuscriptShape shape;
        shape.double_spaces = 5000;
        return testing::generate_manuscript(shape);
    }();
    return project;
}

// Each benchmark gets a core of its own, already paginated, so the first timed round does not pay
// for the initial layout.
std::unique_ptr<editor::EditingCore> spaced_core() {
    auto core = std::make_unique<editor::EditingCore>();
    core->set_project(spaced_novel());
    core->repaginate();
    return core;
}

// The cursor works on the core's document, so the core has to outlive it.
QTextCursor whole(editor::EditingCore& core) {
    QTextCursor scope(core.document());
    scope.select(QTextCursor::Document);
    return scope;
}

}  // namespace

static void BM_CleanupChangesAndPreview(benchmark::State& state) {
    auto core = spaced_core();
    size_t changes = 0;
    for (auto _ : state) {
        const QTextCursor scope = whole(*core);
        const std::vector<editor::SpacingChange> found = editor::cleanup_changes(*core->document(), scope, true, true);
        benchmark::DoNotOptimize(editor::cleanup_preview(scope, found).size());
        changes = found.size();
    }
    state.counters["changes"] = double(changes);
}
BENCHMARK(BM_CleanupChangesAndPreview)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_CleanupApplyAndRepaginate(benchmark::State& state) {
    auto core = spaced_core();
    for (auto _ : state) {
        const std::vector<editor::SpacingChange> found = editor::cleanup_changes(*core->document(), whole(*core));
        QElapsedTimer clock;
        clock.start();
        core->cleanup().apply_changes(found);
        core->repaginate();
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        // Undoing after the clock has been read puts the double spaces back. Without it, the
        // second iteration would have nothing left to clean up.
        core->undo();
        core->repaginate();
    }
    state.counters["pages"] = core->page_layout().pages();
}
// With UseManualTime the library reports what SetIterationTime was given, in seconds. The search
// for changes and the undo therefore stay out of the result.
BENCHMARK(BM_CleanupApplyAndRepaginate)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

static void BM_CleanupUndoAndRepaginate(benchmark::State& state) {
    auto core = spaced_core();
    for (auto _ : state) {
        // Finding and applying the changes happens before the clock starts. The timed undo then
        // restores the double spaces, so the next round begins from the same text.
        core->cleanup().apply_changes(editor::cleanup_changes(*core->document(), whole(*core)));
        core->repaginate();
        QElapsedTimer clock;
        clock.start();
        core->undo();
        core->repaginate();
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    }
}
BENCHMARK(BM_CleanupUndoAndRepaginate)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
