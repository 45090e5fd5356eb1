// Pagination and PDF export of the generated 120,000-word manuscript.
#include "common/fonts/fonts.h"
#include "common/paths.h"
#include "layout/book_layout.h"
#include "layout/pdf_export.h"
#include "model/mapping/document.h"
#include "fixtures/manuscript.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTextDocument>
#include <benchmark/benchmark.h>

using namespace evrelle;

namespace {

struct Novel {
    model::ProjectRecord project = testing::generate_manuscript();
    QTextDocument document;
    std::unique_ptr<layout::BookLayout> book;
    Novel() {
        model::populate(document, project);
        book = std::make_unique<layout::BookLayout>(document, project);
    }
};

Novel& novel() {
    static Novel instance;
    return instance;
}

}  // namespace

// Lays the whole book out again and cuts it into pages.
static void BM_Paginate(benchmark::State& state) {
    layout::BookLayout& book = *novel().book;
    int pages = 0;
    for (auto _ : state) pages = book.rebuild(QStringLiteral("benchmark"));
    state.counters["pages"] = pages;
}
BENCHMARK(BM_Paginate)->Unit(benchmark::kMillisecond);

// What every paint and caret move pays when nothing changed.
static void BM_RefreshUnchanged(benchmark::State& state) {
    layout::BookLayout& book = *novel().book;
    book.refresh();
    for (auto _ : state) benchmark::DoNotOptimize(book.refresh());
}
BENCHMARK(BM_RefreshUnchanged);

// The PDF export command: every page through configure_device and output into a file.
static void BM_WritePdf(benchmark::State& state) {
    layout::BookLayout& book = *novel().book;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("novel.pdf"));
    for (auto _ : state) layout::write_pdf(book, path, QStringLiteral("The Harbour Lamps"));
    state.counters["pages"] = book.pages();
    state.counters["bytes"] = double(QFileInfo(path).size());
}
BENCHMARK(BM_WritePdf)->Unit(benchmark::kMillisecond);
