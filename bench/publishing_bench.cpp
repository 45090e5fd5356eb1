// The Format engine on the generated 120,000-word novel: its source revision without and with its
// 40 photos (hashing rate), the structural preflight, composition of an edition of its book, and
// the publication image check over the photos and of one 36-megapixel JPEG; the preflight with
// fifty camera photos, the first time and again unchanged, with its hashing and checking apart.
#include "fixtures/manuscript.h"
#include "publishing/book.h"
#include "publishing/composition.h"
#include "publishing/image_info.h"
#include "publishing/image_verdicts.h"
#include "publishing/preflight.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

using namespace evrelle;
using namespace evrelle::publishing;

namespace {

// Generated at the first call and kept for the whole process. Each user binds the reference before
// its loop, so the generation is never timed. The record is shared, so a benchmark that changed it
// would change what the later ones measure.
const model::ProjectRecord& plain_novel() {
    static const model::ProjectRecord project = testing::generate_manuscript();
    return project;
}

// A record apart from plain_novel, so that a pair such as BM_Parse and BM_ParseWithPhotos can be
// compared for what the 40 pictures add.
const model::ProjectRecord& novel_with_photos() {
    static const model::ProjectRecord project = testing::generate_manuscript({.images = 40});
    return project;
}

const model::ProjectRecord& novel_with_publication_photos() {
    static const model::ProjectRecord project = testing::generate_manuscript({.publication_photos = true});
    return project;
}

// Sums the entries of `extra` whose name begins with "images/"; a project without pictures gives
// 0.
qint64 image_bytes(const model::ProjectRecord& project) {
    qint64 total = 0;
    for (const auto& [name, bytes] : project.extra)
        if (name.rfind("images/", 0) == 0) total += bytes.size();
    return total;
}

// A small edition for compose: three front pages, one back page and no matter sections. A page's
// id is its kind, so a second page of the same kind would repeat the id.
Json novel_edition() {
    const auto page = [](const char* kind, Json fields) {
        return Json{{"id", kind}, {"kind", kind}, {"enabled", true}, {"fields", std::move(fields)}};
    };
    return {{"id", "edition"},
            {"createdAt", "2026-03-01T10:00:00+00:00"},
            {"setup", {{"title", "Night Roads"}, {"author", "R. Vale"}}},
            {"frontMatter", Json::array({page("Title page", Json::object()), page("Copyright", {{"isbn", "978-1"}}),
                                         page("Dedication", {{"dedication", "For M."}})})},
            {"backMatter", Json::array({page("About the Author", {{"aboutAuthor", "Lives by a river."}})})},
            {"matterSections", Json::array()}};
}

// Encodes a diagonal two-colour gradient as a JPEG in memory, so the benchmark needs no picture
// file.
QByteArray photo_jpeg(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(40, 90, 140));
    gradient.setColorAt(1, QColor(230, 190, 120));
    painter.fillRect(image.rect(), gradient);
    // The painter must let go of the image before it is encoded below.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

}  // namespace

static void BM_SourceRevision(benchmark::State& state) {
    const model::ProjectRecord& project = plain_novel();
    for (auto _ : state) benchmark::DoNotOptimize(source_revision(project));
}
// Process CPU time counts every thread, so work handed to other threads would show in the figure
// too.
BENCHMARK(BM_SourceRevision)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

static void BM_SourceRevisionWithPhotos(benchmark::State& state) {
    const model::ProjectRecord& project = novel_with_photos();
    for (auto _ : state) benchmark::DoNotOptimize(source_revision(project));
    // Only the pictures' bytes are counted. Whatever else the revision hashes adds to the time but
    // not to the bytes, so the rate is slightly below the pure hashing speed.
    state.SetBytesProcessed(state.iterations() * image_bytes(project));
}
BENCHMARK(BM_SourceRevisionWithPhotos)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

