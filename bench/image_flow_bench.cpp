// Text wrapped around floating pictures on the generated novel with a "square" picture on about
// every tenth page and one "topbottom": laying the whole book out around them, a keystroke on a
// page with a picture until the next paint and the reflow after it, and the refresh during an
// image drag (which reuses nothing).
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "fixtures/manuscript.h"
#include "layout/book_layout.h"
#include "model/mapping/document.h"
#include "model/mapping/document_format.h"
#include "timings.h"
#include "page_200.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>

using namespace evrelle;

namespace {

using bench::percentile;
using bench::report;

const model::ProjectRecord& wrapped_novel() {
    static const model::ProjectRecord project = testing::generate_manuscript({.images = 40, .wrapped_images = true});
    return project;
}

struct Picture {
    int position = -1;
    int page = 0;
};

// The first picture whose page is `page` or later.
Picture picture_at_or_after(const QTextDocument& document, int page) {
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            const int on = format.intProperty(model::slot::IMAGE_FLOAT_PAGE);
            if (format.isImageFormat() && on >= page) return {it.fragment().position(), on};
        }
    return {};
}

}  // namespace

// Opening: the page layout of a freshly filled document, with the whole flow built.
static void BM_WrappedOpen(benchmark::State& state) {
    int pages = 0;
    std::unique_ptr<QTextDocument> document;
    std::unique_ptr<layout::BookLayout> book;
    for (auto _ : state) {
        state.PauseTiming();
        book.reset();
        document = std::make_unique<QTextDocument>();
        model::populate(*document, wrapped_novel());
        state.ResumeTiming();
        book = std::make_unique<layout::BookLayout>(*document, wrapped_novel());
        pages = book->pages();
    }
    state.counters["pages"] = pages;
}
BENCHMARK(BM_WrappedOpen)->Unit(benchmark::kMillisecond)->Iterations(2);

// Full repagination: the document's own layout and the flow, both from scratch.
static void BM_WrappedRepaginate(benchmark::State& state) {
    QTextDocument document;
    model::populate(document, wrapped_novel());
    layout::BookLayout book(document, wrapped_novel());
    for (auto _ : state) book.rebuild(QStringLiteral("benchmark"));
    state.counters["pages"] = book.pages();
    state.counters["objects"] = double(book.wrapped() ? book.wrapped()->objects().size() : 0);
}
BENCHMARK(BM_WrappedRepaginate)->Unit(benchmark::kMillisecond)->Iterations(3);

// The flow alone, every paragraph laid out again.
static void BM_WrappedFlowBuild(benchmark::State& state) {
    QTextDocument document;
    model::populate(document, wrapped_novel());
    layout::BookLayout book(document, wrapped_novel());
    for (auto _ : state) {
        layout::ImageFlow flow(book, book.wrapped()->objects());
        benchmark::DoNotOptimize(flow.pages());
    }
}
BENCHMARK(BM_WrappedFlowBuild)->Unit(benchmark::kMillisecond)->Iterations(3);

// 200 keystrokes on the page of a picture near page 200, each until the next paint, then the
// reflow the editor's timer runs after it.
static void BM_WrappedTypeBesidePicture(benchmark::State& state) {
    editor::PagedEditor editor;
    editor.resize(1100, 900);
    editor.show();
    QApplication::processEvents();
    editor.set_project(wrapped_novel());
    editor.core().repaginate();
    editor.setFocus();
    const int shown = std::clamp(picture_at_or_after(*editor.core().document(), 200).page, 0, editor.core().page_layout().pages() - 1);
    // Beside the picture: it stands 120 px down the page.
    bench::caret_on_page(editor, shown, {400, 180});
    editor.viewport()->repaint();

    std::vector<double> keys, reflows;
    for (auto _ : state) {
        for (int i = 0; i < 200; ++i) {
            QElapsedTimer clock;
            clock.start();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
            QApplication::sendEvent(&editor, &press);
            editor.viewport()->repaint();
            keys.push_back(double(clock.nsecsElapsed()) / 1e6);
            clock.restart();
            editor.core().repaginate();
            reflows.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
    }
    state.counters["page"] = shown;
    report(state, keys);
    state.counters["reflow_p99_ms"] = percentile(reflows, 0.99);
    state.counters["reflow_median_ms"] = percentile(reflows, 0.5);
}
BENCHMARK(BM_WrappedTypeBesidePicture)->Unit(benchmark::kMillisecond)->Iterations(1);

// One frame of an image drag: the picture moves, its geometry is invalidated (a change without a
// recorded extent, so nothing of the previous flow is reused) and the page layout refreshes.
static void BM_WrappedImageDragFrame(benchmark::State& state) {
    QTextDocument document;
    model::populate(document, wrapped_novel());
    layout::BookLayout book(document, wrapped_novel());
    const int position = picture_at_or_after(document, 200).position;
    std::vector<double> times;
    double x = 72;
    for (auto _ : state) {
        QTextCursor cursor(&document);
        cursor.setPosition(position);
        cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
        QTextCharFormat format = cursor.charFormat();
        x = x == 72 ? 90 : 72;
        format.setProperty(model::slot::IMAGE_FLOAT_X, x);
        QElapsedTimer clock;
        clock.start();
        cursor.setCharFormat(format);
        book.clear_key();
        book.changed(position, 0, 0);
        book.refresh();
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    report(state, times);
}
BENCHMARK(BM_WrappedImageDragFrame)->Unit(benchmark::kMillisecond)->Iterations(10);
