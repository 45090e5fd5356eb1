// Pagination, PDF export and typing at the layout level on the generated 120,000-word manuscript,
// and opening, pagination and export of the same book with tables.
#include "common/fonts/fonts.h"
#include "common/paths.h"
#include "layout/book_layout.h"
#include "layout/pdf_export.h"
#include "model/mapping/document.h"
#include "fixtures/manuscript.h"
#include "timings.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QTextTable>
#include <algorithm>
#include <map>
#include <benchmark/benchmark.h>
#include <vector>

using namespace evrelle;

namespace {

using bench::percentile;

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

// The same novel with a following master page: "{section}" headers, a numbered footer, a picture.
Novel& novel_with_masters() {
    static Novel instance({.masters = true});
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
static void write_pdf_of(benchmark::State& state, layout::BookLayout& book) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("novel.pdf"));
    for (auto _ : state) layout::write_pdf(book, path, QStringLiteral("The Harbour Lamps"));
    state.counters["pages"] = book.pages();
    state.counters["bytes"] = double(QFileInfo(path).size());
}

static void BM_WritePdf(benchmark::State& state) { write_pdf_of(state, *novel().book); }
BENCHMARK(BM_WritePdf)->Unit(benchmark::kMillisecond);

// The same export with master pages on every page but the first.
static void BM_WritePdfWithMasters(benchmark::State& state) { write_pdf_of(state, *novel_with_masters().book); }
BENCHMARK(BM_WritePdfWithMasters)->Unit(benchmark::kMillisecond);

// ---- keystrokes, at the layout level ----
//
// One typed character until the page that shows it is painted: the edit, the document's own
// relayout of the paragraph, the page map's refresh and the drawing of the caret's page (what the
// editor's paint costs for the text). Then the reflow after it until its repaint: the editor's
// timer refresh (which finds nothing left to do when the paint already refreshed) and the page
// drawn again. 200 keystrokes; p50 and p99 of each, in milliseconds.

namespace {

// How the book is paged: by the widow and orphan map, or by the plain split, which the setting
// chooses, or one table, or one inline image anywhere in the book.
// The last is the widow and orphan map with a following master page whose headers show the section.
enum class Paging { widow_orphan = 0, setting_off = 1, table = 2, image = 3, masters = 4 };

struct TypedBook {
    model::ProjectRecord project;
    QTextDocument document;
    std::unique_ptr<layout::BookLayout> book;
    explicit TypedBook(Paging paging) : project(testing::generate_manuscript({.masters = paging == Paging::masters})) {
        project.settings["widowOrphanControl"] = paging != Paging::setting_off;
        model::populate(document, project);
        QTextCursor cursor(document.findBlockByNumber(2));
        if (paging == Paging::table) {
            QTextTable* table = cursor.insertTable(3, 2);
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 2; ++c) table->cellAt(r, c).firstCursorPosition().insertText(QStringLiteral("cell"));
        } else if (paging == Paging::image) {
            QTextImageFormat image;
            image.setName(QStringLiteral("evrelle-image://00000000-0000-4000-8000-000000000001"));
            image.setWidth(200);
            image.setHeight(120);
            cursor.insertImage(image);
        }
        book = std::make_unique<layout::BookLayout>(document, project);
    }
};

TypedBook& typed_book(Paging paging) {
    static std::map<Paging, std::unique_ptr<TypedBook>> books;
    std::unique_ptr<TypedBook>& book = books[paging];
    if (!book) book = std::make_unique<TypedBook>(paging);
    return *book;
}

