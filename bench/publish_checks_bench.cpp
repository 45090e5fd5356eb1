// Publish's checks on the generated 120,000-word novel: the manuscript fingerprint with 10 pictures
// (computed anew, and kept while nothing changed), the quality preflight as its worker runs it, and
// the located quality findings with 600 repetitions, which the interface thread runs after each
// change of the repetition review. Processor time, which holds on a loaded machine.
#include "fixtures/manuscript.h"
#include "installed_novel.h"
#include "model/mapping/document.h"
#include "model/mapping/image_document.h"
#include "publish/checks/manuscript_fingerprint.h"
#include "publish/checks/quality_check.h"
#include "publishing/edition_record.h"

#include <QTextDocument>
#include <benchmark/benchmark.h>
#include <memory>

using namespace evrelle;
using namespace evrelle::publish;

namespace {

using Installed = bench::InstalledNovel;

Installed& novel() {
    static const std::unique_ptr<Installed> kept = bench::install_novel({.images = 10}, true);
    return *kept;
}

// The first fingerprint of a process encodes every picture as PNG; later ones find the bytes kept.
void fingerprint_first(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const model::ProjectRecord project = testing::generate_manuscript({.seed = 7, .images = 10});
        model::ImageDocument document;
        model::populate(document, project);
        state.ResumeTiming();
        benchmark::DoNotOptimize(manuscript_fingerprint(&document, project.settings));
    }
}

void fingerprint_fresh(benchmark::State& state) {
    Installed& book = novel();
    manuscript_fingerprint(book.document.get(), book.project.settings);
    for (auto _ : state)
        benchmark::DoNotOptimize(manuscript_fingerprint(book.document.get(), book.project.settings));
}

void fingerprint_kept(benchmark::State& state) {
    Installed& book = novel();
    FingerprintCache cache;
    cache.fingerprint(book.document.get(), book.project.settings);
    for (auto _ : state) benchmark::DoNotOptimize(cache.fingerprint(book.document.get(), book.project.settings));
}

void quality_check(benchmark::State& state) {
    const QString text = novel().document->toPlainText();
    for (auto _ : state) benchmark::DoNotOptimize(_run_quality_check(text));
}

void review_locations(benchmark::State& state) {
    static const model::ProjectRecord project = testing::generate_manuscript({.repetitions = 600});
    model::ImageDocument document;
    model::populate(document, project);
    const QString text = document.toPlainText();
    for (auto _ : state) benchmark::DoNotOptimize(_quality_review_locations(text));
}

}  // namespace

BENCHMARK(fingerprint_first)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(1);
BENCHMARK(fingerprint_fresh)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(fingerprint_kept)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(quality_check)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(review_locations)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
