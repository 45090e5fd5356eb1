// Word files merged: thirty chapter files made from the reference novel by the program's own Word
// export, assembled into one book; then three chapter files added at the end of the whole novel,
// the parts timed apart: the protective snapshot (a whole package written), the recovery
// checkpoint the insertion waits for, and the interface thread's insertion with its repagination
// and the capture for the history version. Last, the same three files added through the session of
// a shown window, and typing at page 300 afterwards.
#include "common/workers.h"
#include "editor/core/editing_core.h"
#include "editor/core/merge_commands.h"
#include "editor/paged_editor.h"
#include "fixtures/manuscript.h"
#include "layout/book_layout.h"
#include "model/mapping/capture_tracker.h"
#include "model/record/project.h"
#include "model/storage/history_store.h"
#include "model/storage/recovery_store.h"
#include "model/storage/revision_history.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shown_window.h"
#include "timings.h"
#include "typing.h"
#include "word/docx_writer.h"
#include "word/merge_assembly.h"
#include "word/ui/merge_session.h"
#include "word/ui/word_plugins.h"

#include <QApplication>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextDocument>
#include <benchmark/benchmark.h>
#include <memory>

using namespace evrelle;

namespace {

// The novel cut at its chapter headings into thirty Word files.
struct Chapters {
    QTemporaryDir folder;
    QStringList paths;
    Chapters() {
        testing::ManuscriptShape shape;
        shape.chapters = 30;
        const model::ProjectRecord novel = testing::generate_manuscript(shape);
        std::vector<Json> current;
        auto flush = [&] {
            if (current.empty()) return;
            model::ProjectRecord file = model::new_project(QStringLiteral("document"));
            file.settings = novel.settings;
            file.manifest["schemaVersion"] = novel.manifest["schemaVersion"];
            for (Json& block : current) file.blocks.push_back(std::move(block));
            current.clear();
            const QString path = folder.filePath(QStringLiteral("Chapter %1.docx").arg(paths.size() + 1));
            word::write_docx(file, path);
            paths << path;
        };
        for (const Json& block : novel.blocks) {
            if (json_member(block["paragraph"], "outlineLevel", null_json()) == Json(1)) flush();
            current.push_back(block);
        }
        flush();
    }
};

const Chapters& chapters() {
    static const Chapters instance;
    return instance;
}

const model::ProjectRecord& novel() {
    static const model::ProjectRecord instance = testing::generate_manuscript();
    return instance;
}

const model::ProjectRecord& three() {
    static const model::ProjectRecord instance = word::assemble(chapters().paths.mid(0, 3));
    return instance;
}

}  // namespace

static void BM_AssembleThirtyChapterFiles(benchmark::State& state) {
    const QStringList& paths = chapters().paths;
    size_t blocks = 0;
    for (auto _ : state) blocks = word::assemble(paths).blocks.size();
    state.counters["files"] = double(paths.size());
    state.counters["blocks"] = double(blocks);
}
BENCHMARK(BM_AssembleThirtyChapterFiles)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime()->UseRealTime();

static void BM_ProtectiveSnapshotOfTheNovel(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(word::protect_before_merge(novel()).extra.size());
}
BENCHMARK(BM_ProtectiveSnapshotOfTheNovel)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime()->UseRealTime();

static void BM_RecoveryCheckpointBeforeTheMerge(benchmark::State& state) {
    const model::ProjectRecord guarded = word::protect_before_merge(novel());
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir folder;
        model::RecoveryStore store(folder.filePath(QStringLiteral("recovery")));
        state.ResumeTiming();
        store.checkpoint(guarded);
    }
}
BENCHMARK(BM_RecoveryCheckpointBeforeTheMerge)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime()->UseRealTime();

// The interface thread's part: the record replaced, the three files inserted at the end as one
// undo step, the pages brought up to date and the capture for the history version.
static void BM_InsertThreeChapterFilesAtTheEnd(benchmark::State& state) {
    const model::ProjectRecord guarded = word::protect_before_merge(novel());
    editor::EditingCore core;
    for (auto _ : state) {
        state.PauseTiming();
        core.set_project(novel());
        core.repaginate();
        model::CaptureTracker tracker(*core.document());
        tracker.prime(core.project());
        state.ResumeTiming();
        core.project() = guarded;
        core.merges().insert_project(three(), core.document()->characterCount() - 1);
        core.repaginate();
        tracker.capture(core.project());
    }
    state.counters["pages"] = double(core.page_layout().pages());
}
BENCHMARK(BM_InsertThreeChapterFilesAtTheEnd)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime()->UseRealTime();

