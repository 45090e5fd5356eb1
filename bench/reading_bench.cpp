// The reading edition on the generated 120,000-word novel with 10 pictures: the first stream (the
// interface thread's reading of the document and the stream built from it, apart), without and
// with a current Format record, in processor time and in elapsed time (pictures are encoded side
// by side), both for a manuscript whose pictures this process never encoded and for a newly
// installed one whose pictures it did (the checks' fingerprint, a capture or an earlier opening
// encoded them); the stream again after a change of the Read edition settings only (the reading
// kept); the reading HTML of the stream; and the encoding of one picture.
#include "common/images/png_writer.h"
#include "fixtures/manuscript.h"
#include "installed_novel.h"
#include "model/mapping/document.h"
#include "model/mapping/image_document.h"
#include "publish/engine/document_reading.h"
#include "publish/engine/reading_blocks.h"
#include "publish/engine/reading_html.h"
#include "publishing/edition_record.h"
#include "timings.h"

#include <QBuffer>
#include <QImage>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <memory>

using namespace evrelle;
using namespace evrelle::publish;

namespace {

using Installed = bench::InstalledNovel;

// The novel installed as a session holds it; with `format` a current Format record.
Installed& novel(bool format) {
    if (format) {
        static const std::unique_ptr<Installed> formatted = bench::install_novel({.images = 10}, true);
        return *formatted;
    }
    static const std::unique_ptr<Installed> plain = bench::install_novel({.images = 10}, false);
    return *plain;
}

const Json EDITION = {{"numberStyle", "CHAPTER ONE"}, {"sceneBreak", "* * *"}};

// The novel with pictures no earlier manuscript of this process had: a seed of its own each time.
model::ProjectRecord unseen_novel(bool format) {
    static std::uint32_t seed = 1;
    model::ProjectRecord project = testing::generate_manuscript({.seed = seed++, .images = 10});
    if (format) project.settings["publishing"] = publishing::metadata(project);
    return project;
}

// A new document each time, installed as a session does it. With `unseen` its pictures were never
// encoded by this process, so they are decoded and encoded anew; without, they are known by their
// bytes from the readings before.
void first_stream(benchmark::State& state, bool format, bool unseen) {
    Installed& installed = novel(format);
    // Known pictures were encoded before, by the session's own document.
    if (!unseen) benchmark::DoNotOptimize(semantic_blocks(*read_document(*installed.document, installed.project), EDITION,
                                                          installed.project.settings));
    double reading_ms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const model::ProjectRecord project = unseen ? unseen_novel(format) : installed.project;
        model::ImageDocument document;
        model::populate(document, project);
        state.ResumeTiming();
        // The interface thread's share, in its own processor time.
        const double start = bench::thread_cpu_ms();
        const auto reading = read_document(document, project);
        reading_ms += bench::thread_cpu_ms() - start;
        benchmark::DoNotOptimize(semantic_blocks(*reading, EDITION, project.settings));
    }
    state.counters["interface_ms"] = benchmark::Counter(reading_ms / double(state.iterations()));
}

}  // namespace

static void BM_FirstStream(benchmark::State& state) { first_stream(state, false, true); }
BENCHMARK(BM_FirstStream)->Iterations(3)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_FirstStream)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_FirstStreamWithFormat(benchmark::State& state) { first_stream(state, true, true); }
BENCHMARK(BM_FirstStreamWithFormat)->Iterations(3)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_FirstStreamWithFormat)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_FirstStreamPicturesKnown(benchmark::State& state) { first_stream(state, state.range(0) != 0, false); }
BENCHMARK(BM_FirstStreamPicturesKnown)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The reading kept (the document unchanged): only the stream is built again under new settings.
static void BM_StreamAfterSettingsChange(benchmark::State& state) {
    Installed& installed = novel(state.range(0) != 0);
    ReadingCache cache;
    benchmark::DoNotOptimize(semantic_blocks(*cache.reading(*installed.document, installed.project), EDITION,
                                             installed.project.settings));
    int change = 0;
    for (auto _ : state) {
        Json edition = EDITION;
        edition["numberStyle"] = ++change % 2 ? "One" : "1";
        benchmark::DoNotOptimize(semantic_blocks(*cache.reading(*installed.document, installed.project), edition,
                                                 installed.project.settings));
    }
}
BENCHMARK(BM_StreamAfterSettingsChange)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

static void BM_ReadingHtml(benchmark::State& state) {
    Installed& installed = novel(false);
    const Json blocks =
        semantic_blocks(*read_document(*installed.document, installed.project), EDITION, installed.project.settings).blocks;
    for (auto _ : state) benchmark::DoNotOptimize(reading_html(blocks, {{"ornament", "◆"}}));
}
BENCHMARK(BM_ReadingHtml)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// One picture of the novel encoded as the edition publishes it (the program's own PNG writer, 1),
// beside the toolkit's PNG writer at its default settings (0); the first stream encodes ten.
static void BM_ImageBytes(benchmark::State& state) {
    const QByteArray* stored = nullptr;
    for (const auto& [name, bytes] : novel(false).project.extra)
        if (name.rfind("images/", 0) == 0) stored = &bytes;
    const QImage image = QImage::fromData(*stored);
    for (auto _ : state) {
        QByteArray out;
        if (state.range(0)) {
            out = pictures::write_png(image);
        } else {
            QBuffer buffer(&out);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
        }
        benchmark::DoNotOptimize(out);
        state.counters["bytes"] = double(out.size());
        state.counters["base64"] = double((out.size() + 2) / 3 * 4);
    }
}
BENCHMARK(BM_ImageBytes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