static void BM_Parse(benchmark::State& state) {
    const model::ProjectRecord& project = plain_novel();
    for (auto _ : state) benchmark::DoNotOptimize(parse(project));
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

static void BM_ParseWithPhotos(benchmark::State& state) {
    const model::ProjectRecord& project = novel_with_photos();
    for (auto _ : state) benchmark::DoNotOptimize(parse(project));
}
BENCHMARK(BM_ParseWithPhotos)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The first check of the fifty camera photos, each parse with fresh verdicts.
static void BM_ParseWithPublicationPhotosFirstTime(benchmark::State& state) {
    const model::ProjectRecord& project = novel_with_publication_photos();
    for (auto _ : state) {
        // Declared inside the loop so that no verdict survives from one iteration to the next; its
        // construction and destruction are timed with the parse.
        ImageVerdicts verdicts;
        benchmark::DoNotOptimize(parse(project, std::nullopt, std::nullopt, &verdicts));
    }
    state.SetBytesProcessed(state.iterations() * image_bytes(project));
}
BENCHMARK(BM_ParseWithPublicationPhotosFirstTime)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// Checking again, unchanged: the photos are hashed but not re-verified.
static void BM_ParseWithPublicationPhotosAgain(benchmark::State& state) {
    const model::ProjectRecord& project = novel_with_publication_photos();
    ImageVerdicts verdicts;
    // Fills the verdicts before timing starts. Without this parse the first iteration would be a
    // first check and not a repeated one.
    parse(project, std::nullopt, std::nullopt, &verdicts);
    for (auto _ : state) benchmark::DoNotOptimize(parse(project, std::nullopt, std::nullopt, &verdicts));
    // Read from the same object the untimed parse filled, so that parse's checks are not left out.
    // A figure that grows with the iterations would mean that photos are being verified again.
    state.counters["checks"] = double(verdicts.checks());
}
BENCHMARK(BM_ParseWithPublicationPhotosAgain)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The share of the first parse spent on hashing and on checking the photos.
static void BM_PublicationPhotosHashing(benchmark::State& state) {
    // The same call as in BM_SourceRevision, on the record that the two parses above use, so its
    // time can be set against theirs.
    const model::ProjectRecord& project = novel_with_publication_photos();
    for (auto _ : state) benchmark::DoNotOptimize(source_revision(project));
}
BENCHMARK(BM_PublicationPhotosHashing)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The photos are gathered before the loop, so only image_info is timed.
static void BM_PublicationPhotosImageInfo(benchmark::State& state) {
    std::vector<QByteArray> photos;
    for (const auto& [name, bytes] : novel_with_publication_photos().extra)
        if (name.rfind("images/", 0) == 0) photos.push_back(bytes);
    // One iteration goes through all the photos. Divide by the "photos" counter for the time of
    // one: 100 ms with 50 photos is 2 ms each.
    for (auto _ : state)
        for (const QByteArray& photo : photos) benchmark::DoNotOptimize(image_info(photo));
    state.counters["photos"] = double(photos.size());
}
BENCHMARK(BM_PublicationPhotosImageInfo)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The book is parsed and the edition built once, outside the loop, which leaves composition alone
// in the timing.
static void BM_Compose(benchmark::State& state) {
    const Book book = parse(plain_novel());
    const Json edition = novel_edition();
    for (auto _ : state) benchmark::DoNotOptimize(compose(book, edition, "print"));
    // Counts the sections of the parsed book, the input, not those of the composed edition.
    state.counters["sections"] = double(book.sections.size());
}
BENCHMARK(BM_Compose)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

static void BM_ImageInfoOfThePhotos(benchmark::State& state) {
    std::vector<QByteArray> photos;
    for (const auto& [name, bytes] : novel_with_photos().extra)
        if (name.rfind("images/", 0) == 0) photos.push_back(bytes);
    for (auto _ : state)
        for (const QByteArray& photo : photos) benchmark::DoNotOptimize(image_info(photo));
    state.counters["photos"] = double(photos.size());
}
BENCHMARK(BM_ImageInfoOfThePhotos)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

static void BM_ImageInfoOf36Megapixels(benchmark::State& state) {
    // Static because the library may call this function several times while it settles the
    // iteration count; the picture is encoded only once. 6000 × 6000 is 36 million pixels.
    static const QByteArray jpeg = photo_jpeg({6000, 6000});
    for (auto _ : state) benchmark::DoNotOptimize(image_info(jpeg));
    // The encoded size in millions of bytes. Decoded at 4 bytes a pixel, the same picture would
    // take 144 MB.
    state.counters["MB"] = double(jpeg.size()) / 1e6;
}
BENCHMARK(BM_ImageInfoOf36Megapixels)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
