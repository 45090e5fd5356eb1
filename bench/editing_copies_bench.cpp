// Editing copies on the generated 120,000-word manuscript: making a round (snapshot and Word
// copy), reading its copy back and matching it to the round, and the peak memory of reading a
// returned copy whose main part is just under the 32 MiB limit.
#include "common/storage/zip.h"
#include "fixtures/manuscript.h"
#include "model/storage/archive_preflight.h"
#include "resident_memory.h"
#include "word/copies/returned_copy.h"
#include "word/copies/rounds.h"
#include "word/copies/verification.h"
#include "bench_main.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace evrelle;

namespace {

// The manuscript is built on the first call and kept for the rest of the run, so both round
// benchmarks work from the same record, which they can only read.
const model::ProjectRecord& novel() {
    static const model::ProjectRecord project = testing::generate_manuscript();
    return project;
}

void BM_CreateRound(benchmark::State& state) {
    QTemporaryDir folder;
    for (auto _ : state) benchmark::DoNotOptimize(editing_copies::create(novel(), folder.filePath(QStringLiteral("copy.docx"))));
}
BENCHMARK(BM_CreateRound)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReadAndVerify(benchmark::State& state) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("copy.docx"));
    // The round is made once, outside the timed loop. The copy is checked against
    // `created.project`, the record that create() returned with its round, not against novel().
    const editing_copies::CreatedRound created = editing_copies::create(novel(), path);
    for (auto _ : state) benchmark::DoNotOptimize(editing_copies::verify(created.project, editing_copies::read_docx(path)));
}
BENCHMARK(BM_ReadAndVerify)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReadLargestDocumentPart(benchmark::State& state) {
    // Grows by one 80-byte paragraph while another still fits with the 113 bytes of wrapper, so
    // the finished part stays below the limit by at most 80 bytes.
    QByteArray body;
    const QByteArray paragraph = "<w:p><w:r><w:t>All work and no play makes a dull page of text.</w:t></w:r></w:p>";
    const QByteArray open = "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
    const QByteArray close = "</w:body></w:document>";
    while (body.size() + paragraph.size() + open.size() + close.size() < qsizetype(model::MAX_XML_ENTRY_BYTES)) body += paragraph;
    zip::Writer writer(0);
    writer.add("word/document.xml", open + body + close);
    const QByteArray docx = writer.finish();
    // Drops the unpacked text before measuring, so that it does not add to the starting resident
    // size.
    body.clear();
    for (auto _ : state) {
        // VmHWM is a high-water mark: without this reset, the peak from building the input could
        // hide that of the read.
        bench::reset_peak();
        const double before = bench::resident("VmRSS:");
        benchmark::DoNotOptimize(editing_copies::read_docx_bytes(docx));
        state.counters["peak_MiB_over_start"] = (bench::resident("VmHWM:") - before) / (1 << 20);
    }
}
BENCHMARK(BM_ReadLargestDocumentPart)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
