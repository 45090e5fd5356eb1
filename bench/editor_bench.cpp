// The paged editor on the generated 120,000-word manuscript, and on the same book with tables:
// installing it until the first paint, and one typed character, or one list level step, deep in
// the book until the next paint.
#include "common/fonts/fonts.h"
#include "common/paths.h"
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "fixtures/manuscript.h"
#include "layout/book_layout.h"
#include "page_200.h"
#include "timings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QScrollBar>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>

using namespace evrelle;

namespace {

using bench::measure;

const model::ProjectRecord& novel() {
    static const model::ProjectRecord project = testing::generate_manuscript();
    return project;
}

// The same novel with a dozen small tables; the document then paginates itself (plain split).
const model::ProjectRecord& novel_with_tables() {
    static const model::ProjectRecord project = testing::generate_manuscript({.tables = true});
    return project;
}

std::unique_ptr<editor::PagedEditor> shown_editor() {
    auto editor = std::make_unique<editor::PagedEditor>();
    editor->resize(1100, 900);
    editor->show();
    QApplication::processEvents();
    return editor;
}

}  // namespace

static void BM_InstallUntilFirstPaint(benchmark::State& state) {
    auto editor = shown_editor();
    for (auto _ : state) {
        editor->set_project(novel());
        editor->viewport()->repaint();
    }
    state.counters["pages"] = editor->core().page_layout().pages();
}
BENCHMARK(BM_InstallUntilFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(3);

// One keystroke at page 200 until the next paint, 200 keystrokes, formatting marks on unless
// asked otherwise; reports median, 99th percentile and worst.
static void type_at_page_200(benchmark::State& state, const model::ProjectRecord& book, bool markers = true) {
    auto editor = shown_editor();
    editor->look().markers = markers;
    editor->set_project(book);
    editor->core().repaginate();
    editor->setFocus();
    const int page = bench::caret_on_page_200(*editor);
    editor->viewport()->repaint();

    measure(state, [&](int) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(editor.get(), &press);
        editor->viewport()->repaint();
    });
    state.counters["page"] = page;
}

static void BM_TypeAtPage200UntilPaint(benchmark::State& state) { type_at_page_200(state, novel()); }
BENCHMARK(BM_TypeAtPage200UntilPaint)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same without formatting marks, to see what drawing them costs.
static void BM_TypeAtPage200WithoutMarksUntilPaint(benchmark::State& state) { type_at_page_200(state, novel(), false); }
BENCHMARK(BM_TypeAtPage200WithoutMarksUntilPaint)->Unit(benchmark::kMillisecond)->Iterations(1);

// Tab and Shift+Tab by turns on the second item of the novel's list nearest page 200, each until
// the next paint, 200 keystrokes; reports median, 99th percentile and worst.
static void BM_TabInAListAtPage200UntilPaint(benchmark::State& state) {
    auto editor = shown_editor();
    editor->set_project(novel());
    editor->core().repaginate();
    editor->setFocus();
    QTextDocument& document = *editor->core().document();
    QTextBlock item;
    int page = -1;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextList* list = block.textList();
        if (!list || list->itemNumber(block) != 1) continue;
        const int at = editor->core().page_layout().body_to_page(document.documentLayout()->blockBoundingRect(block).topLeft()).page;
        if (page < 0 || std::abs(at - 200) < std::abs(page - 200)) item = block, page = at;
    }
    if (!item.isValid()) {
        state.SkipWithError("the novel holds no list");
        return;
    }
    bench::scroll_to_page(*editor, page);
    editor->core().cursor().setPosition(item.position() + 1);
    editor->core().cursor_updated();
    editor->viewport()->repaint();

    measure(state, [&](int i) {
        const bool back = i % 2 == 1;
        QKeyEvent press(QEvent::KeyPress, back ? Qt::Key_Backtab : Qt::Key_Tab,
                        back ? Qt::ShiftModifier : Qt::NoModifier);
        QApplication::sendEvent(editor.get(), &press);
        editor->viewport()->repaint();
    });
    state.counters["page"] = page;
}
BENCHMARK(BM_TabInAListAtPage200UntilPaint)->Unit(benchmark::kMillisecond)->Iterations(1);

static void BM_InstallWithTablesUntilFirstPaint(benchmark::State& state) {
    auto editor = shown_editor();
    for (auto _ : state) {
        editor->set_project(novel_with_tables());
        editor->viewport()->repaint();
    }
    state.counters["pages"] = editor->core().page_layout().pages();
}
BENCHMARK(BM_InstallWithTablesUntilFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_TypeAtPage200WithTablesUntilPaint(benchmark::State& state) { type_at_page_200(state, novel_with_tables()); }
BENCHMARK(BM_TypeAtPage200WithTablesUntilPaint)->Unit(benchmark::kMillisecond)->Iterations(1);

// A pointer move over a page of the book with tables: the editor looks for a column divider under
// the pointer on every move.
static void BM_HoverWithTables(benchmark::State& state) {
    auto editor = shown_editor();
    editor->set_project(novel_with_tables());
    editor->core().repaginate();
    const QPointF point = bench::inside_page(*editor, bench::scroll_to_page_200(*editor));
    for (auto _ : state) benchmark::DoNotOptimize(editor->table_resize_target(point));
}
BENCHMARK(BM_HoverWithTables)->Unit(benchmark::kMicrosecond);
