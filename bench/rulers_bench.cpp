// The rulers and table commands on the generated novel with its tables: one indent-drag step at
// page 200 until the next paint, one margin-drag step (every line changes width) and its release,
// a caret move with the whole book selected and the rulers shown, and Insert Table and Insert Row
// Below at page 200 until the next paint.
#include "common/registry.h"
#include "editor/core/editing_core.h"
#include "editor/core/table_edits.h"
#include "editor/paged_editor.h"
#include "fixtures/manuscript.h"
#include "layout/book_layout.h"
#include "panels/page_rulers.h"
#include "panels/panels_plugins.h"
#include "timings.h"
#include "page_200.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>

using namespace evrelle;

namespace {

using bench::percentile;
using bench::report;

// Generated on the first call and then shared by reference, so each view shows the same book and
// the cost of making it falls in a view's constructor, outside the timed loops.
const model::ProjectRecord& novel() {
    static const model::ProjectRecord project = testing::generate_manuscript({.tables = true});
    return project;
}

// sendEvent delivers the event at once, so the widget's handler has finished when the call returns
// and a clock around it measures that handler. A move names no button of its own, as Qt expects,
// and says through `buttons` that the left one is held; a release passes NoButton there, because
// nothing is held any more.
void send(QWidget& widget, QEvent::Type type, const QPointF& point, Qt::MouseButtons buttons) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, point, widget.mapToGlobal(point), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

// An editor with the panels' rulers showing the novel, the caret in the text of page 200.
struct RulerView {
    // Declared before the editor, which is built from it: members are destroyed in reverse order,
    // so the registry outlives the editor.
    Registry registry;
    std::unique_ptr<editor::PagedEditor> editor;
    panels::PageRuler* ruler = nullptr;

    RulerView() {
        // The registry is filled before the editor is built from it. The static_cast below is
        // unchecked and relies on the editor's ruler being the panels' PageRuler.
        panels::install(registry);
        editor = std::make_unique<editor::PagedEditor>(nullptr, registry);
        ruler = static_cast<panels::PageRuler*>(editor->ruler());
        editor->resize(1100, 900);
        editor->show();
        QApplication::processEvents();
        editor->set_project(novel());
        editor->core().repaginate();
        go_to_page(200);
    }
    void go_to_page(int page) {
        bench::caret_on_page(*editor, page, {300, 500});
        paint();
    }
    // repaint() paints before it returns, where update() would only queue a paint, so the whole
    // cost falls inside the caller's clock.
    void paint() {
        editor->viewport()->repaint();
        ruler->repaint();
        editor->vertical_ruler()->repaint();
    }
};

}  // namespace

