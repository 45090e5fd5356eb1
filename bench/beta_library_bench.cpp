// The beta reads and the author library as the hub reads them: one beta read's dashboard joined
// from a journal of the generated 120,000-word novel sent five times to ten readers with 200
// comments (the first call, which reads the snapshots' markers, and a call after it), the beta
// entries of a journal holding ten such beta reads, the cover bytes of a 24-megapixel photo, and
// the dashboard's books with their attention rows over 50 books and 10 beta reads.
#include "author_hub/records.h"
#include "author_library.h"
#include "beta_read.h"
#include "beta/cover_images.h"
#include "beta/records/beta_entries.h"
#include "beta/records/dashboard_data.h"
#include "common/ids.h"
#include "common/json.h"
#include "common/reading_edition.h"
#include "fixtures/manuscript.h"
#include "library/books.h"
#include "reader_integration/reader_store.h"

#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>
#include <random>

using namespace evrelle;

namespace {

constexpr int READERS = 10;

// A journal of `reads` beta reads, each the novel sent five times to the same ten readers, with
// 200 comments spread evenly over the fifty snapshots.
struct BetaJournal {
    QTemporaryDir folder;
    std::unique_ptr<reader::ReaderStore> store;
    QStringList documents;
    QStringList emails;

    explicit BetaJournal(int reads) {
        store = std::make_unique<reader::ReaderStore>(folder.filePath(QStringLiteral("reader")));
        QStringList readers;
        for (int n = 0; n < READERS; ++n) {
            emails.append(QStringLiteral("reader%1@example.com").arg(n));
            readers.append(store->add_reader(emails.back(), QStringLiteral("Reader %1").arg(QChar(u'A' + n))));
        }
        for (int read = 0; read < reads; ++read) {
            documents.append(uid());
            bench::add_beta_read(*store, documents.back(), QStringLiteral("Book %1").arg(read + 1), readers);
        }
    }

    // What the service would answer for the first beta read.
    OrderedJson cloud() const { return bench::cloud_answer(documents.front(), emails); }
};

void BM_AggregateDashboardFirst(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto journal = std::make_unique<BetaJournal>(1);
        const author_hub::AuthorProject project(journal->documents.front(), QStringLiteral("Book 1"));
        const std::optional<beta::CloudDashboard> cloud = journal->cloud();
        state.ResumeTiming();
        const beta::BetaDashboardData data = beta::aggregate_dashboard(*journal->store, project, cloud);
        benchmark::DoNotOptimize(data.readers.size());
        state.PauseTiming();
        if (data.readers.size() != size_t(READERS) || data.sections.empty()) state.SkipWithError("unexpected dashboard");
        journal.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AggregateDashboardFirst)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AggregateDashboardAgain(benchmark::State& state) {
    const BetaJournal journal(1);
    const author_hub::AuthorProject project(journal.documents.front(), QStringLiteral("Book 1"));
    const std::optional<beta::CloudDashboard> cloud = journal.cloud();
    benchmark::DoNotOptimize(beta::aggregate_dashboard(*journal.store, project, cloud).readers.size());
    for (auto _ : state) {
        const beta::BetaDashboardData data = beta::aggregate_dashboard(*journal.store, project, cloud);
        benchmark::DoNotOptimize(data.readers.size());
    }
}
BENCHMARK(BM_AggregateDashboardAgain)->Unit(benchmark::kMillisecond);

// Each journal is read once: the first read fills what is kept of its snapshots.
void BM_BetaProjectsFirst(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto journal = std::make_unique<BetaJournal>(10);
        state.ResumeTiming();
        const author_hub::Projects projects = beta::beta_projects(*journal->store);
        benchmark::DoNotOptimize(projects.size());
        state.PauseTiming();
        if (projects.size() != 10u) state.SkipWithError("unexpected beta entries");
        journal.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BetaProjectsFirst)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_BetaProjectsAgain(benchmark::State& state) {
    const BetaJournal journal(10);
    benchmark::DoNotOptimize(beta::beta_projects(*journal.store).size());
    for (auto _ : state) {
        const author_hub::Projects projects = beta::beta_projects(*journal.store);
        benchmark::DoNotOptimize(projects.size());
    }
}
BENCHMARK(BM_BetaProjectsAgain)->Unit(benchmark::kMillisecond);

// A 6,000 by 4,000 camera photo as decoded: smooth light with sensor noise, so neither PNG nor
// JPEG finds it trivially small.
const QImage& photo() {
    static const QImage image = [] {
        QImage made(6000, 4000, QImage::Format_RGB32);
        std::mt19937 noise(20261216);
        std::uniform_int_distribution<int> grain(-12, 12);
        for (int y = 0; y < made.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(made.scanLine(y));
            for (int x = 0; x < made.width(); ++x) {
                const int red = 60 + x * 150 / made.width() + grain(noise);
                const int green = 90 + y * 120 / made.height() + grain(noise);
                const int blue = 140 + ((x / 37 + y / 53) % 7) * 12 + grain(noise);
                line[x] = qRgb(std::clamp(red, 0, 255), std::clamp(green, 0, 255), std::clamp(blue, 0, 255));
            }
        }
        return made;
    }();
    return image;
}

void BM_CoverImageBytes24Megapixels(benchmark::State& state) {
    const QImage& image = photo();
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray bytes = beta::image_bytes(image);
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.constData());
    }
    state.counters["bytes"] = double(size);
}
BENCHMARK(BM_CoverImageBytes24Megapixels)->Unit(benchmark::kMillisecond);

void BM_DashboardBooksAndAttention(benchmark::State& state) {
    const author_hub::Projects records = bench::library_records();
    size_t books = 0, rows = 0;
    for (auto _ : state) {
        const std::vector<library::DashboardBook> made = library::dashboard_books(records);
        const std::vector<library::AttentionRow> attention = library::dashboard_attention(made);
        books = made.size();
        rows = attention.size();
        benchmark::DoNotOptimize(attention.data());
    }
    state.counters["books"] = double(books);
    state.counters["attention"] = double(rows);
}
BENCHMARK(BM_DashboardBooksAndAttention)->Unit(benchmark::kMillisecond);

}  // namespace
