// The Author Tools on the generated 120,000-word novel: a Writing Statistics report reading the
// whole manuscript 80 blocks a tick while the author types at page 300 of the other pane (each
// tick and each keystroke until its paint on the interface thread, and the worker's statistics);
// storing and restoring a saved version, checkpoint wait included; one tick of the goals dialog.
#include "aids/aids_plugins.h"
#include "aids/author_texts.h"
#include "aids/author_tools.h"
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "fixtures/manuscript.h"
#include "layout/book_layout.h"
#include "model/storage/snapshots.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/split_view.h"
#include "timings.h"
#include "page_200.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

using namespace evrelle;

namespace {

using bench::elapsed_ms;

// Generated on the first call and then shared by every benchmark, so a caller that needs changes
// has to work on a copy.
const model::ProjectRecord& novel() {
    static const model::ProjectRecord project = testing::generate_manuscript(testing::ManuscriptShape{});
    return project;
}

// A window with the writing aids whose active pane holds the novel.
struct Window {
    // Members are destroyed in reverse order, so the window goes before the registry it was given
    // a pointer to and before the folder that holds its data.
    QTemporaryDir folder;
    Registry registry;
    std::unique_ptr<shell::MainWindow> window;
    aids::AuthorTools* tools = nullptr;

    Window() {
        // The registry is filled before the window is constructed with it, and the tools are
        // looked up only once the window exists.
        aids::install(registry);
        const shell::SessionTimings quiet{3600000, 3600000, 200, 1500};
        window = std::make_unique<shell::MainWindow>(folder.filePath("data"), false,
                                                     shell::WindowOptions{quiet, nullptr, &registry});
        window->resize(1250, 880);
        window->show();
        tools = aids::author_tools(*window);
        window->install_project(novel(), std::nullopt);
        // Laying out the pages and draining the event queue here keeps that work out of the first
        // measurement.
        window->editor()->core().repaginate();
        QApplication::processEvents();
    }
    ~Window() {
        // Sessions are shut down while the window that lists them is still open.
        for (shell::DocumentSession* session : window->sessions()) session->shutdown();
        window->close();
    }
    // Puts the caret of `editor` on page 300 and shows it.
    static void at_page_300(editor::PagedEditor& editor) {
        bench::caret_on_page(editor, 300);
        QApplication::processEvents();
    }
};

void BM_ReportReadsWhileTypingInTheOtherPane(benchmark::State& state) {
    Window shown;
    // Taken before the second pane is activated, because active_session() would then no longer
    // name this one.
    shell::DocumentSession& reading = *shown.window->active_session();
    shell::DocumentSession* typing = shown.window->create_session();
    shown.window->split_view()->add_pane(typing);
    shown.window->split_view()->activate(typing);
    // The same novel as a manuscript of its own: one manuscript is never open in two panes.
    model::ProjectRecord copy = novel();
    // Works on the local copy, since novel() is shared and const.
    model::fork_identity(copy);
    shown.window->install_project(copy, std::nullopt);
    typing->editor()->core().repaginate();
    Window::at_page_300(*typing->editor());
    shown.window->split_view()->activate(&reading);
    shown.tools->timer().stop();  // ticks are driven here, 60 ms apart

    std::vector<double> ticks, keys, quiet_keys;
    double statistics_ms = 0;
    int tick_count = 0;
    // The same typing without a report, for comparison on a loaded machine.
    shown.window->split_view()->activate(typing);
    for (int index = 0; index < 40; ++index) {
        QElapsedTimer clock;
        clock.start();
        // keyClick delivers the key synchronously and repaint() paints at once instead of queueing
        // an update, so the clock covers the whole way from key to paint.
        QTest::keyClick(typing->editor(), Qt::Key_A);
        typing->editor()->viewport()->repaint();
        quiet_keys.push_back(elapsed_ms(clock));
        // Waits out the rest of a 60 ms beat: after 22 ms of work it waits 38 ms. The minimum of 1
        // ms still lets the event loop run when a keystroke took longer than the beat.
        QTest::qWait(std::max(1, 60 - int(elapsed_ms(clock))));
    }
    for (auto _ : state) {
        // The report is requested while the reading pane is active; activating the other pane
        // right afterwards sends the typing there while the job runs.
        shown.window->split_view()->activate(&reading);
        aids::ReportJob* job = shown.tools->report();
        shown.window->split_view()->activate(typing);
        QElapsedTimer computing;
        bool submitted = false;
        // With the timer stopped, poll_reports() is called once per turn by this loop, followed by
        // one keystroke, until the job has a result.
        while (!job->result) {
            QElapsedTimer clock;
            clock.start();
            shown.tools->poll_reports();
            ticks.push_back(elapsed_ms(clock));
            ++tick_count;
            // The future first appears on the tick that hands the statistics over; the flag starts
            // the clock only once.
            if (!submitted && job->future) {
                submitted = true;
                computing.start();
            }
            // A future that has gone again means its answer was collected. This is checked only
            // after a tick, so the figure includes the keystrokes and pauses in between and is a
            // waiting time rather than pure computing time. The test for 0 keeps the first value.
            if (submitted && !job->future && statistics_ms == 0) statistics_ms = elapsed_ms(computing);
            clock.restart();
            QTest::keyClick(typing->editor(), Qt::Key_A);
            typing->editor()->viewport()->repaint();
            keys.push_back(elapsed_ms(clock));
            QTest::qWait(std::max(1, 60 - int(elapsed_ms(clock))));
        }
        job->dialog->close();
    }
    state.counters["ticks"] = tick_count;
    state.counters["tick_median_ms"] = bench::median(ticks);
    state.counters["tick_worst_ms"] = *std::max_element(ticks.begin(), ticks.end());
    state.counters["key_p99_ms"] = bench::percentile(keys, 0.99);
    state.counters["key_median_ms"] = bench::median(keys);
    state.counters["quiet_key_p99_ms"] = bench::percentile(quiet_keys, 0.99);
    state.counters["quiet_key_median_ms"] = bench::median(quiet_keys);
    state.counters["statistics_wait_ms"] = statistics_ms;
}
BENCHMARK(BM_ReportReadsWhileTypingInTheOtherPane)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_CreateAndRestoreSnapshot(benchmark::State& state) {
    Window shown;
    std::vector<double> creates, restores;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        shown.tools->create_snapshot(QStringLiteral("Bench"), QString());
        creates.push_back(elapsed_ms(clock));
        // Takes the last entry of the listing as the version just created. The lookup falls
        // between the two timings: the create time is already stored, and the clock restarts
        // afterwards.
        const QString ident = json_text(model::snapshots::listing(shown.window->project()).back(), "id");
        clock.restart();
        shown.tools->restore_snapshot(ident);
        restores.push_back(elapsed_ms(clock));
    }
    state.counters["create_ms"] = bench::median(creates);
    state.counters["restore_ms"] = bench::median(restores);
}
// The three runs share one window, so each later run stores the state that the previous restore
// left behind.
BENCHMARK(BM_CreateAndRestoreSnapshot)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_GoalsRefreshTick(benchmark::State& state) {
    Window shown;
    shell::DocumentSession& session = *shown.window->active_session();
    // These widgets are never shown, so the times cover computing the progress and setting the
    // values, without any painting.
    QLabel text;
    QProgressBar manuscript, goal;
    std::vector<double> times;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        // Nothing is typed between iterations, so the word count passed in stays the same. Qt's
        // label and progress bar setters return early for a value they already hold, which makes
        // later ticks cheaper than the first.
        const aids::GoalProgress shown_progress =
            aids::goal_progress(session.word_count(), session.session_start(), 150000, 1000);
        text.setText(shown_progress.text);
        manuscript.setValue(shown_progress.manuscript_value);
        manuscript.setFormat(shown_progress.manuscript_bar);
        goal.setValue(shown_progress.session_value);
        goal.setFormat(shown_progress.session_bar);
        times.push_back(elapsed_ms(clock));
    }
    state.counters["median_ms"] = bench::median(times);
    // Dereferencing the maximum needs at least one time, which the fixed 200 iterations provide.
    state.counters["worst_ms"] = *std::max_element(times.begin(), times.end());
}
BENCHMARK(BM_GoalsRefreshTick)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
