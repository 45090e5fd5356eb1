// The split view on the generated 120,000-word manuscript: opening a second manuscript into a new
// pane, showing a stored revision read-only beside it, finding the previous different draft among
// 50 stored versions whose newest third equal the text, and one frame of linked scrolling.
#include "common/clock.h"
#include "common/ids.h"
#include "editor/paged_editor.h"
#include "fixtures/manuscript.h"
#include "model/mapping/record_snapshot.h"
#include "model/storage/history_store.h"
#include "model/storage/package.h"
#include "model/storage/revision_history.h"
#include "shell/main_window.h"
#include "shell/split_view.h"
#include "manual_timings.h"
#include "small_edit.h"
#include "timings.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>

using namespace evrelle;

namespace {

using bench::median;
using bench::report;

const model::ProjectRecord& novel() {
    static const model::ProjectRecord project = testing::generate_manuscript();
    return project;
}

// One word appended to a paragraph that moves through the book, under a new revision id.
void small_edit(model::ProjectRecord& project, int step) {
    bench::append_word(project, step);
    project.manifest["revisionId"] = uid().toStdString();
}

struct Window {
    QTemporaryDir folder;
    std::unique_ptr<shell::MainWindow> window;

    Window() {
        shell::WindowOptions options;
        options.timings = bench::MANUAL_TIMINGS;
        window = std::make_unique<shell::MainWindow>(folder.filePath("data"), false, options);
        window->resize(1250, 880);
        window->show();
        QApplication::processEvents();
        window->install_project(novel(), std::nullopt);
        QApplication::processEvents();
    }
    ~Window() {
        for (shell::DocumentSession* session : window->sessions()) session->shutdown();
    }
    // Closes the second pane again without questions.
    void close_second() {
        shell::DocumentSession* second = window->sessions().back();
        second->set_dirty(false);
        window->split_view()->close_pane(second);
        QApplication::processEvents();
    }
    // Times `open` until its pane is shown, closing the pane again outside the timing.
    template <class Open>
    void time_second_pane(benchmark::State& state, Open&& open) {
        std::vector<double> times;
        for (auto _ : state) {
            QElapsedTimer clock;
            clock.start();
            open();
            QApplication::processEvents();
            times.push_back(clock.nsecsElapsed() / 1e6);
            state.PauseTiming();
            close_second();
            state.ResumeTiming();
        }
        report(state, times);
    }
};

}  // namespace

static void BM_SecondPaneOpensAManuscript(benchmark::State& state) {
    Window bench;
    model::ProjectRecord other = testing::generate_manuscript({40, 120000, 7});
    const QString path = bench.folder.filePath("other.pmq");
    model::safe_save(path, other);
    bench.time_second_pane(state, [&] {
        if (!bench.window->split_view()->open_document(path)) state.SkipWithError("not opened");
    });
}
BENCHMARK(BM_SecondPaneOpensAManuscript)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_HistoricalPaneShowsAVersion(benchmark::State& state) {
    Window bench;
    model::ProjectRecord stored = novel();
    small_edit(stored, 1);
    const shell::HistoricalVersion version{uid(), json_text(stored.manifest, "projectId"), QStringLiteral("draft")};
    bench.time_second_pane(state, [&] {
        if (!bench.window->split_view()->show_history(stored, version)) state.SkipWithError("not shown");
    });
}
BENCHMARK(BM_HistoricalPaneShowsAVersion)->Unit(benchmark::kMillisecond)->Iterations(3);

// 50 versions: the older 33 differ from the text, the newest 17 equal it, so the search reads 18.
static void BM_PreviousDraftAmongFiftyVersions(benchmark::State& state) {
    Window bench;
    shell::DocumentSession& session = *bench.window->active_session();
    model::HistoryStore& store = *session.history().store();
    const model::ProjectRecord current = session.snapshot().record();
    const double start = QDateTime::currentSecsSinceEpoch() - 100;
    model::ProjectRecord older = current;
    for (int i = 0; i < 50; ++i) {
        if (i < 33) small_edit(older, i);
        store.append(i < 33 ? older : current, {}, {}, true, start + i);
    }
    std::vector<double> times;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        bench.window->split_view()->open_version(true);
        QApplication::processEvents();
        times.push_back(clock.nsecsElapsed() / 1e6);
        if (bench.window->sessions().size() != 2) state.SkipWithError("no draft shown");
        state.PauseTiming();
        bench.close_second();
        state.ResumeTiming();
    }
    report(state, times);
}
BENCHMARK(BM_PreviousDraftAmongFiftyVersions)->Unit(benchmark::kMillisecond)->Iterations(3);

// One step of the wheel in the first pane: both panes move and repaint.
static void BM_LinkedScrollingFrame(benchmark::State& state) {
    Window bench;
    shell::SplitView& split = *bench.window->split_view();
    model::ProjectRecord other = testing::generate_manuscript({40, 60000, 11});
    const QString path = bench.folder.filePath("other.pmq");
    model::safe_save(path, other);
    shell::DocumentSession* second = split.open_document(path);
    shell::DocumentSession* first = bench.window->sessions().front();
    split.set_linked(true);
    QApplication::processEvents();
    QScrollBar& bar = *first->editor()->verticalScrollBar();
    const int step = std::max(1, bar.maximum() / 400);
    int value = bar.maximum() / 3;
    std::vector<double> times;
    std::vector<double> moves;
    for (auto _ : state) {
        value = std::min(bar.maximum(), value + step);
        QElapsedTimer clock;
        clock.start();
        bar.setValue(value);
        moves.push_back(clock.nsecsElapsed() / 1e6);
        first->editor()->viewport()->repaint();
        second->editor()->viewport()->repaint();
        times.push_back(clock.nsecsElapsed() / 1e6);
    }
    report(state, times);
    // The scroll bars' moves with the chrome's refresh, without painting.
    state.counters["move_median_ms"] = median(moves);
}
BENCHMARK(BM_LinkedScrollingFrame)->Unit(benchmark::kMillisecond)->Iterations(60);
