// Pagination and PDF export of the generated 120,000-word manuscript, and opening, pagination
// and export of the same book with tables.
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
    model::ProjectRecord project;
    QTextDocument document;
    std::unique_ptr<layout::BookLayout> book;
    explicit Novel(const testing::ManuscriptShape& shape = {}) : project(testing::generate_manuscript(shape)) {
        model::populate(document, project);
        book = std::make_unique<layout::BookLayout>(document, project);
    }
};

Novel& novel() {
    static Novel instance;
    return instance;
}

// The same novel with a dozen small tables, which the document paginates itself (plain split).
Novel& novel_with_tables() {
    static Novel instance({.tables = true});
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

// Opening the book with tables: the live document built from the record and its first pagination.
static void BM_OpenWithTables(benchmark::State& state) {
    const model::ProjectRecord& project = novel_with_tables().project;
    std::unique_ptr<QTextDocument> document;
    std::unique_ptr<layout::BookLayout> book;
    for (auto _ : state) {
        state.PauseTiming();
        book.reset();  // tearing down the previous book is not part of opening
        document = std::make_unique<QTextDocument>();
        state.ResumeTiming();
        model::populate(*document, project);
        book = std::make_unique<layout::BookLayout>(*document, project);
    }
    state.counters["pages"] = book->pages();
}
BENCHMARK(BM_OpenWithTables)->Unit(benchmark::kMillisecond);

static void BM_PaginateWithTables(benchmark::State& state) {
    layout::BookLayout& book = *novel_with_tables().book;
    int pages = 0;
    for (auto _ : state) pages = book.rebuild(QStringLiteral("benchmark"));
    state.counters["pages"] = pages;
    state.counters["plain_split"] = book.page_map() == layout::PageMapKind::plain_split;
}
BENCHMARK(BM_PaginateWithTables)->Unit(benchmark::kMillisecond);

static void BM_WritePdfWithTables(benchmark::State& state) {
    layout::BookLayout& book = *novel_with_tables().book;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tables.pdf"));
    for (auto _ : state) layout::write_pdf(book, path, QStringLiteral("The Harbour Lamps"));
    state.counters["pages"] = book.pages();
    state.counters["bytes"] = double(QFileInfo(path).size());
}
BENCHMARK(BM_WritePdfWithTables)->Unit(benchmark::kMillisecond);
