// Word import of the generated 120,000-word novel, made by the program's own Word export: the
// reading (archive, preflight, package relationships, styles and numbering), the conversion to a
// manuscript (which streams the main part) and its validation timed apart, then the whole import
// from the file. Last, the worst shape within the limits: a main part just under the 32 MiB bound,
// made of one-letter runs, with its peak memory and the CPU time of each step.
#include "common/error.h"
#include "common/storage/zip.h"
#include "fixtures/manuscript.h"
#include "model/record/project.h"
#include "model/storage/archive_preflight.h"
#include "word/docx_import.h"
#include "word/docx_writer.h"
#include "word/word_package.h"
#include "resident_memory.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <ctime>
#include <memory>

using namespace evrelle;

namespace {

struct Novel {
    QTemporaryDir folder;
    QString path;
    QByteArray bytes;
    Novel() {
        path = folder.filePath(QStringLiteral("novel.docx"));
        word::write_docx(testing::generate_manuscript(), path);
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        bytes = file.readAll();
    }
};

const Novel& novel() {
    static const Novel instance;
    return instance;
}

}  // namespace

// Reading: the archive opened, the preflight, the package relationships, styles and numbering.
static void BM_ReadWordPackage(benchmark::State& state) {
    const QByteArray& bytes = novel().bytes;
    for (auto _ : state) {
        const word::WordPackage document(bytes);
        benchmark::DoNotOptimize(&document);
    }
    state.counters["MiB"] = double(bytes.size()) / (1 << 20);
}
BENCHMARK(BM_ReadWordPackage)->Unit(benchmark::kMillisecond)->Iterations(5);

// The main part read and converted, and the result validated, as `read` does them; the next
// benchmark times the validation alone, so conversion is the difference.
static void BM_ConvertAndValidate(benchmark::State& state) {
    const word::WordPackage document(novel().bytes);
    size_t blocks = 0;
    for (auto _ : state) blocks = word::WordReader(document, QStringLiteral("novel.docx")).read().project.blocks.size();
    state.counters["blocks"] = double(blocks);
}
BENCHMARK(BM_ConvertAndValidate)->Unit(benchmark::kMillisecond)->Iterations(5);

static void BM_ValidateImported(benchmark::State& state) {
    const word::WordPackage document(novel().bytes);
    const model::ProjectRecord project = word::WordReader(document, QStringLiteral("novel.docx")).read().project;
    for (auto _ : state) model::validate(project);
}
BENCHMARK(BM_ValidateImported)->Unit(benchmark::kMillisecond)->Iterations(5);

// The whole import as the storage worker runs it, from the file.
static void BM_ImportDocx(benchmark::State& state) {
    const QString& path = novel().path;
    for (auto _ : state) benchmark::DoNotOptimize(word::import_docx(path).project.blocks.size());
}
BENCHMARK(BM_ImportDocx)->Unit(benchmark::kMillisecond)->Iterations(5);

// The worst shape within the limits: a main part of one-letter runs just under the XML bound, in
// paragraphs of 1,000 runs.
static void BM_ImportLargestPartOfOneLetterRuns(benchmark::State& state) {
    const QByteArray run = "<w:r><w:t>a</w:t></w:r>";
    const QByteArray head = "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
    const QByteArray tail = "</w:body></w:document>";
    QByteArray paragraph = "<w:p>" + run.repeated(1000) + "</w:p>";
    QByteArray xml = head;
    while (quint64(xml.size() + paragraph.size() + tail.size()) < model::MAX_XML_ENTRY_BYTES) xml += paragraph;
    xml += tail;
    zip::Writer writer(0);
    writer.add("_rels/.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                              "<Relationship Id=\"d\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"word/document.xml\"/>"
                              "</Relationships>");
    writer.add("word/document.xml", xml);
    const QByteArray bytes = writer.finish();
    // Each step apart, in CPU seconds of this single-threaded process.
    auto cpu = [] { return double(std::clock()) / CLOCKS_PER_SEC; };
    double peak = 0, reading = 0, conversion = 0, validation = 0, release = 0;
    for (auto _ : state) {
        bench::reset_peak();
        const double before = bench::resident("VmRSS:");
        try {
            double start = cpu();
            auto document = std::make_unique<word::WordPackage>(bytes);
            reading = cpu() - start;
            start = cpu();
            auto result = std::make_unique<word::ImportResult>(word::WordReader(*document, QStringLiteral("runs.docx")).read());
            conversion = cpu() - start;
            start = cpu();
            model::validate(result->project);
            validation = cpu() - start;
            peak = std::max(peak, bench::resident("VmHWM:") - before);
            start = cpu();
            result.reset();
            document.reset();
            release = cpu() - start;
        } catch (const Error& error) {
            state.SkipWithError(error.what());
            break;
        }
    }
    state.counters["partMiB"] = double(xml.size()) / (1 << 20);
    state.counters["peakMiB"] = peak / (1 << 20);
    state.counters["readCpuS"] = reading;
    // Conversion with its validation, as `read` does them; the validation alone beside it.
    state.counters["convertCpuS"] = conversion;
    state.counters["validateCpuS"] = validation;
    state.counters["releaseCpuS"] = release;
}
BENCHMARK(BM_ImportLargestPartOfOneLetterRuns)->Unit(benchmark::kMillisecond)->Iterations(1);
