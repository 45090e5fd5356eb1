// The recovery store and the revision history on the generated 120,000-word manuscript: each
// revision differs from the last by a small edit, as autosave sees a writing session.
#include "common/clock.h"
#include "common/ids.h"
#include "model/storage/history_store.h"
#include "model/storage/recovery_store.h"
#include "fixtures/manuscript.h"
#include "small_edit.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace evrelle;

namespace {

const model::ProjectRecord& novel() {
    static const model::ProjectRecord project = testing::generate_manuscript();
    return project;
}

// The next revision: one word appended to a paragraph that moves through the book, as a
// capture would record it.
void small_edit(model::ProjectRecord& project, int step) {
    bench::append_word(project, step);
    project.manifest["parentRevisionId"] = project.manifest["revisionId"];
    project.manifest["revisionId"] = uid().toStdString();
    project.manifest["revision"] = project.manifest["revision"].get<int>() + 1;
    project.manifest["modified"] = now().toStdString();
}

const model::ProjectRecord& illustrated_novel() {
    static const model::ProjectRecord project = [] {
        testing::ManuscriptShape shape;
        shape.images = 40;
        return testing::generate_manuscript(shape);
    }();
    return project;
}

}  // namespace

// One revision a minute apart per iteration, each with one small edit, as the history worker
// records them; only the appends are timed.
static void record_revisions(benchmark::State& state, model::HistoryStore& store, model::ProjectRecord& project,
                             double& clock) {
    int step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        small_edit(project, step++);
        clock += 60;
        state.ResumeTiming();
        benchmark::DoNotOptimize(store.append(project));
    }
}

// The novel with 40 photographs: after the first version, each revision with one word more,
// as the history worker records it. The pictures are shared with the session's record, as
// they are when autosave hands the worker its copy.
static void BM_HistoryRecordWithPhotos(benchmark::State& state) {
    QTemporaryDir dir;
    double clock = 1.7e9;
    model::HistoryStore store(dir.path(), model::HistoryOptions{20000, [&] { return clock; }});
    model::ProjectRecord project = illustrated_novel();
    store.append(project);
    const qint64 first = QFileInfo(store.database_path()).size();
    record_revisions(state, store, project, clock);
    qint64 pictures = 0;
    for (const auto& [name, bytes] : project.extra) pictures += bytes.size();
    state.counters["pictures_MB"] = double(pictures) / (1 << 20);
    state.counters["first_version_MB"] = double(first) / (1 << 20);
    state.counters["added_KB_per_version"] =
        double(QFileInfo(store.database_path()).size() - first) / 1024 / double(state.iterations());
}
BENCHMARK(BM_HistoryRecordWithPhotos)->Iterations(20)->Unit(benchmark::kMillisecond);

// Reading a version of the illustrated novel back, pictures and all.
static void BM_HistoryReadWithPhotos(benchmark::State& state) {
    QTemporaryDir dir;
    model::HistoryStore store(dir.path());
    const QString version = *store.append(illustrated_novel());
    const QString ident = json_text(illustrated_novel().manifest, std::string_view("projectId"));
    for (auto _ : state) benchmark::DoNotOptimize(store.read(ident, version));
}
BENCHMARK(BM_HistoryReadWithPhotos)->Iterations(5)->Unit(benchmark::kMillisecond);

// 500 revisions a minute apart (so thinning runs hourly as it would), durable commits on disk.
static void BM_HistoryRecord(benchmark::State& state) {
    QTemporaryDir dir;
    double clock = 1.7e9;
    model::HistoryStore store(dir.path(), model::HistoryOptions{20000, [&] { return clock; }});
    model::ProjectRecord project = novel();
    record_revisions(state, store, project, clock);
    const auto versions = store.listing(json_text(project.manifest, std::string_view("projectId")));
    state.counters["versions"] = double(versions.size());
    state.counters["database_MB"] = double(QFileInfo(store.database_path()).size()) / (1 << 20);
    state.counters["MB_per_version"] = state.counters["database_MB"] / double(versions.size());
}
BENCHMARK(BM_HistoryRecord)->Iterations(500)->Unit(benchmark::kMillisecond);

// Autosave with nothing changed since the last version: a fingerprint and one verification.
static void BM_HistoryUnchanged(benchmark::State& state) {
    QTemporaryDir dir;
    model::HistoryStore store(dir.path());
    store.append(novel());
    for (auto _ : state) benchmark::DoNotOptimize(store.append(novel()));
}
BENCHMARK(BM_HistoryUnchanged)->Iterations(50)->Unit(benchmark::kMillisecond);

// A recovery checkpoint after a small edit rewrites the manifest and one block.
static void BM_RecoveryCheckpoint(benchmark::State& state) {
    QTemporaryDir dir;
    model::RecoveryStore store(dir.path());
    model::ProjectRecord project = novel();
    store.checkpoint(project);
    int step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        small_edit(project, step++);
        state.ResumeTiming();
        store.checkpoint(project);
    }
    state.counters["slot_MB"] =
        double(QFileInfo(store.path(json_text(project.manifest, std::string_view("projectId")))).size()) / (1 << 20);
}
BENCHMARK(BM_RecoveryCheckpoint)->Iterations(100)->Unit(benchmark::kMillisecond);

// Start-up: the candidates pass over one unresolved slot of the whole book.
static void BM_RecoveryCandidates(benchmark::State& state) {
    QTemporaryDir dir;
    model::RecoveryStore store(dir.path());
    store.checkpoint(novel());
    for (auto _ : state) benchmark::DoNotOptimize(store.candidates());
}
BENCHMARK(BM_RecoveryCandidates)->Iterations(20)->Unit(benchmark::kMillisecond);
