// The structural preflight through a real document session while the author types: the parse on
// the session's storage worker from the session's snapshot, an autosave checkpoint requested as
// it starts (queued behind it), and the interface thread's steps meanwhile (keystrokes with their
// paint, and the polls). Without and with fifty publication photos; the photos' verdicts are
// remembered, so a second check of the unchanged book is also measured.
#include "common/workers.h"
#include "editor/paged_editor.h"
#include "fixtures/manuscript.h"
#include "manual_timings.h"
#include "model/mapping/record_snapshot.h"
#include "publishing/image_verdicts.h"
#include "publishing/preflight.h"
#include "shell/document_session.h"
#include "shell/main_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <memory>

using namespace evrelle;

namespace {

double since_ms(const QElapsedTimer& clock) { return double(clock.nsecsElapsed()) / 1e6; }

struct Round {
    double parse_ms = 0;           // on the worker
    double checkpoint_ms = 0;      // from the request until the checkpoint was written
    double longest_step_ms = 0;    // the interface thread's longest step meanwhile
    int keystrokes = 0;
};

// One parse submitted to the storage worker, then an autosave request, typing every 30 ms until
// both are done.
Round check_while_typing(shell::MainWindow& window, publishing::ImageVerdicts& verdicts) {
    shell::DocumentSession& session = *window.active_session();
    Round round;
    QTest::keyClick(window.editor(), Qt::Key_A);  // unsaved writing for the checkpoint
    QElapsedTimer step;
    step.start();
    const model::RecordSnapshot snapshot = session.snapshot();
    auto parse_ms = std::make_shared<std::atomic<double>>(0);
    QFuture<void> parsed = session.io().submit([snapshot, &verdicts, parse_ms] {
        QElapsedTimer clock;
        clock.start();
        const publishing::Book book = publishing::parse(snapshot.record(), std::nullopt, std::nullopt, &verdicts);
        benchmark::DoNotOptimize(book);
        *parse_ms = since_ms(clock);
    });
    QElapsedTimer requested;
    requested.start();
    if (!session.autosave()) throw std::runtime_error("no checkpoint was requested");
    const long long generation = session.generation();
    round.longest_step_ms = since_ms(step);
    for (;;) {
        QTest::qWait(30);
        step.restart();
        session.poll_storage();
        const bool written = !session.pending() && session.checkpoint_generation() >= generation;
        if (written && round.checkpoint_ms == 0) round.checkpoint_ms = since_ms(requested);
        if (written && parsed.isFinished()) break;
        QTest::keyClick(window.editor(), Qt::Key_A);
        window.editor()->viewport()->repaint();
        ++round.keystrokes;
        round.longest_step_ms = std::max(round.longest_step_ms, since_ms(step));
    }
    round.parse_ms = *parse_ms;
    return round;
}

void report(benchmark::State& state, const Round& round, const char* prefix) {
    const std::string p(prefix);
    state.counters[p + "parse_ms"] = round.parse_ms;
    state.counters[p + "checkpoint_ms"] = round.checkpoint_ms;
    state.counters[p + "checkpoint_over_parse_ms"] = round.checkpoint_ms - round.parse_ms;
    state.counters[p + "longest_ui_step_ms"] = round.longest_step_ms;
}

}  // namespace

static void BM_PreflightOnStorageWorkerWhileTyping(benchmark::State& state) {
    const bool photos = state.range(0) != 0;
    testing::ManuscriptShape shape;
    shape.publication_photos = photos;
    QTemporaryDir folder;
    shell::WindowOptions options;
    options.timings = bench::MANUAL_TIMINGS;
    auto window = std::make_unique<shell::MainWindow>(folder.path(), false, options);
    window->resize(1250, 880);
    window->show();
    window->install_project(testing::generate_manuscript(shape), std::nullopt);
    QApplication::processEvents();
    window->editor()->setFocus();
    publishing::ImageVerdicts verdicts;
    Round first, again;
    for (auto _ : state) {
        first = check_while_typing(*window, verdicts);
        again = check_while_typing(*window, verdicts);
    }
    report(state, first, "");
    report(state, again, "again_");
    state.counters["image_checks"] = verdicts.checks();
    for (shell::DocumentSession* session : window->sessions()) session->shutdown();
}
BENCHMARK(BM_PreflightOnStorageWorkerWhileTyping)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
