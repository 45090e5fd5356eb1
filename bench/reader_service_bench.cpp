// Reader delivery on the generated 120,000-word novel with 10 pictures: the formatting runs read
// from the live document (a first capture of pictures never encoded, one of pictures encoded
// before, and a repeated one); a whole delivery with its runs (one picture) to three readers; a
// "recent" delivery after 5 % of the paragraphs changed; and the first anchoring of 200 comments
// over three snapshots in an edited text (one reading of the plain text, one snapshot read per
// id, the search path for every comment).
#include "common/ids.h"
#include "fixtures/manuscript.h"
#include "model/mapping/document.h"
#include "model/mapping/image_document.h"
#include "reader_integration/document/comment_anchor.h"
#include "reader_integration/document/formatting_capture.h"
#include "reader_integration/reader_service.h"
#include "timings.h"

#include <QTemporaryDir>
#include <QTextCursor>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <map>
#include <memory>

using namespace evrelle;
using namespace evrelle::reader;

namespace {

const QString BASE_FONT = QStringLiteral("EB Garamond");

struct Novel {
    model::ProjectRecord project;
    std::unique_ptr<model::ImageDocument> document;
    QString text;
    OrderedJson runs;
};

// The novel with `images` pictures. Its ten photos as PNG exceed a delivery's 8 MiB, so the
// deliveries send the novel with one.
Novel& novel(int images = 10) {
    static std::map<int, std::unique_ptr<Novel>> novels;
    std::unique_ptr<Novel>& kept = novels[images];
    if (!kept) {
        kept = std::make_unique<Novel>();
        kept->project = testing::generate_manuscript({.images = images});
        kept->document = std::make_unique<model::ImageDocument>();
        model::populate(*kept->document, kept->project);
        kept->text = kept->document->toPlainText();
        kept->runs = capture_runs(*kept->document, BASE_FONT);
    }
    return *kept;
}

PushPayload payload_of(const QString& document_id, const QString& text, const OrderedJson& runs, const char* type) {
    PushPayload payload;
    payload.document_id = document_id;
    payload.source_version = uid();
    payload.title = QStringLiteral("The Reference Novel");
    payload.author_name = QStringLiteral("Mara Quill");
    payload.content = text;
    payload.push_type = QString::fromLatin1(type);
    payload.rich_text = runs;
    return payload;
}

struct Journal {
    QTemporaryDir folder;
    std::unique_ptr<ReaderStore> store;
    std::unique_ptr<ReaderService> service;
    QStringList readers;
    Journal() {
        store = std::make_unique<ReaderStore>(folder.filePath(QStringLiteral("reader")));
        service = std::make_unique<ReaderService>(*store);
        for (int n = 0; n < 3; ++n)
            readers.push_back(store->add_reader(QStringLiteral("reader%1@example.org").arg(n), QStringLiteral("Reader %1").arg(n)));
    }
};

// The first capture of a newly installed document, in the interface thread's processor time (the
// pictures are decoded and encoded on workers meanwhile) and in elapsed time. Argument 1: pictures
// this process never encoded, a seed of its own each time; 0: the same manuscript's pictures,
// known by their bytes from an earlier capture, reading or fingerprint.
void BM_CaptureRunsFirst(benchmark::State& state) {
    static std::uint32_t seed = 1;
    const bool unseen = state.range(0) != 0;
    Novel& kept = novel();
    double interface_ms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const model::ProjectRecord project =
            unseen ? testing::generate_manuscript({.seed = seed++, .images = 10}) : kept.project;
        model::ImageDocument document;
        model::populate(document, project);
        state.ResumeTiming();
        const double start = bench::thread_cpu_ms();
        benchmark::DoNotOptimize(capture_runs(document, BASE_FONT));
        interface_ms += bench::thread_cpu_ms() - start;
    }
    state.counters["interface_ms"] = benchmark::Counter(interface_ms / double(state.iterations()));
}
BENCHMARK(BM_CaptureRunsFirst)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_CaptureRunsRepeated(benchmark::State& state) {
    Novel& kept = novel();
    // Captured once before: the benchmarks before may have taken the room its pictures had.
    benchmark::DoNotOptimize(capture_runs(*kept.document, BASE_FONT));
    double interface_ms = 0;
    for (auto _ : state) {
        const double start = bench::thread_cpu_ms();
        benchmark::DoNotOptimize(capture_runs(*kept.document, BASE_FONT));
        interface_ms += bench::thread_cpu_ms() - start;
    }
    state.counters["interface_ms"] = benchmark::Counter(interface_ms / double(state.iterations()));
}
BENCHMARK(BM_CaptureRunsRepeated)->Unit(benchmark::kMillisecond);

