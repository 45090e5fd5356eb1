// Revision History in a window with the generated 120,000-word novel (about 437 pages) open, three
// saved versions and a few words typed since: the command until the list shows, and a comparison
// of two versions until it shows. A 10 ms clock on the interface thread meanwhile gives the longest
// time the window stood still (the browsers' own layout that follows is watched as well), and
// posted key presses the longest a keystroke waited; and restoring the oldest version until it is
// installed, watched the same way.
#include "aids/history_dialog.h"
#include "fixtures/manuscript.h"
#include "model/storage/history_store.h"
#include "model/storage/package.h"
#include "model/storage/revision_history.h"
#include "shell/document_session.h"
#include "editor/paged_editor.h"
#include "shell/main_window.h"
#include "manual_timings.h"
#include "timings.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <memory>
#include <optional>

using namespace evrelle;

namespace {

using bench::elapsed_ms;
using bench::thread_cpu_ms;

// The window with the newest draft open and the two before it stored, oldest first, a minute apart.
struct Desk {
    QTemporaryDir folder;
    std::unique_ptr<shell::MainWindow> window;

    // `saved`: the newest draft is a saved file, as an author's book is.
    explicit Desk(bool saved = false) {
        const model::ProjectRecord first = testing::generate_manuscript();
        const model::ProjectRecord second = testing::revised_manuscript(first, 5);
        const model::ProjectRecord third = testing::revised_manuscript(second, 5);
        shell::WindowOptions options;
        options.timings = bench::MANUAL_TIMINGS;
        window = std::make_unique<shell::MainWindow>(folder.filePath("data"), false, options);
        window->resize(1250, 880);
        window->show();
        QApplication::processEvents();
        std::optional<QString> path;
        if (saved) {
            path = folder.filePath("book.pmq");
            model::safe_save(*path, third);
        }
        window->install_project(third, path);
        QApplication::processEvents();
        model::HistoryStore& store = *window->active_session()->history().store();
        const double start = double(QDateTime::currentSecsSinceEpoch()) - 600;
        int step = 0;
        for (const model::ProjectRecord* version : {&first, &second, &third})
            store.append(*version, {}, {}, true, start + 60 * step++);
    }
    void type(const QString& text) {
        QWidget& editor = *window->active_session()->editor();
        for (const QChar character : text) {
            QKeyEvent press(QEvent::KeyPress, character == u' ' ? Qt::Key_Space : Qt::Key_A, Qt::NoModifier, QString(character));
            QApplication::sendEvent(&editor, &press);
        }
        QApplication::processEvents();
    }
    ~Desk() {
        for (shell::DocumentSession* session : window->sessions()) session->shutdown();
    }
};

// Runs the event loop until `done`, at most `limit_ms`, while a 10 ms clock ticks; returns the
// wall time. Between two ticks the interface thread stood still: the longest such gap is kept in
// wall time and in the thread's CPU time, which a loaded machine does not stretch. Every 50 ms a
// key press (Shift, which changes nothing) is posted to `keys`; the longest wait until it arrives
// is kept.
struct Watch : QObject {
    double longest_still_ms = 0;
    double longest_still_cpu_ms = 0;
    double ui_cpu_ms = 0;
    double longest_key_wait_ms = 0;
    QObject* keys = nullptr;
    QElapsedTimer key_clock;
    std::optional<double> key_posted;

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && key_posted) {
            longest_key_wait_ms = std::max(longest_key_wait_ms, elapsed_ms(key_clock) - *key_posted);
            key_posted.reset();
            return true;
        }
        return false;
    }

    template <class Done>
    double until(Done&& done, double limit_ms = 60000) {
        QElapsedTimer clock;
        clock.start();
        const double cpu = thread_cpu_ms();
        double last = 0, last_cpu = cpu;
        QEventLoop loop;
        key_clock.start();
        if (keys) keys->installEventFilter(this);
        int ticks = 0;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(10);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const double now = elapsed_ms(clock), now_cpu = thread_cpu_ms();
            longest_still_ms = std::max(longest_still_ms, now - last);
            longest_still_cpu_ms = std::max(longest_still_cpu_ms, now_cpu - last_cpu);
            last = now;
            last_cpu = now_cpu;
            if (keys && !key_posted && ++ticks % 5 == 0) {
                key_posted = elapsed_ms(key_clock);
                QCoreApplication::postEvent(keys, new QKeyEvent(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier));
            }
            if (done() || now >= limit_ms) loop.quit();
        });
        tick.start();
        if (!done()) loop.exec();
        const double wall = elapsed_ms(clock);
        ui_cpu_ms += thread_cpu_ms() - cpu;
        if (keys) keys->removeEventFilter(this);
        // One still on its way counts as waiting until now.
        if (key_posted) longest_key_wait_ms = std::max(longest_key_wait_ms, elapsed_ms(key_clock) - *key_posted);
        key_posted.reset();
        return wall;
    }
    // Keeps the loop turning for `ms` more: what the browsers lay out after showing.
    void settle(double ms) {
        QElapsedTimer clock;
        clock.start();
        until([&] { return elapsed_ms(clock) >= ms; });
    }
};

}  // namespace

