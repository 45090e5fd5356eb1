// Autosave on the generated 120,000-word manuscript, in a shown main window: the interface
// thread's share of a snapshot after one character typed at page 200, of a whole autosave tick
// (what the timer runs, up to the checkpoint's submission), of the first snapshot after opening
// and of the whole-book reading that opening does for it; and continuous typing with the
// session's real timers, watching the painted frames.
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "fixtures/manuscript.h"
#include "layout/book_layout.h"
#include "model/mapping/capture_tracker.h"
#include "model/mapping/document.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "manual_timings.h"
#include "page_200.h"
#include "shell/session_pending.h"
#include "timings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>

using namespace evrelle;

namespace {

using bench::percentile;
using bench::report;

// The novel as the program saves it: captured once, so that reading it back changes no block.
const model::ProjectRecord& novel() {
    static const model::ProjectRecord project = [] {
        const model::ProjectRecord generated = testing::generate_manuscript();
        QTextDocument doc;
        model::populate(doc, generated);
        return model::capture(doc, generated);
    }();
    return project;
}

// A shown window with the novel installed and the caret on page 200.
class Desk {
public:
    explicit Desk(const shell::SessionTimings& timings) {
        shell::WindowOptions options;
        options.timings = timings;
        window_ = std::make_unique<shell::MainWindow>(folder_.path(), false, std::move(options));
        window_->resize(1400, 1000);
        window_->show();
        session_ = window_->active_session();
        QApplication::processEvents();
    }
    ~Desk() {
        for (shell::DocumentSession* session : window_->sessions()) session->shutdown();
        window_->close();
    }

    shell::DocumentSession& session() { return *session_; }
    editor::PagedEditor& editor() { return *session_->editor(); }

    void open_novel() {
        session_->install_project(novel(), std::nullopt);
        editor().core().repaginate();
    }

    int place_caret_at_page_200() {
        editor::PagedEditor& paged = editor();
        const int page = bench::caret_on_page_200(paged);
        paged.setFocus();
        paged.viewport()->repaint();
        return page;
    }

    // One typed character, laid out and painted before anything is timed.
    void type_settled(QChar character) {
        type(character);
        editor().core().repaginate();
        editor().viewport()->repaint();
    }

    void type(QChar character) {
        QKeyEvent press(QEvent::KeyPress, character == ' ' ? Qt::Key_Space : Qt::Key_A, Qt::NoModifier, QString(character));
        QApplication::sendEvent(&editor(), &press);
    }

private:
    QTemporaryDir folder_;
    std::unique_ptr<shell::MainWindow> window_;
    shell::DocumentSession* session_ = nullptr;
};

// 100 runs of `timed`, each after one character typed and settled (a space after every five
// letters), with `untimed` after each; an iteration's time is their median.
template <class Timed, class Untimed>
void after_each_keystroke(benchmark::State& state, Desk& desk, Timed&& timed, Untimed&& untimed) {
    std::vector<double> times;
    for (auto _ : state) {
        times.clear();
        for (int tick = 0; tick < 100; ++tick) {
            desk.type_settled(tick % 6 == 5 ? QChar(' ') : QChar('a'));
            QElapsedTimer clock;
            clock.start();
            timed();
            times.push_back(double(clock.nsecsElapsed()) / 1e6);
            untimed();
        }
        state.SetIterationTime(percentile(times, 0.5) / 1e3);
    }
    report(state, times);
}

}  // namespace

