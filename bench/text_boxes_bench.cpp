// The generated novel with a text box about every ten pages: a keystroke at page 200 with boxes in
// view until the next paint, typing in an open box, one border-drag motion, one handle-drag motion
// and one arrow nudge of a front box, and PDF export.
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "editor/text_box_edit.h"
#include "fixtures/manuscript.h"
#include "layout/book_layout.h"
#include "layout/pdf_export.h"
#include "model/mapping/document.h"
#include "model/mapping/safe_document.h"
#include "timings.h"
#include "editor/core/text_box_commands.h"
#include "editor/text_box_view.h"
#include "page_200.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextDocument>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>

using namespace evrelle;

namespace {

using bench::measure;

// Generated on the first call and kept until the program ends, so the benchmarks here share one
// manuscript and its making falls in their set-up, outside the timed runs.
const model::ProjectRecord& novel() {
    static const model::ProjectRecord project = testing::generate_manuscript({.text_boxes = true});
    return project;
}

// An editor showing the novel, scrolled to the first front box at or after page 200, which is
// selected; the caret is in the text of that page.
struct BoxView {
    std::unique_ptr<editor::PagedEditor> editor = std::make_unique<editor::PagedEditor>();
    // A copy taken while the view is built. If no box qualifies it stays as constructed and `page`
    // stays 0, which the "page" counter of the typing benchmark then shows.
    editor::TextBoxFragment box;
    int page = 0;

    // Finds the box but does not select it: the benchmarks that act on a box call select_text_box
    // themselves, while the typing one leaves the caret in the page's text.
    BoxView() {
        editor->resize(1100, 900);
        editor->show();
        QApplication::processEvents();
        editor->set_project(novel());
        editor->core().repaginate();
        for (const editor::TextBoxFragment& candidate : editor->core().text_boxes().all_text_box_fragments()) {
            const int on = candidate.record.value("page", 0);
            // A record without "page" reads as 0 and is passed over, as is one without "layout".
            // The mere presence of "rotation" rules a box out, whatever its value. A front box on
            // page 199 is skipped; one on page 203 with no rotation is taken and ends the search.
            if (on < 200 || candidate.record.value("layout", "") != "front" || candidate.record.contains("rotation"))
                continue;
            box = candidate;
            page = on;
            break;
        }
        editor->setFocus();
        bench::caret_on_page(*editor, page, {300, 700});
        // Painted once here, so that the first measured run does not also pay for the set-up's
        // painting.
        editor->viewport()->repaint();
    }
};

}  // namespace

static void BM_TypeAtPage200WithBoxesUntilPaint(benchmark::State& state) {
    BoxView view;
    // sendEvent and repaint both work synchronously, so a sample holds the key's handling and the
    // paint without any wait for the event loop. The 200 runs type into the same text, which grows
    // by a letter each time.
    measure(state, [&](int) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(view.editor.get(), &press);
        view.editor->viewport()->repaint();
    });
    state.counters["page"] = view.page;
    state.counters["boxes"] = double(view.editor->core().text_boxes().all_text_box_fragments().size());
}
BENCHMARK(BM_TypeAtPage200WithBoxesUntilPaint)->Unit(benchmark::kMillisecond)->Iterations(1);

static void BM_TypeInOpenBoxUntilPaint(benchmark::State& state) {
    BoxView view;
    view.editor->text_box_view().select_text_box(view.box);
    view.editor->text_box_view().start_text_box_edit();
    // Fetched only once editing has started. The keys go straight to this widget, so the result
    // does not depend on which widget has the focus.
    QWidget* box = view.editor->text_box_view().text_box_editor();
    measure(state, [&](int) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(box, &press);
        view.editor->viewport()->repaint();
    });
    // Ends the edit after the last sample, so its cost is in none of the times.
    view.editor->text_box_view().finish_text_box_edit();
}
BENCHMARK(BM_TypeInOpenBoxUntilPaint)->Unit(benchmark::kMillisecond)->Iterations(1);

