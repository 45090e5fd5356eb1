// Our open, save and PDF export of the reference novel. scripts/bench times an outside word
// processor on the same book (the .fodt written here) and puts the two side by side.
#include "reference/fodt_writer.h"

#include "common/error.h"
#include "common/fonts/fonts.h"
#include "common/paths.h"
#include "common/workers.h"
#include "layout/book_layout.h"
#include "layout/pdf_export.h"
#include "model/mapping/document.h"
#include "model/storage/package.h"
#include "fixtures/manuscript.h"
#include "timings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QGuiApplication>
#include <QTextDocument>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

using namespace evrelle;

namespace {

// Where the reference files live; set by --reference_dir.
QDir folder;

QString reference_package() { return folder.filePath(QStringLiteral("reference.pmq")); }

struct OpenBook {
    model::ProjectRecord project;
    QTextDocument document;
    std::unique_ptr<layout::BookLayout> book;

    QString title() const { return json_text(project.manifest, std::string_view("title")); }
};

// What opening a manuscript costs the author before the first page shows: read and verify the
// package, build the live document, paginate.
std::unique_ptr<OpenBook> open_book() {
    auto open = std::make_unique<OpenBook>();
    open->project = model::load(reference_package());
    model::populate(open->document, open->project);
    open->book = std::make_unique<layout::BookLayout>(open->document, open->project);
    return open;
}

}  // namespace

// Opening as the editor does it, until the first page is painted: read and verify the package,
// build the live document, lay out the first pages and paint the first. The rest of the book is
// laid out afterwards in slices, as the editor does between events; `whole_ms` is the time from
// the start until the last page is counted, `whole_cpu_ms` the thread's CPU time of it.
static void BM_Open(benchmark::State& state) {
    std::unique_ptr<OpenBook> open;
    std::vector<double> whole, whole_cpu, first_cpu;
    QImage page;
    for (auto _ : state) {
        state.PauseTiming();
        open.reset();  // tearing down the previous book is not part of opening
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        const double cpu = bench::thread_cpu_ms();
        open = std::make_unique<OpenBook>();
        open->project = model::load(reference_package());
        model::populate(open->document, open->project);
        open->book = std::make_unique<layout::BookLayout>(open->document, open->project, Registry::empty(),
                                                          layout::OPENING_PAGES);
        page = QImage(QSize(int(open->book->width()), int(open->book->height())), QImage::Format_ARGB32_Premultiplied);
        page.fill(Qt::white);
        {
            QPainter painter(&page);
            open->book->draw_page(painter, 0);
        }
        first_cpu.push_back(bench::thread_cpu_ms() - cpu);
        state.PauseTiming();
        while (!open->book->extend(8)) {
        }
        whole.push_back(bench::elapsed_ms(clock));
        whole_cpu.push_back(bench::thread_cpu_ms() - cpu);
        state.ResumeTiming();
    }
    state.counters["pages"] = open->book->pages();
    state.counters["cpu_ms"] = bench::median(first_cpu);
    state.counters["whole_ms"] = bench::median(whole);
    state.counters["whole_cpu_ms"] = bench::median(whole_cpu);
}
BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond)->Iterations(1);

static void BM_Save(benchmark::State& state) {
    const model::ProjectRecord project = model::load(reference_package());
    const QString target = folder.filePath(QStringLiteral("saved.pmq"));
    for (auto _ : state) model::safe_save(target, project);
    state.counters["bytes"] = double(QFileInfo(target).size());
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond)->Iterations(1);

// The first export after opening, as the author meets it: a book exported once more is faster,
// since its lines are shaped already.
static void BM_ExportPdf(benchmark::State& state) {
    const QString target = folder.filePath(QStringLiteral("reference-evrelle.pdf"));
    std::unique_ptr<OpenBook> open;
    for (auto _ : state) {
        state.PauseTiming();
        open.reset();
        open = open_book();
        state.ResumeTiming();
        layout::write_pdf(*open->book, target, open->title());
    }
    state.counters["pages"] = open->book->pages();
    state.counters["bytes"] = double(QFileInfo(target).size());
}
BENCHMARK(BM_ExportPdf)->Unit(benchmark::kMillisecond)->Iterations(1);

// The whole job the outside word processor does in one conversion: package in, PDF out.
static void BM_OpenAndExport(benchmark::State& state) {
    const QString target = folder.filePath(QStringLiteral("reference-evrelle.pdf"));
    std::unique_ptr<OpenBook> open;
    for (auto _ : state) {
        state.PauseTiming();
        open.reset();
        state.ResumeTiming();
        open = open_book();
        layout::write_pdf(*open->book, target, open->title());
    }
    state.counters["pages"] = open->book->pages();
}
BENCHMARK(BM_OpenAndExport)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    // The allocator as the program sets it up, so that the figures are the program's.
    tune_allocator();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    // Our own flags, taken out before Google Benchmark reads the rest. --reference_images=N makes
    // the book with N photos; both files then hold the same pictures.
    QString directory = QDir::temp().filePath(QStringLiteral("evrelle-reference"));
    testing::ManuscriptShape shape;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        constexpr const char* FLAG = "--reference_dir=";
        constexpr const char* IMAGES = "--reference_images=";
        if (std::strncmp(argv[i], FLAG, std::strlen(FLAG)) == 0)
            directory = QString::fromLocal8Bit(argv[i] + std::strlen(FLAG));
        else if (std::strncmp(argv[i], IMAGES, std::strlen(IMAGES)) == 0)
            shape.images = std::max(0, std::atoi(argv[i] + std::strlen(IMAGES)));
        else
            argv[kept++] = argv[i];
    }
    argc = kept;

    try {
        fonts::register_bundled_fonts(asset_path(QStringLiteral("fonts")));
        if (!QDir().mkpath(directory)) throw Error(QStringLiteral("Cannot create %1").arg(directory));
        folder = QDir(directory);
        // The same book for both programs: the record as our package, its text as a flat
        // OpenDocument file with the same page and paragraph settings.
        const model::ProjectRecord project = testing::generate_manuscript(shape);
        model::safe_save(reference_package(), project);
        testing::write_fodt(project, folder.filePath(QStringLiteral("reference.fodt")));
        std::cerr << "reference: " << testing::count_generated_words(project) << " words in "
                  << folder.absolutePath().toStdString() << "\n";
    } catch (const Error& error) {
        std::cerr << "bench_peer: " << error.message().toStdString() << "\n";
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
