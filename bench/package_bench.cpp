// Saving and opening the generated 120,000-word manuscript as a package file.
#include "model/storage/package.h"
#include "fixtures/manuscript.h"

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
    for (auto _ : state) benchmark::DoNotOptimize(model::load(path));
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->MinTime(2.0);