// Opening reads the whole book once (the tracker's priming, timed apart here on a second tracker),
// so the first snapshot after opening reads only what changed since.
static void BM_FirstSnapshotAfterOpen(benchmark::State& state) {
    Desk desk(bench::MANUAL_TIMINGS);
    std::vector<double> priming;
    for (auto _ : state) {
        desk.open_novel();
        QElapsedTimer clock;
        clock.start();
        desk.session().snapshot();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);

        model::CaptureTracker probe(*desk.editor().core().document());
        clock.restart();
        probe.prime(desk.editor().core().project());
        priming.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    state.counters["paragraphs_read"] = desk.session().capture_tracker().last_reading().paragraphs;
    state.counters["priming_at_open_ms"] = percentile(priming, 0.5);
}
BENCHMARK(BM_FirstSnapshotAfterOpen)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// 100 snapshots, each after one character typed at page 200; the reported time is the median.
static void BM_SnapshotAfterKeystroke(benchmark::State& state) {
    Desk desk(bench::MANUAL_TIMINGS);
    desk.open_novel();
    const int page = desk.place_caret_at_page_200();
    desk.session().snapshot();
    int paragraphs = 0;
    after_each_keystroke(state, desk, [&] { desk.session().snapshot(); }, [&] {
        paragraphs = std::max(paragraphs, desk.session().capture_tracker().last_reading().paragraphs);
    });
    state.counters["page"] = page;
    state.counters["most_paragraphs_read"] = paragraphs;
}
BENCHMARK(BM_SnapshotAfterKeystroke)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// 100 autosave ticks (what the idle and 30 s timers run: snapshot and submission to the storage
// worker), each after one typed character; the checkpoint is waited for outside the timing.
static void BM_AutosaveTick(benchmark::State& state) {
    Desk desk(bench::MANUAL_TIMINGS);
    desk.open_novel();
    desk.place_caret_at_page_200();
    desk.session().snapshot();
    int submitted = 0;
    after_each_keystroke(state, desk, [&] { submitted += desk.session().autosave(); }, [&] {
        if (const auto& pending = desk.session().pending()) QFuture<void>(pending->future).waitForFinished();
        desk.session().poll_storage();
    });
    state.counters["submitted"] = submitted;
    state.counters["saved"] = desk.session().save_status().text().startsWith(QStringLiteral("Recovery copy saved"));
}
BENCHMARK(BM_AutosaveTick)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// Typing without pause at page 200 (a character every 80 ms) with the session's own timers, for
// EVRELLE_TYPING_SECONDS (default 65): the 30 s timer writes recovery copies while the author
// types. A 16 ms frame clock asks for a paint continuously, so the longest gap between two painted
// frames is the longest stall of the interface thread.
static void BM_TypingWithRealTimers(benchmark::State& state) {
    const int seconds = qEnvironmentVariableIsSet("EVRELLE_TYPING_SECONDS")
                            ? qEnvironmentVariableIntValue("EVRELLE_TYPING_SECONDS")
                            : 65;
    for (auto _ : state) {
        Desk desk(shell::SessionTimings{});
        desk.open_novel();
        desk.place_caret_at_page_200();

        struct Frames : QObject {
            QElapsedTimer clock;
            qint64 last = -1;
            std::vector<double> gaps;
            bool eventFilter(QObject*, QEvent* event) override {
                if (event->type() == QEvent::Paint) {
                    const qint64 at = clock.nsecsElapsed();
                    if (last >= 0) gaps.push_back(double(at - last) / 1e6);
                    last = at;
                }
                return false;
            }
        } frames;
        frames.clock.start();
        desk.editor().viewport()->installEventFilter(&frames);

        int saved = 0;
        QString last_status;
        QObject::connect(&desk.session(), &shell::DocumentSession::changed, &frames, [&] {
            const QString& status = desk.session().save_status().text();
            if (status != last_status && status.startsWith(QStringLiteral("Recovery copy saved"))) ++saved;
            last_status = status;
        });

        int typed = 0;
        QTimer keys;
        keys.setInterval(80);
        QObject::connect(&keys, &QTimer::timeout, [&] { desk.type(++typed % 6 == 0 ? QChar(' ') : QChar('a')); });
        QTimer frame_clock;
        frame_clock.setInterval(16);
        // A coarse timer may fire up to 5 % late, which would read as a stall that never happened.
        frame_clock.setTimerType(Qt::PreciseTimer);
        QObject::connect(&frame_clock, &QTimer::timeout, [&] { desk.editor().viewport()->update(); });
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        keys.start();
        frame_clock.start();
        loop.exec();
        keys.stop();
        frame_clock.stop();
        desk.editor().viewport()->removeEventFilter(&frames);

        state.counters["longest_frame_gap_ms"] = percentile(frames.gaps, 1.0);
        state.counters["p99_frame_gap_ms"] = percentile(frames.gaps, 0.99);
        state.counters["recovery_copies_saved"] = saved;
        state.counters["characters_typed"] = typed;
    }
}
BENCHMARK(BM_TypingWithRealTimers)->Unit(benchmark::kMillisecond)->Iterations(1);
