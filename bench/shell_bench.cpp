// The status bar on the generated 120,000-word manuscript with the whole book selected: one status
// refresh, and one Shift+Left that moves the caret and so refreshes the status through the session.
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "fixtures/manuscript.h"
#include "model/record/word_pattern.h"
#include "shell/main_window.h"
#include "shell/word_counts.h"
#include "manual_timings.h"
#include "timings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTextDocument>
#include <algorithm>
#include <benchmark/benchmark.h>

using namespace evrelle;

namespace {

using bench::report;

struct Window {
    QTemporaryDir folder;
    std::unique_ptr<shell::MainWindow> window;

    Window() {
        shell::WindowOptions options;
        options.timings = bench::MANUAL_TIMINGS;
        window = std::make_unique<shell::MainWindow>(folder.path(), false, options);
        window->resize(1250, 880);
        window->show();
        QApplication::processEvents();
        window->install_project(testing::generate_manuscript(), std::nullopt);
        window->editor()->commands().select_all();
        QApplication::processEvents();
    }
    ~Window() {
        for (shell::DocumentSession* session : window->sessions()) session->shutdown();
    }
};

}  // namespace

static void BM_StatusRefreshWholeBookSelected(benchmark::State& state) {
    Window bench;
    std::vector<double> times;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        bench.window->update_status();
        times.push_back(clock.nsecsElapsed() / 1e6);
    }
    report(state, times);
    // What one refresh cost when it scanned the whole selected text.
    QElapsedTimer clock;
    clock.start();
    const auto words = model::count_words(bench.window->editor()->core().cursor().selectedText());
    state.counters["full_scan_ms"] = clock.nsecsElapsed() / 1e6;
    state.counters["selected_words"] = double(words);
}
BENCHMARK(BM_StatusRefreshWholeBookSelected)->Unit(benchmark::kMillisecond)->Iterations(50);

static void BM_CaretMoveExtendingTheSelection(benchmark::State& state) {
    Window bench;
    editor::PagedEditor& editor = *bench.window->editor();
    // Anchored at the start, the caret at the end: each Shift+Left keeps the whole book selected
    // but one more character.
    std::vector<double> times;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Left, Qt::ShiftModifier);
        QApplication::sendEvent(&editor, &press);
        times.push_back(clock.nsecsElapsed() / 1e6);
    }
    report(state, times);
}
BENCHMARK(BM_CaretMoveExtendingTheSelection)->Unit(benchmark::kMillisecond)->Iterations(50);

// The first count of a selection with nothing cached: every paragraph is read once.
static void BM_SelectionCountCold(benchmark::State& state) {
    Window bench;
    for (auto _ : state) {
        shell::WordCounts counts;
        benchmark::DoNotOptimize(counts.selection(bench.window->editor()->core().cursor()));
    }
}
BENCHMARK(BM_SelectionCountCold)->Unit(benchmark::kMillisecond)->Iterations(5);
