// Command icons: recolouring all of them into a colour not seen before, as switching the interface
// between dark and light does, and a lookup that the cache answers.
#include "theme/icons.h"

#include <benchmark/benchmark.h>

using namespace evrelle;

static void BM_RecolorCommandIcons(benchmark::State& state) {
    int next_colour = 0x102030;
    for (auto _ : state) {
        const QString colour = QStringLiteral("#%1").arg(next_colour++, 6, 16, QLatin1Char('0'));
        for (const workspace::CommandIcon& row : workspace::COMMAND_ICONS)
            benchmark::DoNotOptimize(workspace::icon(QLatin1String(row.icon), colour).cacheKey());
    }
    state.counters["icons"] = double(workspace::COMMAND_ICONS.size());
}
BENCHMARK(BM_RecolorCommandIcons)->Unit(benchmark::kMillisecond);

static void BM_CachedIconLookup(benchmark::State& state) {
    workspace::icon(QStringLiteral("save"), QStringLiteral("#ffffff"));
    for (auto _ : state)
        benchmark::DoNotOptimize(workspace::icon(QStringLiteral("save"), QStringLiteral("#ffffff")).cacheKey());
}
BENCHMARK(BM_CachedIconLookup)->Unit(benchmark::kMicrosecond);