// Through a shown window's session, as the dialog's "Add Files to Manuscript" does. The protective
// snapshot and the checkpoint wait are timed first, apart, on the same record; the interface
// thread's own part is estimated as the whole insertion less those two (the CPU figure less the
// snapshot's, the checkpoint running on the storage worker). Then 120 keystrokes at page 300, each
// until its paint, with the interface thread's CPU time per keystroke (the machine is shared).
static void BM_AddThreeFilesInAWindowThenTypeAtPage300(benchmark::State& state) {
    QTemporaryDir folder;
    Registry registry;
    word::install(registry);
    auto window = bench::shown_window(folder.filePath(QStringLiteral("data")), registry, {1250, 880});
    shell::DocumentSession& session = *window->active_session();
    editor::PagedEditor& editor = *session.editor();
    std::vector<double> keys, cpu;
    double snapshot_ms = 0, snapshot_cpu = 0, checkpoint_ms = 0, whole_ms = 0, whole_cpu = 0, painted_ms = 0;
    for (auto _ : state) {
        session.install_project(novel(), std::nullopt);
        editor.core().repaginate();
        QApplication::processEvents();

        // With "added" 0 nothing is added: the same typing on the novel alone, to compare with.
        if (state.range(0)) {
            // The capture of the live document is made here, as an autosave would have made it; the
            // insertion then finds it up to date.
            const model::ProjectRecord current = session.snapshot().record();
            QElapsedTimer clock;
            clock.start();
            double cpu_start = bench::thread_cpu_ms();
            const model::ProjectRecord guarded = word::protect_before_merge(current);
            snapshot_ms = bench::elapsed_ms(clock);
            snapshot_cpu = bench::thread_cpu_ms() - cpu_start;
            clock.restart();
            future_result(session.io().submit([&recovery = session.recovery(), guarded] { recovery.checkpoint(guarded, std::nullopt); }));
            checkpoint_ms = bench::elapsed_ms(clock);

            clock.restart();
            cpu_start = bench::thread_cpu_ms();
            if (!word::insert_project(session, three(), editor.core().document()->characterCount() - 1))
                state.SkipWithError("not inserted");
            whole_ms = bench::elapsed_ms(clock);
            whole_cpu = bench::thread_cpu_ms() - cpu_start;
            clock.restart();
            editor.core().repaginate();
            QApplication::processEvents();
            editor.viewport()->repaint();
            painted_ms = bench::elapsed_ms(clock);
        }

        const int page = std::min(300, editor.core().page_layout().pages() - 1);
        editor.verticalScrollBar()->setValue(int(editor.page_origin(page).y()) + editor.verticalScrollBar()->value() - 40);
        editor.core().cursor().setPosition(editor.hit(editor.page_origin(page) + QPointF(300, 400)));
        editor.core().cursor_updated();
        QApplication::processEvents();
        cpu.clear();
        keys = bench::keystrokes_until_paint(editor, 120, [] { QTest::qWait(100); }, &cpu);
    }
    bench::report(state, keys);
    state.counters["cpu_median_ms"] = bench::median(cpu);
    state.counters["cpu_p99_ms"] = bench::percentile(cpu, 0.99);
    if (state.range(0)) {
        state.counters["snapshot_ms"] = snapshot_ms;
        state.counters["snapshot_cpu_ms"] = snapshot_cpu;
        state.counters["checkpoint_wait_ms"] = checkpoint_ms;
        state.counters["insert_ms"] = whole_ms;
        state.counters["insert_cpu_ms"] = whole_cpu;
        state.counters["interface_ms"] = whole_ms - snapshot_ms - checkpoint_ms;
        state.counters["interface_cpu_ms"] = whole_cpu - snapshot_cpu;
        state.counters["until_painted_ms"] = painted_ms;
    }
    state.counters["pages"] = double(editor.core().page_layout().pages());
    session.history().flush();
    for (shell::DocumentSession* each : window->sessions()) each->shutdown();
}
BENCHMARK(BM_AddThreeFilesInAWindowThenTypeAtPage300)->ArgName("added")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);
