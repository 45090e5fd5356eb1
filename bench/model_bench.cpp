// Record-level work on the generated 120,000-word manuscript.
#include "common/json_writer.h"
#include "model/record/project.h"
#include "fixtures/manuscript.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

using namespace evrelle;

namespace {
const model::ProjectRecord& novel() {
    static const model::ProjectRecord project = testing::generate_manuscript();
    return project;
}
}  // namespace

static void BM_Generate(benchmark::State& state) {
    // Calls the generator directly rather than novel(), whose stored record would leave nothing to
    // time after the first call.
    for (auto _ : state) benchmark::DoNotOptimize(testing::generate_manuscript());
}
BENCHMARK(BM_Generate)->Unit(benchmark::kMillisecond);

static void BM_Validate(benchmark::State& state) {
    // Taking the address gives DoNotOptimize a pointer to hold on to, without copying what
    // validate refers to.
    for (auto _ : state) benchmark::DoNotOptimize(&model::validate(novel()));
}
BENCHMARK(BM_Validate)->Unit(benchmark::kMillisecond);

static void BM_EncodeBlocks(benchmark::State& state) {
    size_t bytes = 0;
    for (auto _ : state) {
        // Starts again in each iteration, so the counter reports one pass: three passes over 10
        // bytes give 10, not 30.
        bytes = 0;
        for (const Json& block : novel().blocks) bytes += size_t(encoded(block).size());
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_EncodeBlocks)->Unit(benchmark::kMillisecond);
