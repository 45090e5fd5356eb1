// Building the author hub as the window does once it stands: every page, the sidebar with its
// artwork and recoloured icons, the style sheet, and a load that answers with 50 records; then the
// same hub laid out and painted once at the window's size.
#include "author_hub/hub/author_hub.h"

#include <QCoreApplication>
#include <QImage>
#include <benchmark/benchmark.h>

using namespace evrelle;
using namespace evrelle::author_hub;

namespace {

AuthorHubCallbacks host() {
    AuthorHubCallbacks callbacks;
    callbacks.load_projects = []() -> ProjectsLoad {
        Projects records;
        for (int index = 0; index < 50; ++index)
            records.push_back(make_project(QStringLiteral("p%1").arg(index), QStringLiteral("Book %1").arg(index)));
        return records;
    };
    callbacks.account_summary = [] { return Json{{"accountId", "a1"}, {"signedIn", true}}; };
    return callbacks;
}

void BM_BuildAuthorHub(benchmark::State& state) {
    const AuthorHubCallbacks callbacks = host();
    for (auto _ : state) {
        AuthorHub hub(callbacks);
        benchmark::DoNotOptimize(hub.stack());
    }
}
BENCHMARK(BM_BuildAuthorHub)->Unit(benchmark::kMillisecond);

void BM_BuildAndPaintAuthorHub(benchmark::State& state) {
    const AuthorHubCallbacks callbacks = host();
    for (auto _ : state) {
        AuthorHub hub(callbacks);
        hub.resize(1250, 880);
        const QImage painted = hub.grab().toImage();
        benchmark::DoNotOptimize(painted.constBits());
    }
}
BENCHMARK(BM_BuildAndPaintAuthorHub)->Unit(benchmark::kMillisecond);

}  // namespace
