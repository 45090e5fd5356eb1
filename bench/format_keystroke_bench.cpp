// Typing at page 300 of the reference novel with about 600 accidental repetitions while the Format
// window, open beside the manuscript, checks it again: "Recheck Manuscript", the check running on
// the storage worker and its result arriving in the window's poll, then keystrokes in the
// manuscript, the first after the result included, each timed until the page has painted. Wall
// time and the interface thread's CPU time per keystroke.
#include "common/registry.h"
#include "fixtures/manuscript.h"
#include "format_workspace/format_workspace.h"
#include "format_workspace/ui/format_workspace_plugins.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shown_window.h"
#include "timings.h"
#include "typing.h"

#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "layout/book_layout.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <memory>

using namespace evrelle;

namespace {

// The window with the novel open at page 300 beside its Format window. One per process.
struct Desk {
    QTemporaryDir folder;
    Registry registry;
    std::unique_ptr<shell::MainWindow> window;
    shell::DocumentSession* session = nullptr;
    QPushButton* recheck = nullptr;

    Desk() {
        format_workspace::install(registry);
        window = bench::shown_window(folder.path(), registry, {1400, 900});
        testing::ManuscriptShape shape;
        shape.repetitions = 600;
        window->install_project(testing::generate_manuscript(shape), std::nullopt);
        QApplication::processEvents();
        session = window->active_session();
        format_workspace::open_formatter(*window);
        QApplication::processEvents();
        QMainWindow* format = session->formatter_window.data();
        recheck = format ? format->findChild<QPushButton*>(QStringLiteral("ReviewRecheck")) : nullptr;
        window->show_write_workspace();
        editor::PagedEditor& editor = *session->editor();
        editor.core().repaginate();
        const int page = std::min(300, editor.core().page_layout().pages() - 1);
        editor.verticalScrollBar()->setValue(int(editor.page_origin(page).y()) + editor.verticalScrollBar()->value() - 40);
        editor.core().cursor().setPosition(editor.hit(editor.page_origin(page) + QPointF(300, 400)));
        editor.core().cursor_updated();
        QApplication::processEvents();
    }
};

Desk& desk() {
    static Desk* kept = new Desk;
    return *kept;
}

void BM_KeystrokeWhileTheFormatWindowChecks(benchmark::State& state) {
    Desk& shown = desk();
    if (!shown.recheck) {
        state.SkipWithError("the Format window did not open");
        return;
    }
    QPushButton* recheck = shown.recheck;
    editor::PagedEditor& editor = *shown.session->editor();
    std::vector<double> keys, cpu, first, first_cpu;
    for (auto _ : state) {
        const auto type = [&](bool after_result) {
            std::vector<double> round_cpu;
            const std::vector<double> times = bench::keystrokes_until_paint(editor, 20, [] { QTest::qWait(100); }, &round_cpu);
            if (after_result) {
                first.push_back(times.front());
                first_cpu.push_back(round_cpu.front());
            }
            keys.insert(keys.end(), times.begin(), times.end());
            cpu.insert(cpu.end(), round_cpu.begin(), round_cpu.end());
        };
        for (int round = 0; round < 6; ++round) {
            // A check whose result arrives and is shown, then the author writes on.
            recheck->click();
            QTest::qWait(3000);
            type(true);
            // The author writes on while a check runs; its result is for a text that has changed.
            recheck->click();
            type(false);
            QTest::qWait(3000);
        }
    }
    bench::report(state, keys);
    state.counters["cpu_median_ms"] = bench::median(cpu);
    state.counters["cpu_p99_ms"] = bench::percentile(cpu, 0.99);
    state.counters["first_after_result_worst_ms"] = *std::max_element(first.begin(), first.end());
    state.counters["first_after_result_worst_cpu_ms"] = *std::max_element(first_cpu.begin(), first_cpu.end());
}
BENCHMARK(BM_KeystrokeWhileTheFormatWindowChecks)->Unit(benchmark::kMillisecond)->Iterations(1);

// Milliseconds from an autosave's submission until the storage worker has written it.
double autosave_written(shell::DocumentSession& session) {
    QElapsedTimer clock;
    clock.start();
    if (!session.autosave()) return -1;
    while (session.pending()) {
        QTest::qWait(2);
        session.poll_storage();
    }
    return bench::elapsed_ms(clock);
}

// An autosave asked for as the check's parse starts waits behind it on the storage worker.
void BM_AutosaveAskedAsTheCheckStarts(benchmark::State& state) {
    Desk& shown = desk();
    if (!shown.recheck) {
        state.SkipWithError("the Format window did not open");
        return;
    }
    editor::PagedEditor& editor = *shown.session->editor();
    std::vector<double> alone, behind;
    for (auto _ : state) {
        for (int round = 0; round < 4; ++round) {
            QTest::keyClick(&editor, Qt::Key_A);
            alone.push_back(autosave_written(*shown.session));
            QTest::keyClick(&editor, Qt::Key_A);
            QApplication::processEvents();
            shown.recheck->click();
            behind.push_back(autosave_written(*shown.session));
            QTest::qWait(3000);
        }
    }
    state.counters["alone_median_ms"] = bench::median(alone);
    state.counters["behind_check_median_ms"] = bench::median(behind);
    state.counters["behind_check_worst_ms"] = *std::max_element(behind.begin(), behind.end());
}
BENCHMARK(BM_AutosaveAskedAsTheCheckStarts)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
