// Repeated words on the generated 120,000-word novel with about 600 accidental repetitions: the
// finder over the whole text, placing its findings in the manuscript, the keystroke that clears
// them until its paint, and "Allow" from a note card until the repaint.
#include "aids/aids_plugins.h"
#include "aids/engine/repeated_words.h"
#include "aids/publishing_placement.h"
#include "aids/publishing_review.h"
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "fixtures/manuscript.h"
#include "panels/panels_plugins.h"
#include "shell/main_window.h"
#include "shown_window.h"
#include "timings.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <benchmark/benchmark.h>
#include <memory>

using namespace evrelle;

namespace {

// Built on the first call and kept for the whole run, so each benchmark installs the same book and
// the cost of generating it falls in a set-up, outside the timed loops.
const model::ProjectRecord& novel() {
    static const model::ProjectRecord project = [] {
        testing::ManuscriptShape shape;
        shape.repetitions = 600;
        return testing::generate_manuscript(shape);
    }();
    return project;
}

// The quality check's located repetitions: UTF-16 positions, an id each.
Json located(const QString& text) {
    Json findings = Json::array();
    qint64 code_point = 0, unit = 0;
    int n = 0;
    // Turns a code point offset into a UTF-16 one by walking on from where the last call stopped,
    // so the whole list costs one pass over the text. The cursor never goes back: offsets have to
    // arrive in ascending order and lie within the text. With a letter, an emoji and a letter,
    // offset 2 gives unit 3, because the emoji takes two units.
    const auto units_at = [&](qint64 wanted) {
        while (code_point < wanted) unit += QChar::isHighSurrogate(text[unit].unicode()) ? 2 : 1, ++code_point;
        return unit;
    };
    for (const auto& finding : aids::repeated_words::find_repetitions(text)) {
        Json record = aids::repeated_words::to_json(finding);
        record["start"] = units_at(finding.start);
        record["end"] = units_at(finding.end);
        // Numbering restarts at 0 with each call, so ids are unique within one array but recur in
        // the next.
        record["id"] = "quality:repeat:" + std::to_string(n++);
        record["category"] = "quality";
        record["rule"] = "adjacent_repetition";
        findings.push_back(record);
    }
    return findings;
}

// Member order matters: `window` is declared after `folder` and `registry`, so it is destroyed
// before the two it was built with.
struct Window {
    QTemporaryDir folder;
    Registry registry;
    std::unique_ptr<shell::MainWindow> window;
    QString text;
    Json findings;

    explicit Window(bool notes_column = true) {
        if (notes_column) panels::install(registry);
        aids::install(registry);
        window = bench::shown_window(folder.path(), registry, {1250, 880});
        window->install_project(novel(), std::nullopt);
        QApplication::processEvents();
        // Read from the live document and not from the record, so the positions fit the text the
        // editor holds.
        text = aids::findings_text(*window->editor()->core().document());
        findings = located(text);
    }
    // The body runs before any member is destroyed, so the sessions shut down while the window,
    // registry and folder still exist.
    ~Window() {
        for (shell::DocumentSession* session : window->sessions()) session->shutdown();
    }
    // Queued events go first, since they may change what is shown; repaint() then paints before it
    // returns, where update() would only schedule it, so a clock read afterwards includes the
    // paint.
    void repaint() {
        QApplication::processEvents();
        window->editor()->viewport()->repaint();
    }
};

}  // namespace

static void BM_FindRepetitionsWholeNovel(benchmark::State& state) {
    Window bench;
    std::size_t found = 0;
    for (auto _ : state) found = aids::repeated_words::find_repetitions(bench.text).size();
    state.counters["findings"] = double(found);
    state.counters["characters"] = double(bench.text.size());
}
// Counts the CPU time of all the process's threads, not just the main one.
BENCHMARK(BM_FindRepetitionsWholeNovel)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(10);

// The first `state.range(0)` findings (all of them for 0), each placing after clearing the last.
static void BM_PlaceFindings(benchmark::State& state) {
    Window bench;
    Json findings = bench.findings;
    // An argument of 0, or one not below the number found, leaves the list whole.
    if (state.range(0) > 0 && std::size_t(state.range(0)) < findings.size())
        findings.erase(findings.begin() + state.range(0), findings.end());
    for (auto _ : state) {
        state.PauseTiming();
        aids::replace_findings(*bench.window, Json::array());
        bench.repaint();
        state.ResumeTiming();
        aids::replace_findings(*bench.window, findings);
    }
    state.counters["placed"] = double(bench.window->active_session()->publishing().notes.size());
}
BENCHMARK(BM_PlaceFindings)->Arg(600)->Arg(0)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(10);

