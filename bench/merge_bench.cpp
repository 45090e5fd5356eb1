// Word files merged: thirty chapter files made from the reference novel by the program's own Word
// export, assembled into one book; then three chapter files added at the end of the whole novel,
// the parts timed apart: the protective snapshot (a whole package written), the recovery
// checkpoint the insertion waits for, and the interface thread's insertion with its repagination
// and the capture for the history version.
#include "editor/core/editing_core.h"
#include "editor/core/merge_commands.h"
#include "fixtures/manuscript.h"
#include "model/mapping/capture_tracker.h"
#include "model/record/project.h"
#include "model/storage/recovery_store.h"
#include "word/docx_writer.h"
#include "word/merge_assembly.h"

#include <QTemporaryDir>
#include <QTextDocument>
#include <benchmark/benchmark.h>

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
