// The generated 120,000-word novel with 40 embedded photos: opening, saving and its package size,
// PDF export, history bytes per version, and typing at page 200 beside a picture.
#include "layout/book_layout.h"
#include "layout/pdf_export.h"
#include "model/mapping/document.h"
#include "model/mapping/image_document.h"
#include "model/storage/history_payload.h"
#include "model/storage/package.h"
#include "fixtures/manuscript.h"
#include "timings.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>

using namespace evrelle;

namespace {

using bench::percentile;

const model::ProjectRecord& novel() {
    static const model::ProjectRecord project = testing::generate_manuscript({.images = 40});
    return project;
}

struct OpenBook {
    model::ImageDocument document;
    model::ProjectRecord project = novel();
    std::unique_ptr<layout::BookLayout> book;
    OpenBook() {
        model::populate(document, project);
        book = std::make_unique<layout::BookLayout>(document, project);
    }
};

OpenBook& open_book() {
    static OpenBook book;
    return book;
}

QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

}  // namespace

static void BM_OpenWithImages(benchmark::State& state) {
    novel();  // generating the photos is not part of opening
    std::unique_ptr<model::ImageDocument> document;
    std::unique_ptr<layout::BookLayout> book;
    for (auto _ : state) {
        state.PauseTiming();
        book.reset();
        document = std::make_unique<model::ImageDocument>();
        state.ResumeTiming();
        model::populate(*document, novel());
        book = std::make_unique<layout::BookLayout>(*document, novel());
    }
    state.counters["pages"] = book->pages();
    state.counters["images"] = double(novel().extra.size());
}
BENCHMARK(BM_OpenWithImages)->Unit(benchmark::kMillisecond);

// What a Save costs on the interface thread is the capture; the package is written on the worker.
static void BM_CaptureWithImages(benchmark::State& state) {
    OpenBook& open = open_book();
    for (auto _ : state) benchmark::DoNotOptimize(model::capture(open.document, open.project));
}
BENCHMARK(BM_CaptureWithImages)->Unit(benchmark::kMillisecond);

static void BM_SafeSaveWithImages(benchmark::State& state) {
    const QString path = folder().filePath(QStringLiteral("images.pmq"));
    for (auto _ : state) model::safe_save(path, novel());
    state.counters["package_bytes"] = double(QFileInfo(path).size());
    // After the first version, the pictures are stored already: a further version adds its payload.
    state.counters["history_bytes_per_version"] = double(model::history::pack(novel()).payload.size());
}
BENCHMARK(BM_SafeSaveWithImages)->Unit(benchmark::kMillisecond);

static void BM_WritePdfWithImages(benchmark::State& state) {
    OpenBook& open = open_book();
    const QString path = folder().filePath(QStringLiteral("images.pdf"));
    for (auto _ : state) layout::write_pdf(*open.book, path, QStringLiteral("The Harbour Lamps"));
    state.counters["pages"] = open.book->pages();
    state.counters["bytes"] = double(QFileInfo(path).size());
}
BENCHMARK(BM_WritePdfWithImages)->Unit(benchmark::kMillisecond);

// 200 characters typed at page 200 in the paragraph before a picture: each until its page is drawn.
static void BM_KeystrokeBesideImage(benchmark::State& state) {
    OpenBook& open = open_book();
    layout::BookLayout& book = *open.book;
    book.refresh();
    // The first picture paragraph at or after page 200, and the paragraph before it.
    QTextBlock target;
    for (QTextBlock block = open.document.begin(); block.isValid(); block = block.next()) {
        if (block.text() != QString(QChar::ObjectReplacementCharacter)) continue;
        if (book.body_to_page(book.geometry().blockBoundingRect(block).topLeft()).page < 200) continue;
        target = block.previous();
        break;
    }
    if (!target.isValid()) target = open.document.lastBlock();
    QTextCursor cursor(target);
    cursor.movePosition(QTextCursor::EndOfBlock);
    QImage image(int(book.width()), int(book.height()), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> typing;
    int page = 0;
    for (auto _ : state) {
        typing.clear();
        for (int i = 0; i < 200; ++i) {
            QElapsedTimer clock;
            clock.start();
            cursor.insertText(QStringLiteral("a"));
            book.refresh();
            page = std::clamp(book.body_to_page(book.geometry().blockBoundingRect(cursor.block()).topLeft()).page, 0,
                              book.pages() - 1);
            image.fill(Qt::white);
            QPainter painter(&image);
            book.draw_page(painter, page, {}, std::nullopt, false);
            painter.end();
            typing.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
        state.PauseTiming();
        for (int i = 0; i < 200; ++i) cursor.deletePreviousChar();
        book.refresh();
        state.ResumeTiming();
    }
    state.counters["page"] = page;
    state.counters["key_p50_ms"] = percentile(typing, 0.5);
    state.counters["key_p99_ms"] = percentile(typing, 0.99);
}
BENCHMARK(BM_KeystrokeBesideImage)->Unit(benchmark::kMillisecond)->Iterations(1);
