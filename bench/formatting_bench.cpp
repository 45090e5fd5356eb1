// Direct formatting on the generated 120,000-word manuscript: the format state at a caret and over
// the whole book (read once per distinct format, not per fragment), 14 points over Select All with
// the repagination that follows, and the formatting marks of one page.
#include "editor/core/editing_core.h"
#include "editor/core/formatting_commands.h"
#include "editor/core/formatting_marks.h"
#include "fixtures/manuscript.h"
#include "layout/book_layout.h"

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <benchmark/benchmark.h>

using namespace evrelle;

namespace {

const model::ProjectRecord& novel() {
    static const model::ProjectRecord project = testing::generate_manuscript();
    return project;
}

// A core holding the novel with the caret on page 200.
std::unique_ptr<editor::EditingCore> core_at_page_200() {
    auto core = std::make_unique<editor::EditingCore>();
    core->set_project(novel());
    core->repaginate();
    const int page = std::min(200, core->page_layout().pages() - 1);
    const QPointF body = core->page_layout().page_to_body(page, QPointF(300, 400));
    core->cursor().setPosition(std::max(0, core->page_layout().geometry().hitTest(body, Qt::FuzzyHit)));
    return core;
}

}  // namespace

// The uncached reading, as after every edit or caret move.
static void BM_StateAtCaret(benchmark::State& state) {
    auto core = core_at_page_200();
    for (auto _ : state)
        benchmark::DoNotOptimize(editor::FormattingCommands::selection_state(*core->document(), core->cursor(), false));
}
BENCHMARK(BM_StateAtCaret)->Unit(benchmark::kMicrosecond);

static void BM_StateOverSelectAll(benchmark::State& state) {
    auto core = core_at_page_200();
    core->cursor().select(QTextCursor::Document);
    for (auto _ : state)
        benchmark::DoNotOptimize(editor::FormattingCommands::selection_state(*core->document(), core->cursor(), false));
}
BENCHMARK(BM_StateOverSelectAll)->Unit(benchmark::kMillisecond)->Iterations(5);

// The cached reading a tool-bar synchronisation makes when nothing changed.
static void BM_StateCached(benchmark::State& state) {
    auto core = core_at_page_200();
    core->cursor().select(QTextCursor::Document);
    core->formatting().state();
    for (auto _ : state) benchmark::DoNotOptimize(core->formatting().state());
}
BENCHMARK(BM_StateCached)->Unit(benchmark::kMicrosecond);

// 14 points over the whole book until the pages are up to date; the undo is not timed.
static void BM_Size14OverSelectAllAndRepaginate(benchmark::State& state) {
    auto core = core_at_page_200();
    const int pages_before = core->page_layout().pages();
    int pages_after = 0;
    for (auto _ : state) {
        core->cursor().select(QTextCursor::Document);
        QElapsedTimer clock;
        clock.start();
        core->formatting().format_text(QStringLiteral("size"), 14);
        core->repaginate();
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        pages_after = core->page_layout().pages();
        core->undo();
        core->repaginate();
    }
    state.counters["pages_before"] = pages_before;
    state.counters["pages_after"] = pages_after;
}
BENCHMARK(BM_Size14OverSelectAllAndRepaginate)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// The marks of page 200, as each paint of that page lists them.
static void BM_MarksOfPage200(benchmark::State& state) {
    auto core = core_at_page_200();
    const int page = std::min(200, core->page_layout().pages() - 1);
    size_t marks = 0;
    for (auto _ : state) {
        const auto items = editor::formatting_marks::items(core->page_layout(), page);
        marks = items.size();
        benchmark::DoNotOptimize(items.data());
    }
    state.counters["marks"] = double(marks);
}
BENCHMARK(BM_MarksOfPage200)->Unit(benchmark::kMicrosecond);

// Listing and painting the marks of page 200 onto a page-sized picture, as the editor's paint does.
static void BM_DrawMarksOfPage200(benchmark::State& state) {
    auto core = core_at_page_200();
    const int page = std::min(200, core->page_layout().pages() - 1);
    QImage sheet(QSize(int(core->page_layout().width()), int(core->page_layout().height())), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&sheet);
    for (auto _ : state) editor::formatting_marks::draw(core->page_layout(), painter, page, QColor(120, 119, 118));
}
BENCHMARK(BM_DrawMarksOfPage200)->Unit(benchmark::kMicrosecond);