void keystrokes(benchmark::State& state, Paging paging, int target_page) {
    TypedBook& typed = typed_book(paging);
    layout::BookLayout& book = *typed.book;
    book.refresh();
    const int page = std::min(target_page, book.pages() - 1);
    // A caret in the middle of the page's text.
    const QPointF body = book.page_to_body(page, QPointF(book.left(page) + 200, 96 + 300));
    QTextCursor cursor(&typed.document);
    cursor.setPosition(book.geometry().hitTest(body, Qt::FuzzyHit));
    QImage image(int(book.width()), int(book.height()), QImage::Format_ARGB32_Premultiplied);
    auto paint = [&](int shown) {
        image.fill(Qt::white);
        QPainter painter(&image);
        book.draw_page(painter, std::clamp(shown, 0, book.pages() - 1), {}, std::nullopt, false);
    };

    std::vector<double> typing, reflow, refresh_only;
    for (auto _ : state) {
        typing.clear(), reflow.clear(), refresh_only.clear();
        for (int i = 0; i < 200; ++i) {
            QElapsedTimer clock;
            clock.start();
            cursor.insertText(QStringLiteral("a"));
            book.refresh();
            refresh_only.push_back(double(clock.nsecsElapsed()) / 1e6);
            const int shown = book.body_to_page(book.geometry().blockBoundingRect(cursor.block()).topLeft()).page;
            paint(shown);
            typing.push_back(double(clock.nsecsElapsed()) / 1e6);
            clock.restart();
            book.refresh();
            paint(shown);
            reflow.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
        // Leaves the book as it was for the next run.
        state.PauseTiming();
        for (int i = 0; i < 200; ++i) cursor.deletePreviousChar();
        book.refresh();
        state.ResumeTiming();
    }
    state.counters["page"] = page;
    state.counters["pages"] = book.pages();
    state.counters["key_p50_ms"] = percentile(typing, 0.5);
    state.counters["key_p99_ms"] = percentile(typing, 0.99);
    state.counters["refresh_p50_ms"] = percentile(refresh_only, 0.5);
    state.counters["reflow_p50_ms"] = percentile(reflow, 0.5);
    state.counters["reflow_p99_ms"] = percentile(reflow, 0.99);
}

}  // namespace

// Arguments: the paging (0 widow and orphan map, 1 setting off, 2 a table, 3 an inline image,
// 4 master pages), the page typed on.
static void BM_Keystroke(benchmark::State& state) {
    keystrokes(state, Paging(state.range(0)), int(state.range(1)));
}
BENCHMARK(BM_Keystroke)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {200, 0}})
    ->ArgNames({"paging", "page"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The whole book laid out again and cut, in each page map.
static void BM_RebuildWholeBook(benchmark::State& state) {
    layout::BookLayout& book = *typed_book(Paging(state.range(0))).book;
    for (auto _ : state) book.rebuild(QStringLiteral("benchmark"));
    state.counters["pages"] = book.pages();
}
BENCHMARK(BM_RebuildWholeBook)->DenseRange(0, 4)->ArgName("paging")->Unit(benchmark::kMillisecond);

// The parts of a refresh after a keystroke at page 1 (most lines re-placed): the map, then its
// coverage check.
static void BM_RefreshParts(benchmark::State& state) {
    TypedBook& typed = typed_book(Paging::widow_orphan);
    layout::BookLayout& book = *typed.book;
    book.refresh();
    QTextCursor cursor(&typed.document);
    cursor.setPosition(typed.document.findBlockByNumber(3).position() + 2);
    double map_ms = 0, cover_ms = 0;
    int runs = 0;
    for (auto _ : state) {
        cursor.insertText(QStringLiteral("a"));
        typed.document.documentLayout()->documentSize();
        QElapsedTimer clock;
        clock.start();
        const layout::ProtectedPages map(typed.document, book.body_height(), book.protected_pages(), cursor.position() - 1);
        map_ms += double(clock.nsecsElapsed()) / 1e6;
        clock.restart();
        benchmark::DoNotOptimize(layout::covers(typed.document, map));
        cover_ms += double(clock.nsecsElapsed()) / 1e6;
        ++runs;
        state.PauseTiming();
        cursor.deletePreviousChar();
        book.refresh();
        state.ResumeTiming();
    }
    state.counters["map_ms"] = map_ms / runs;
    state.counters["coverage_ms"] = cover_ms / runs;
}
BENCHMARK(BM_RefreshParts)->Unit(benchmark::kMillisecond)->Iterations(50);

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
