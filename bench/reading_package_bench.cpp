// The private reading edition of the generated 120,000-word novel with 3 pictures (with 10, or 5, its
// photographs alone pass the 12 MiB limit, which the build refuses as it should): the build as
// its worker runs it (the reading already taken), the interface thread's part before it (the
// document read once), the check of the built archive, and the preparation of an 8-megapixel
// cover. Processor time, which holds on a loaded machine, and elapsed time.
#include "common/reading_edition.h"
#include "installed_novel.h"
#include "publish/engine/document_reading.h"
#include "publish/publication_cover.h"
#include "publish/reading_package.h"
#include "timings.h"

#include <QImage>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>
#include <memory>

using namespace evrelle;
using namespace evrelle::publish;

namespace {

using Installed = bench::InstalledNovel;

Installed& novel() {
    static const std::unique_ptr<Installed> kept = bench::install_novel({.images = 3}, false);
    return *kept;
}

// A photograph-like picture of 3264 × 2448 pixels (about 8 megapixels).
QImage photo() {
    QImage image(3264, 2448, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb((x * 255 / image.width() + int(random.bounded(3))) & 255, (y * 255 / image.height()) & 255,
                           ((x + y) / 24) & 255);
    }
    return image;
}

PackageSource source() {
    Installed& installed = novel();
    PackageSource made;
    made.reading = read_document(*installed.document, installed.project);
    made.settings = installed.project.settings;
    made.project_id = QStringLiteral("6f1c2e4a-8b3d-4c5e-9f7a-1b2c3d4e5f60");
    made.book_id = QStringLiteral("11111111-2222-4333-8444-555555555555");
    made.edition_id = QStringLiteral("66666666-7777-4888-9999-000000000000");
    QImage cover(1600, 2400, QImage::Format_RGB32);
    cover.fill(qRgb(40, 70, 110));
    made.cover = publication_cover_bytes(cover);
    return made;
}

const Json DRAFT{{"workDetails", {{"title", "The Long Book"}, {"type", "novel"}}},
                 {"authorProfile", {{"name", "Ann Writer"}}},
                 {"pricing", {{"saleType", "free"}}},
                 {"readEdition", Json::object()},
                 {"cover", {{"aiDeclaration", "none"}}}};

// The window's part: the document read once (the rest of the copy is small).
void BM_ReadingOnTheInterfaceThread(benchmark::State& state) {
    Installed& installed = novel();
    for (auto _ : state) benchmark::DoNotOptimize(read_document(*installed.document, installed.project));
}
BENCHMARK(BM_ReadingOnTheInterfaceThread)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_BuildPackage(benchmark::State& state) {
    const PackageSource made = source();
    build_package(made, DRAFT, QString(64, QLatin1Char('f')));  // the pictures encoded once, as the checks did
    qsizetype bytes = 0;
    for (auto _ : state) bytes = build_package(made, DRAFT, QString(64, QLatin1Char('f'))).archive.size();
    state.counters["archive_bytes"] = double(bytes);
}
BENCHMARK(BM_BuildPackage)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_BuildPackage)->Unit(benchmark::kMillisecond)->UseRealTime();

// The novel's own archive, its size reported beside the time.
void BM_ValidatePackage(benchmark::State& state) {
    const QByteArray archive = build_package(source(), DRAFT, QString(64, QLatin1Char('f'))).archive;
    for (auto _ : state) benchmark::DoNotOptimize(reading_edition::validate_package(archive));
    state.counters["archive_bytes"] = double(archive.size());
    state.SetBytesProcessed(state.iterations() * archive.size());
}
BENCHMARK(BM_ValidatePackage)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_PublicationCoverOf8Megapixels(benchmark::State& state) {
    const QImage image = photo();
    qsizetype bytes = 0;
    for (auto _ : state) bytes = publication_cover_bytes(image).size();
    state.counters["png_bytes"] = double(bytes);
}
BENCHMARK(BM_PublicationCoverOf8Megapixels)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(3);

}  // namespace
