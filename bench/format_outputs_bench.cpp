// The Format outputs on the generated 120,000-word novel with its 40 photos: the EPUB of an
// edition (the book parsed once outside the timing) with the memory it takes, and Prepare
// Manuscript on a live session opened from the saved novel, with and without its photos: the
// operation until it returns (the edit, its protective snapshot made meanwhile on the storage
// worker) in wall and process CPU time, until the checkpoint it queued is written, the
// repagination after it, and one Undo with its repagination.
#include "common/workers.h"
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "fixtures/manuscript.h"
#include "manual_timings.h"
#include "model/mapping/record_snapshot.h"
#include "model/storage/package.h"
#include "publishing/edition_record.h"
#include "publishing/epub.h"
#include "publishing/preflight.h"
#include "publishing/preparation/preparation.h"
#include "resident_memory.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "timings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextDocument>
#include <benchmark/benchmark.h>

using namespace evrelle;
using namespace evrelle::publishing;

namespace {

const model::ProjectRecord& novel() {
    static const model::ProjectRecord project = testing::generate_manuscript({.images = 40});
    return project;
}

const model::ProjectRecord& novel_without_photos() {
    static const model::ProjectRecord project = testing::generate_manuscript();
    return project;
}

Json edition(const Book& book) {
    Json setup = default_setup();
    setup.update({{"title", "Night Roads"}, {"author", "R. Vale"}, {"ornament", "flourish"}, {"dropCapLines", 3}});
    return new_edition(setup, Json::array({{{"id", "t"}, {"kind", "Title page"}, {"enabled", true}},
                                           {{"id", "c"}, {"kind", "Copyright"}, {"enabled", true}}}),
                       book.source_revision);
}

}  // namespace

static void BM_EpubOfTheNovel(benchmark::State& state) {
    const Book book = parse(novel());
    const Json ed = edition(book);
    QTemporaryDir folder;
    const QString target = folder.filePath("novel.epub");
    std::vector<double> times, own;
    double peak = 0;
    for (auto _ : state) {
        bench::reset_peak();
        const double before = bench::resident("VmRSS:");
        QElapsedTimer clock;
        clock.start();
        const double cpu = bench::thread_cpu_ms();
        write_epub(book, ed, target, novel().extra);
        own.push_back(bench::thread_cpu_ms() - cpu);
        times.push_back(clock.nsecsElapsed() / 1e6);
        peak = std::max(peak, bench::resident("VmHWM:") - before);
    }
    bench::report(state, times);
    // The calling thread's own CPU time: the part that does not run side by side, whatever the load.
    state.counters["calling_thread_cpu_ms"] = bench::median(own);
    state.counters["peak_extra_MB"] = peak / 1e6;
    state.counters["epub_MB"] = double(QFileInfo(target).size()) / 1e6;
    state.counters["sections"] = double(book.sections.size());
}
BENCHMARK(BM_EpubOfTheNovel)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();

static void BM_PrepareManuscript(benchmark::State& state) {
    QTemporaryDir folder;
    shell::WindowOptions options;
    options.timings = bench::MANUAL_TIMINGS;
    shell::MainWindow window(folder.path(), false, options);
    shell::DocumentSession& session = *window.active_session();
    editor::PagedEditor& editor = *session.editor();
    std::vector<double> apply, apply_cpu, apply_ui_cpu, stored, repaginate, undo;
    // Opened from its saved package, as the author's book is: the pictures' compressed streams are
    // then known, and the protective snapshot copies them instead of compressing them again.
    const QString path = folder.filePath("novel.pmq");
    model::safe_save(path, state.range(0) ? novel() : novel_without_photos());
    for (auto _ : state) {
        state.PauseTiming();
        session.install_project(model::load(path), path);
        QApplication::processEvents();
        // The dialog reads the manuscript before it asks; the author's Yes starts from there.
        (void)session.snapshot();
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        const double cpu = bench::process_cpu_ms();
        const double ui_cpu = bench::thread_cpu_ms();
        const int changed = [&] {
            const bench::CountedSpan counted;
            return apply_to_manuscript(session);
        }();
        apply_ui_cpu.push_back(bench::thread_cpu_ms() - ui_cpu);
        apply_cpu.push_back(bench::process_cpu_ms() - cpu);
        apply.push_back(clock.nsecsElapsed() / 1e6);
        // The recovery checkpoint of the manuscript before the edit, written behind it on the worker.
        session.io().drain();
        stored.push_back(clock.nsecsElapsed() / 1e6);
        clock.restart();
        editor.core().repaginate();
        repaginate.push_back(clock.nsecsElapsed() / 1e6);
        clock.restart();
        editor.core().document()->undo();
        editor.core().repaginate();
        undo.push_back(clock.nsecsElapsed() / 1e6);
        state.counters["paragraphs"] = changed;
    }
    state.counters["apply_ms"] = bench::median(apply);
    state.counters["apply_cpu_ms"] = bench::median(apply_cpu);
    // The interface thread's part; the rest is the storage worker and the history's own worker,
    // which records each checkpoint behind the operation.
    state.counters["apply_ui_cpu_ms"] = bench::median(apply_ui_cpu);
    state.counters["checkpoint_written_ms"] = bench::median(stored);
    state.counters["repaginate_ms"] = bench::median(repaginate);
    state.counters["undo_and_repaginate_ms"] = bench::median(undo);
    session.shutdown();
}
// Argument: the novel's photos (none, or its 40).
BENCHMARK(BM_PrepareManuscript)->Arg(0)->Arg(40)->Unit(benchmark::kMillisecond)->Iterations(2)->MeasureProcessCPUTime();