static void BM_BorderDragMotionUntilPaint(benchmark::State& state) {
    BoxView view;
    view.editor->text_box_view().select_text_box(view.box);
    const QRectF rect = view.editor->text_box_view().text_box_rect(view.box.record);
    // The middle of the left edge: a box from (100, 200) that is 80 high is grabbed at (100, 240).
    const QPointF grab(rect.left(), rect.center().y());
    view.editor->text_box_view().begin_text_box_move(grab);
    measure(state, [&](int i) {
        // Offsets count from the fixed grab point, so the box never strays more than 39 across and
        // 24 down. Run 39 gives (39, 14) and run 40 gives (0, 15); the pairs repeat only after 200
        // runs, so each motion differs from the others.
        view.editor->text_box_view().update_text_box_move(grab + QPointF(i % 40, i % 25));
        view.editor->viewport()->repaint();
    });
    view.editor->text_box_view().finish_text_box_move();
}
BENCHMARK(BM_BorderDragMotionUntilPaint)->Unit(benchmark::kMillisecond)->Iterations(1);

// One motion of a resize handle of a selected front box at page 200, until painted.
static void BM_HandleDragMotionUntilPaint(benchmark::State& state) {
    BoxView view;
    view.editor->text_box_view().select_text_box(view.box);
    QPointF grab;
    // The handles are asked for after the box is selected; without a match `grab` would stay at
    // (0, 0).
    for (const auto& [name, square] : view.editor->text_box_view().box_handles())
        if (name == QLatin1String("se")) grab = square.center();
    QWidget* viewport = view.editor->viewport();
    const auto send = [viewport](QEvent::Type type, const QPointF& point) {
        // In Qt a move names no button as its cause; the held left button is passed separately,
        // which makes the motion a drag. Unlike the border drag, this one goes through the
        // viewport's own mouse handling.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, point, viewport->mapToGlobal(point), button, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    };
    send(QEvent::MouseButtonPress, grab);
    measure(state, [&](int i) {
        send(QEvent::MouseMove, grab + QPointF(i % 40, i % 25));
        viewport->repaint();
    });
    send(QEvent::MouseButtonRelease, grab);
}
BENCHMARK(BM_HandleDragMotionUntilPaint)->Unit(benchmark::kMillisecond)->Iterations(1);

// One arrow nudge of a selected front box at page 200 (one undo step each), until painted.
static void BM_ArrowNudgeUntilPaint(benchmark::State& state) {
    BoxView view;
    view.editor->text_box_view().select_text_box(view.box);
    // Right on even runs and left on odd ones, so the box swings about its place instead of
    // walking across the page in 200 nudges.
    measure(state, [&](int i) {
        QKeyEvent press(QEvent::KeyPress, i % 2 ? Qt::Key_Left : Qt::Key_Right, Qt::NoModifier);
        QApplication::sendEvent(view.editor.get(), &press);
        view.editor->viewport()->repaint();
    });
}
BENCHMARK(BM_ArrowNudgeUntilPaint)->Unit(benchmark::kMillisecond)->Iterations(1);

static void BM_WritePdfWithBoxes(benchmark::State& state) {
    model::SafeDocument document;
    // A copy, as the shared novel is const. It and the document are declared before the layout
    // built on them, and so outlive it.
    model::ProjectRecord project = novel();
    model::populate(document, project);
    layout::BookLayout book(document, project);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("boxes.pdf"));
    // Only the writing is timed, not populating or laying out. Both iterations write to the same
    // path, so "bytes" is the size of the last file, read before the temporary folder is removed.
    for (auto _ : state) layout::write_pdf(book, path, QStringLiteral("The Harbour Lamps"));
    state.counters["pages"] = book.pages();
    state.counters["bytes"] = double(QFileInfo(path).size());
}
BENCHMARK(BM_WritePdfWithBoxes)->Unit(benchmark::kMillisecond)->Iterations(2);