// The same without a notes column: the placing alone (notes, tracked passages, highlights).
static void BM_PlaceFindingsWithoutNotesColumn(benchmark::State& state) {
    Window bench(false);
    // Nothing is cleared between passes, so from the second on the call meets the findings of the
    // pass before.
    for (auto _ : state) aids::replace_findings(*bench.window, bench.findings);
    state.counters["placed"] = double(bench.window->active_session()->publishing().notes.size());
}
BENCHMARK(BM_PlaceFindingsWithoutNotesColumn)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(10);

static void BM_KeystrokeClearingFindingsToPaint(benchmark::State& state) {
    Window bench;
    bench.window->editor()->setFocus();
    std::vector<double> times, cpu;
    for (auto _ : state) {
        times.clear();
        cpu.clear();
        for (int i = 0; i < 20; ++i) {
            // Placed at the current text, then one keystroke.
            aids::replace_findings(*bench.window, located(aids::findings_text(*bench.window->editor()->core().document())));
            // Paints the new findings before the clock starts, so that work is not charged to the
            // keystroke.
            bench.repaint();
            QElapsedTimer clock;
            clock.start();
            const double cpu_start = bench::thread_cpu_ms();
            QTest::keyClick(bench.window->editor(), Qt::Key_A);
            bench.repaint();
            times.push_back(double(clock.nsecsElapsed()) / 1e6);
            cpu.push_back(bench::thread_cpu_ms() - cpu_start);
            // Notes that survive the key mean the intended work was not measured, so the run is
            // reported as an error.
            if (!bench.window->active_session()->publishing().notes.empty()) state.SkipWithError("findings kept");
        }
    }
    bench::report(state, times);
    // The interface thread's own work, free of the waits for a core on a loaded machine.
    state.counters["cpu_median_ms"] = bench::median(cpu);
    state.counters["cpu_p99_ms"] = bench::percentile(cpu, 0.99);
}
// The one iteration holds all twenty rounds with their placing, so the per-keystroke figures are
// in the counters, not in the framework's own time.
BENCHMARK(BM_KeystrokeClearingFindingsToPaint)->Unit(benchmark::kMillisecond)->Iterations(1);

static void BM_AllowFromCardToRepaint(benchmark::State& state) {
    Window bench;
    aids::enter_review(*bench.window, Json::object(), bench.findings, "quality_check");
    bench.repaint();
    std::vector<double> times, cpu;
    for (auto _ : state) {
        times.clear();
        cpu.clear();
        for (int i = 0; i < 10; ++i) {
            // Puts the full set back, so each round allows one repetition out of the same starting
            // list.
            aids::replace_findings(*bench.window, bench.findings);
            bench.repaint();
            const Json& notes = bench.window->active_session()->publishing().notes;
            // Spreads the ten picks over the book: with 600 notes, round 3 takes note 180 and
            // round 9 note 540. The index stays below the size as long as there is at least one
            // note. The id is held in its own string because `notes` refers to the session's live
            // list.
            const QString id = json_text(notes[notes.size() * std::size_t(i) / 10], "id");
            QElapsedTimer clock;
            clock.start();
            const double cpu_start = bench::thread_cpu_ms();
            aids::review_repetition(*bench.window, id, "allow");
            bench.repaint();
            times.push_back(double(clock.nsecsElapsed()) / 1e6);
            cpu.push_back(bench::thread_cpu_ms() - cpu_start);
        }
    }
    bench::report(state, times);
    // The interface thread's own work, free of the waits for a core on a loaded machine.
    state.counters["cpu_median_ms"] = bench::median(cpu);
    // With only ten samples the slowest is given in place of a high percentile.
    state.counters["cpu_worst_ms"] = *std::max_element(cpu.begin(), cpu.end());
}
BENCHMARK(BM_AllowFromCardToRepaint)->Unit(benchmark::kMillisecond)->Iterations(1);