// The command (autosave, then the dialog) until the list and the current writing's preview show,
// then "Compare to Previous" on the newest stored version until the comparison shows.
static void BM_HistoryOpenAndCompare(benchmark::State& state) {
    Desk desk;
    for (auto _ : state) {
        // A few words typed since the last version: the command records one before it lists.
        state.PauseTiming();
        desk.type(QStringLiteral(" a draft"));
        state.ResumeTiming();
        Watch open;
        QElapsedTimer clock;
        clock.start();
        desk.window->autosave();
        auto dialog = std::make_unique<aids::HistoryDialog>(*desk.window);
        open.keys = dialog->timeline();
        dialog->show();
        const double constructed = elapsed_ms(clock);
        const double list = constructed + open.until([&] { return dialog->records().size() >= 3; });
        // The version the autosave recorded joins the list when the workers are done with it.
        const double recorded = list + open.until([&] { return dialog->records().size() >= 4; });
        const double preview = recorded + open.until([&] { return dialog->idle(); });
        open.settle(1500);

        Watch compare;
        compare.keys = dialog->timeline();
        dialog->timeline()->setCurrentRow(2);
        compare.until([&] { return dialog->idle(); });
        clock.restart();
        dialog->compare_previous();
        compare.until([&] { return dialog->result().has_value() && dialog->idle(); });
        const double compared = elapsed_ms(clock);
        compare.settle(1500);
        if (!dialog->result() || dialog->result()->changed == 0) state.SkipWithError("no comparison");

        state.counters["list_ms"] = list;
        state.counters["preview_ms"] = preview;
        state.counters["list_with_new_version_ms"] = recorded;
        state.counters["compare_ms"] = compared;
        state.counters["open_longest_still_ms"] = open.longest_still_ms;
        state.counters["compare_longest_still_ms"] = compare.longest_still_ms;
        state.counters["open_longest_still_cpu_ms"] = open.longest_still_cpu_ms;
        state.counters["compare_longest_still_cpu_ms"] = compare.longest_still_cpu_ms;
        state.counters["open_ui_cpu_ms"] = open.ui_cpu_ms;
        state.counters["key_wait_ms"] = std::max(open.longest_key_wait_ms, compare.longest_key_wait_ms);
        state.counters["compare_ui_cpu_ms"] = compare.ui_cpu_ms;
        state.counters["changed_rows"] = dialog->result() ? dialog->result()->changed : 0;
        dialog->reject();
        dialog.reset();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_HistoryOpenAndCompare)->Unit(benchmark::kMillisecond)->Iterations(1);

// "Restore This Version…" on the oldest stored version, answered Yes, until the window installed it
// and the editor lays it out.
static void BM_HistoryRestore(benchmark::State& state) {
    Desk desk(true);
    for (auto _ : state) {
        state.PauseTiming();
        aids::HistoryDialogOptions answers;
        answers.confirm = [](QWidget*, const QString&, const QString&) { return true; };
        answers.report = [&state](QWidget*, const QString&, const QString& text) {
            state.SkipWithError(text.toStdString().c_str());
        };
        auto dialog = std::make_unique<aids::HistoryDialog>(*desk.window, answers);
        dialog->show();
        Watch open;
        open.until([&] { return dialog->records().size() >= 3 && dialog->idle(); });
        dialog->timeline()->setCurrentRow(int(dialog->records().size()));
        open.until([&] { return dialog->idle(); });
        open.settle(1000);
        state.ResumeTiming();

        Watch restore;
        restore.keys = dialog->timeline();
        QElapsedTimer clock;
        clock.start();
        dialog->restore();
        restore.until([&] { return dialog->idle(); });
        const double restored = elapsed_ms(clock);
        restore.settle(1500);
        if (dialog->QDialog::result() != QDialog::Accepted) state.SkipWithError("not restored");
        state.counters["restore_ms"] = restored;
        state.counters["restore_longest_still_ms"] = restore.longest_still_ms;
        state.counters["restore_longest_still_cpu_ms"] = restore.longest_still_cpu_ms;
        state.counters["key_wait_ms"] = restore.longest_key_wait_ms;
        dialog.reset();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_HistoryRestore)->Unit(benchmark::kMillisecond)->Iterations(1);
