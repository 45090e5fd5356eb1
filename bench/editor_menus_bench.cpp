// Moving a selection and opening the context menu on the generated 120,000-word manuscript at
// page 200: pointer moves while a paragraph is lifted until the next paint, a finished
// one-paragraph move until the next paint, and a right-click until the text menu shows.
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "fixtures/manuscript.h"
#include "layout/book_layout.h"
#include "page_200.h"
#include "timings.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>

using namespace evrelle;

namespace {

const model::ProjectRecord& novel() {
    static const model::ProjectRecord project = testing::generate_manuscript();
    return project;
}

// An editor showing the novel, scrolled to page 200.
std::unique_ptr<editor::PagedEditor> editor_at_page_200() {
    auto editor = std::make_unique<editor::PagedEditor>();
    editor->resize(1100, 900);
    editor->show();
    QApplication::processEvents();
    editor->set_project(novel());
    editor->core().repaginate();
    editor->setFocus();
    bench::scroll_to_page_200(*editor);
    editor->viewport()->repaint();
    return editor;
}

// Selects the whole paragraph under a viewport point (its text, without the paragraph mark).
void select_paragraph_at(editor::PagedEditor& editor, const QPointF& point) {
    QTextCursor cursor(editor.core().document());
    cursor.setPosition(editor.hit(point));
    cursor.movePosition(QTextCursor::StartOfBlock);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    editor.core().set_cursor(cursor);
}

void move_pointer(editor::PagedEditor& editor, const QPointF& point) {
    QMouseEvent event(QEvent::MouseMove, point, editor.viewport()->mapToGlobal(point), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(editor.viewport(), &event);
}

}  // namespace

// 300 pointer moves over the page while a paragraph is lifted, each until the next paint.
static void BM_PointerMoveDuringLiftUntilPaint(benchmark::State& state) {
    auto editor = editor_at_page_200();
    const QPointF origin = editor->page_origin(editor->active_page());
    select_paragraph_at(*editor, QPointF(editor->viewport()->width() / 2.0, 300));
    editor->commands().start_move_selection(QPointF(editor->viewport()->width() / 2.0, 300));
    std::vector<double> times;
    for (auto _ : state) {
        times.clear();
        for (int i = 0; i < 300; ++i) {
            // Back and forth over the page, clear of the edges where it would scroll.
            const QPointF point(origin.x() + 80 + (i * 37) % 500, 100 + (i * 53) % 650);
            QElapsedTimer clock;
            clock.start();
            move_pointer(*editor, point);
            editor->viewport()->repaint();
            times.push_back(clock.nsecsElapsed() / 1e6);
        }
    }
    editor->commands().cancel_move_selection();
    bench::report(state, times);
}
BENCHMARK(BM_PointerMoveDuringLiftUntilPaint)->Unit(benchmark::kMillisecond)->Iterations(1);

// A paragraph lifted and dropped two paragraphs further on, until the next paint; undone between
// rounds (not timed).
static void BM_FinishParagraphMoveUntilPaint(benchmark::State& state) {
    auto editor = editor_at_page_200();
    const QPointF source(editor->viewport()->width() / 2.0, 250);
    std::vector<double> times;
    int moved = 0;
    for (auto _ : state) {
        times.clear();
        for (int i = 0; i < 40; ++i) {
            select_paragraph_at(*editor, source);
            QTextCursor target(editor->core().document());
            target.setPosition(editor->core().cursor().selectionEnd());
            target.movePosition(QTextCursor::NextBlock);
            target.movePosition(QTextCursor::NextBlock);
            editor->commands().start_move_selection(source);
            move_pointer(*editor, editor->cursor_view_rect(target).center());
            QElapsedTimer clock;
            clock.start();
            moved += editor->commands().finish_move_selection();
            editor->viewport()->repaint();
            times.push_back(clock.nsecsElapsed() / 1e6);
            editor->commands().undo();
            editor->core().repaginate();
        }
    }
    state.counters["moved"] = moved;
    bench::report(state, times);
}
BENCHMARK(BM_FinishParagraphMoveUntilPaint)->Unit(benchmark::kMillisecond)->Iterations(1);

namespace {

// Notes when a menu shows and closes it on the next turn of the event loop.
class MenuWatch : public QObject {
public:
    QElapsedTimer clock;
    double shown_ms = -1;
    int entries = 0;
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Show && shown_ms < 0)
            if (auto* menu = qobject_cast<QMenu*>(object)) {
                shown_ms = clock.nsecsElapsed() / 1e6;
                entries = int(menu->actions().size());
                QTimer::singleShot(0, menu, &QMenu::close);
            }
        return false;
    }
};

}  // namespace

// A right-click inside a selection until the text menu shows.
static void BM_OpenTextMenu(benchmark::State& state) {
    auto editor = editor_at_page_200();
    const QPoint point(editor->viewport()->width() / 2, 300);
    select_paragraph_at(*editor, point);
    MenuWatch watch;
    qApp->installEventFilter(&watch);
    std::vector<double> times;
    for (auto _ : state) {
        times.clear();
        for (int i = 0; i < 30; ++i) {
            watch.shown_ms = -1;
            watch.clock.start();
            QContextMenuEvent event(QContextMenuEvent::Mouse, point, editor->viewport()->mapToGlobal(point));
            QApplication::sendEvent(editor->viewport(), &event);
            times.push_back(watch.shown_ms);
        }
    }
    state.counters["entries"] = watch.entries;
    qApp->removeEventFilter(&watch);
    bench::report(state, times);
}
BENCHMARK(BM_OpenTextMenu)->Unit(benchmark::kMillisecond)->Iterations(1);