void BM_PrepareWholeToThreeReaders(benchmark::State& state) {
    Novel& kept = novel(1);
    Journal journal;
    const PushPayload payload = payload_of(uid(), kept.text, kept.runs, "whole");
    for (auto _ : state) benchmark::DoNotOptimize(journal.service->prepare(payload, journal.readers));
}
BENCHMARK(BM_PrepareWholeToThreeReaders)->Unit(benchmark::kMillisecond);

void BM_PrepareRecentPerReader(benchmark::State& state) {
    Novel& kept = novel(1);
    Journal journal;
    const QString document_id = uid();
    const Snapshot received = journal.service->prepare(payload_of(document_id, kept.text, kept.runs, "whole"),
                                                       {journal.readers[0]})[0];
    journal.service->acknowledge(journal.readers[0], received.snapshot_id);
    model::ImageDocument revised;
    model::populate(revised, testing::revised_manuscript(kept.project, 5));
    const PushPayload payload = payload_of(document_id, revised.toPlainText(), capture_runs(revised, BASE_FONT), "recent");
    for (auto _ : state) benchmark::DoNotOptimize(journal.service->prepare(payload, {journal.readers[0]}));
}
BENCHMARK(BM_PrepareRecentPerReader)->Unit(benchmark::kMillisecond);

// 200 comments over 3 snapshots, each quoting 40 characters of the delivered text.
void BM_AnchorTwoHundredCommentsAfterEdits(benchmark::State& state) {
    Novel& kept = novel();
    Journal journal;
    const QString document_id = uid();
    const auto snapshots = journal.service->prepare(payload_of(document_id, kept.text, OrderedJson::array(), "whole"),
                                                    journal.readers);
    std::vector<OrderedJson> comments;
    for (int n = 0; n < 200; ++n) {
        const Snapshot& snapshot = snapshots[size_t(n % 3)];
        const qint64 start = qint64(kept.text.size()) * n / 201 + 17;
        comments.push_back({{"snapshot_id", snapshot.snapshot_id.toStdString()},
                            {"selected_text", kept.text.mid(start, 40).toStdString()},
                            {"start_offset", start},
                            {"end_offset", start + 40},
                            {"text_before", kept.text.mid(start - 32, 32).toStdString()},
                            {"text_after", kept.text.mid(start + 40, 32).toStdString()}});
    }
    model::ImageDocument document;
    model::populate(document, kept.project);
    QTextCursor(&document).insertText(QStringLiteral("A new opening line. "));
    int found = 0;
    double reading_ms = 0;  // the snapshot objects and their sources out of the journal
    for (auto _ : state) {
        LiveText live;
        std::map<std::string, std::pair<OrderedJson, QString>> read;  // snapshot id -> object, source
        found = 0;
        for (const OrderedJson& comment : comments) {
            const std::string id = comment["snapshot_id"].get<std::string>();
            auto known = read.find(id);
            if (known == read.end()) {
                const double start = bench::thread_cpu_ms();
                const OrderedJson object = *journal.store->snapshot(to_qstring(id));
                const QString source = journal.store->read([&](SQLite::Database& database) {
                    SQLite::Statement query(database, "SELECT source FROM snapshots WHERE id = ?");
                    query.bind(1, id);
                    query.executeStep();
                    return sqlite::text(query.getColumn(0));
                });
                known = read.emplace(id, std::pair{object, source}).first;
                reading_ms += bench::thread_cpu_ms() - start;
            }
            if (resolve(document, comment, known->second.first, known->second.second, &live.text(document))) ++found;
        }
    }
    state.counters["anchored"] = found;
    state.counters["journal_reads_ms"] = benchmark::Counter(reading_ms / double(state.iterations()));
}
BENCHMARK(BM_AnchorTwoHundredCommentsAfterEdits)->Unit(benchmark::kMillisecond);

}  // namespace
