// Saving and opening the generated 120,000-word manuscript as a package file.
#include "model/storage/package.h"
#include "fixtures/manuscript.h"
#include "resident_memory.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <ctime>
#if defined(__GLIBC__)
#endif

using namespace evrelle;

namespace {
const model::ProjectRecord& novel() {
    static const model::ProjectRecord project = testing::generate_manuscript();
    return project;
}

QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}
}  // namespace

// A whole save: validation, package writing, fsync, read-back, backup refresh and renames.
static void BM_SafeSave(benchmark::State& state) {
    const QString path = folder().filePath(QStringLiteral("novel.pmq"));
    for (auto _ : state) model::safe_save(path, novel());
    state.counters["bytes"] = double(QFileInfo(path).size());
    state.counters["blocks"] = double(novel().blocks.size());
}
BENCHMARK(BM_SafeSave)->Unit(benchmark::kMillisecond)->MinTime(2.0);

static void BM_Load(benchmark::State& state) {
    const QString path = folder().filePath(QStringLiteral("novel-load.pmq"));
    model::safe_save(path, novel());
    double input_bytes = 0;
    for (const auto& [entry, bytes] : model::components(novel())) input_bytes += double(bytes.size());
    bench::give_back_free_pages();  // gives back what making and saving the novel freed, so reusing it does not hide the cost
    const double before = bench::resident("VmRSS:");
    bench::reset_peak();
    for (auto _ : state) benchmark::DoNotOptimize(model::load(path));
    // The peak above what the process held before, beside the entries' bytes it came from.
    const double peak = bench::resident("VmHWM:") - before;
    state.counters["input_MB"] = input_bytes / 1e6;
    state.counters["peak_MB"] = peak / 1e6;
    state.counters["peak_per_input"] = peak / input_bytes;
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The package of the novel with its 40 photos, in processor time: the first time (every photo
// compressed; `first_ms`), then again with the photos unchanged (their streams copied as they were).
static void BM_PackageWithPhotos(benchmark::State& state) {
    static const model::ProjectRecord project = testing::generate_manuscript({.images = 40});
    const auto process_ms = [] {
        timespec now{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    };
    const double start = process_ms();
    const QByteArray first = model::package_bytes(project);
    state.counters["first_ms"] = process_ms() - start;
    state.counters["MB"] = double(first.size()) / 1e6;
    for (auto _ : state) benchmark::DoNotOptimize(model::package_bytes(project));
}
BENCHMARK(BM_PackageWithPhotos)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();
