// Saving and opening the generated 120,000-word manuscript as a package file.
#include "model/storage/package.h"
#include "fixtures/manuscript.h"
#include "resident_memory.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#if defined(__GLIBC__)
#include <malloc.h>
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
#if defined(__GLIBC__)
    malloc_trim(0);  // gives back what making and saving the novel freed, so reusing it does not hide the cost
#endif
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