// The view, the press and the release lie outside the loop: a sample is one move of a drag already
// under way, followed by its paint.
static void BM_IndentDragStepAtPage200UntilPaint(benchmark::State& state) {
    RulerView view;
    const QPointF marker = view.ruler->markers().at(QStringLiteral("left")).point;
    const double before = view.editor->core().cursor().block().blockFormat().leftMargin();
    send(*view.ruler, QEvent::MouseButtonPress, marker, Qt::LeftButton);
    std::vector<double> times, moves;
    for (auto _ : state) {
        times.clear();
        for (int i = 1; i <= 200; ++i) {
            QElapsedTimer clock;
            clock.start();
            // Offsets count from the marker's first position and do not add up: i = 1 gives 12 px,
            // i = 19 gives 120 px and i = 20 drops to 6 px. Two moves in a row therefore never ask
            // for the same indent.
            send(*view.ruler, QEvent::MouseMove, marker + QPointF(6 * (i % 20 + 1), 0), Qt::LeftButton);
            // The clock runs on after this reading, so `times` holds the move and the paint
            // together, while `moves` holds the move alone.
            moves.push_back(double(clock.nsecsElapsed()) / 1e6);
            view.paint();
            times.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
    }
    // Where the time goes: the format change alone, without the paint.
    state.counters["move_median_ms"] = percentile(moves, 0.5);
    QElapsedTimer clock;
    clock.start();
    send(*view.ruler, QEvent::MouseButtonRelease, marker, Qt::NoButton);
    state.counters["release_ms"] = double(clock.nsecsElapsed()) / 1e6;
    state.counters["moved_px"] = view.editor->core().cursor().block().blockFormat().leftMargin() - before;
    state.counters["pages"] = view.editor->core().page_layout().pages();
    report(state, times);
}
BENCHMARK(BM_IndentDragStepAtPage200UntilPaint)->Unit(benchmark::kMillisecond)->Iterations(1);

static void BM_MarginDragStepAndRelease(benchmark::State& state) {
    RulerView view;
    const QPointF handle = view.ruler->margin_markers().at(QStringLiteral("page_left")).first;
    send(*view.ruler, QEvent::MouseButtonPress, handle, Qt::LeftButton);
    std::vector<double> times;
    for (auto _ : state) {
        times.clear();
        // The eight offsets are 12, 18, 24, 6, 12, 18, 24 and 6 px, so no step repeats the width
        // of the one before.
        for (int i = 1; i <= 8; ++i) {
            QElapsedTimer clock;
            clock.start();
            // Each step is one sixteenth of an inch (6 px at 100 %), so each one changes the text width.
            send(*view.ruler, QEvent::MouseMove, handle + QPointF(6 * (i % 4 + 1), 0), Qt::LeftButton);
            view.paint();
            times.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
    }
    QElapsedTimer clock;
    clock.start();
    send(*view.ruler, QEvent::MouseButtonRelease, handle, Qt::NoButton);
    // Painted before the clock is read: release_ms includes the paint here, unlike in the indent
    // benchmark, which reads its clock straight after the release.
    view.paint();
    state.counters["release_ms"] = double(clock.nsecsElapsed()) / 1e6;
    report(state, times);
}
BENCHMARK(BM_MarginDragStepAndRelease)->Unit(benchmark::kMillisecond)->Iterations(1);

static void BM_CaretMoveWithWholeBookSelectedAndRulers(benchmark::State& state) {
    RulerView view;
    view.editor->commands().select_all();
    view.paint();
    std::vector<double> times, rulers;
    for (auto _ : state) {
        times.clear();
        for (int i = 0; i < 100; ++i) {
            QElapsedTimer clock;
            clock.start();
            // Shift keeps the selection while the caret moves. Left on even i and Right on odd i
            // take each other back, so the caret does not drift through the book over the 100
            // presses.
            QKeyEvent press(QEvent::KeyPress, i % 2 ? Qt::Key_Right : Qt::Key_Left, Qt::ShiftModifier);
            QApplication::sendEvent(view.editor.get(), &press);
            view.paint();
            times.push_back(double(clock.nsecsElapsed()) / 1e6);
            // paint() has already painted this ruler once within the sample above; the second
            // repaint is there only to time it by itself.
            clock.restart();
            view.ruler->repaint();
            rulers.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
    }
    // The horizontal ruler's own share: it measures every selected paragraph.
    state.counters["ruler_paint_median_ms"] = percentile(rulers, 0.5);
    report(state, times);
}
BENCHMARK(BM_CaretMoveWithWholeBookSelectedAndRulers)->Unit(benchmark::kMillisecond)->Iterations(1);

static void BM_InsertTableAndRowAtPage200UntilPaint(benchmark::State& state) {
    RulerView view;
    editor::TableEdits& tables = view.editor->core().table_edits();
    std::vector<double> inserts, rows, edits;
    for (auto _ : state) {
        for (int i = 0; i < 10; ++i) {
            QElapsedTimer clock;
            clock.start();
            tables.insert(4, 3);
            // `edits` takes the insert and the row command alike, 20 samples against 10 each in
            // `inserts` and `rows`, so its median is over both commands.
            edits.push_back(double(clock.nsecsElapsed()) / 1e6);
            view.paint();
            inserts.push_back(double(clock.nsecsElapsed()) / 1e6);
            clock.restart();
            tables.command(QStringLiteral("below"));
            edits.push_back(double(clock.nsecsElapsed()) / 1e6);
            view.paint();
            rows.push_back(double(clock.nsecsElapsed()) / 1e6);
            // One undo for the row and one for the table, then a fresh pagination and the caret
            // back on page 200, so that each round starts from the same book. None of it is timed,
            // as both samples are already stored.
            view.editor->commands().undo();
            view.editor->commands().undo();
            view.editor->core().repaginate();
            view.go_to_page(200);
        }
    }
    state.counters["insert_median_ms"] = percentile(inserts, 0.5);
    // Dereferencing max_element needs at least one sample; the single iteration with its ten
    // rounds provides them.
    state.counters["insert_worst_ms"] = *std::max_element(inserts.begin(), inserts.end());
    state.counters["row_median_ms"] = percentile(rows, 0.5);
    state.counters["row_worst_ms"] = *std::max_element(rows.begin(), rows.end());
    // The command with its repagination, without the paint.
    state.counters["edit_median_ms"] = percentile(edits, 0.5);
}
BENCHMARK(BM_InsertTableAndRowAtPage200UntilPaint)->Unit(benchmark::kMillisecond)->Iterations(1);
