// The whole window as an author has it open on the generated 120,000-word novel with 40 text
// boxes, 12 pictures and 200 notes (10 of them unplaced editor notes): command rows, notes
// panel, navigation pane and rulers shown. A keystroke at page 200 until the editor has painted,
// by day and at night; an arrow nudge of a text box, an indent-drag step and Insert Row Below,
// each until painted. Each reports wall time, the interface thread's CPU time (which holds on a
// loaded machine where wall time does not) and the window's refresh passes per operation.
#include "common/registry.h"
#include "editor/core/editing_core.h"
#include "editor/core/table_edits.h"
#include "editor/core/text_box_commands.h"
#include "editor/paged_editor.h"
#include "editor/text_box_view.h"
#include "fixtures/manuscript.h"
#include "layout/book_layout.h"
#include "panels/page_rulers.h"
#include "panels/panels_plugins.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/window_view.h"
#include "shown_window.h"
#include "workspace/page_appearance.h"
#include "workspace/workspace_plugins.h"
#include "page_200.h"
#include "timings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <benchmark/benchmark.h>
#include <ctime>

using namespace evrelle;

namespace {

using bench::thread_cpu_ms;

using bench::percentile;
using bench::report;

const model::ProjectRecord& novel() {
    static const model::ProjectRecord project = [] {
        testing::ManuscriptShape shape;
        shape.notes = 200;
        shape.images = 12;
        shape.text_boxes = true;
        return testing::generate_manuscript(shape);
    }();
    return project;
}

// The full window: every plug-in of the writing workspace and the panels.
class Desk {
public:
    explicit Desk(bool night) {
        workspace::install(registry_);
        panels::install(registry_);
        window_ = bench::shown_window(folder_.path(), registry_, {1600, 1000});
        QApplication::processEvents();
        window_->install_project(novel(), std::nullopt);
        editor().core().repaginate();
        window_->view().set_navigation_visible(true);
        window_->view().toggle_notes(true);
        editor().set_ruler_visible(true);
        if (night) dynamic_cast<workspace::PageAppearance*>(window_->appearance())->toggle_night(true);
        QApplication::processEvents();
        editor().setFocus();
        bench::caret_on_page_200(editor());
        window_->refresh_now();
        paint();
    }
    ~Desk() {
        for (shell::DocumentSession* session : window_->sessions()) session->shutdown();
        window_->close();
    }
    shell::MainWindow& window() { return *window_; }
    editor::PagedEditor& editor() { return *window_->editor(); }
    // The rest of the event loop's turn: the window's refresh pass and the paints the editor and
    // its ruler asked for. A view that asked for none is painted all the same, so that every
    // operation ends on painted pages and is never timed without its paint.
    void paint() {
        QWidget* ruler = editor().ruler();
        viewport_paints_.watch(editor().viewport());
        if (ruler) ruler_paints_.watch(ruler);
        QApplication::processEvents();
        if (!viewport_paints_.seen) editor().viewport()->repaint();
        if (ruler && !ruler_paints_.seen) ruler->repaint();
    }

private:
    // Whether a widget painted since `watch`.
    struct PaintWatch : QObject {
        bool seen = false;
        QWidget* watched = nullptr;
        void watch(QWidget* widget) {
            seen = false;
            if (widget == watched) return;
            if (watched) watched->removeEventFilter(this);
            watched = widget;
            widget->installEventFilter(this);
        }
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) seen = true;
            return false;
        }
    };
    PaintWatch viewport_paints_, ruler_paints_;
    Registry registry_;
    QTemporaryDir folder_;
    std::unique_ptr<shell::MainWindow> window_;
};

// Times `count` runs of `step` followed by the paint; reports wall and CPU figures and passes.
template <class Step>
void measure(benchmark::State& state, Desk& desk, Step&& step, int count = 200) {
    std::vector<double> times, cpu;
    const long long passes = desk.window().refresh().passes();
    for (auto _ : state) {
        for (int i = 0; i < count; ++i) {
            QElapsedTimer clock;
            clock.start();
            const double started = thread_cpu_ms();
            step(i);
            desk.paint();
            times.push_back(double(clock.nsecsElapsed()) / 1e6);
            cpu.push_back(thread_cpu_ms() - started);
        }
    }
    report(state, times);
    state.counters["cpu_median_ms"] = percentile(cpu, 0.5);
    state.counters["cpu_p99_ms"] = percentile(cpu, 0.99);
    state.counters["passes_per_op"] = double(desk.window().refresh().passes() - passes) / double(times.size());
    state.counters["pages"] = desk.editor().core().page_layout().pages();
}

void type_at_page_200(benchmark::State& state, bool night) {
    Desk desk(night);
    measure(state, desk, [&](int) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(&desk.editor(), &press);
    });
}

void send(QWidget& widget, QEvent::Type type, const QPointF& at, Qt::MouseButton button) {
    QMouseEvent event(type, at, widget.mapToGlobal(at), button, button == Qt::NoButton ? Qt::NoButton : Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

}  // namespace

static void BM_WindowTypeAtPage200Day(benchmark::State& state) { type_at_page_200(state, false); }
BENCHMARK(BM_WindowTypeAtPage200Day)->Unit(benchmark::kMillisecond)->Iterations(1);

static void BM_WindowTypeAtPage200Night(benchmark::State& state) { type_at_page_200(state, true); }
BENCHMARK(BM_WindowTypeAtPage200Night)->Unit(benchmark::kMillisecond)->Iterations(1);

// One arrow nudge of a selected front box at or after page 200 (one undo step each).
static void BM_WindowArrowNudgeOfABox(benchmark::State& state) {
    Desk desk(false);
    editor::PagedEditor& editor = desk.editor();
    for (const editor::TextBoxFragment& candidate : editor.core().text_boxes().all_text_box_fragments()) {
        if (candidate.record.value("page", 0) < 200 || candidate.record.value("layout", "") != "front" ||
            candidate.record.contains("rotation"))
            continue;
        const int page = candidate.record.value("page", 0);
        bench::scroll_to_page(editor, page);
        editor.text_box_view().select_text_box(candidate);
        break;
    }
    desk.paint();
    measure(state, desk, [&](int i) {
        QKeyEvent press(QEvent::KeyPress, i % 2 ? Qt::Key_Left : Qt::Key_Right, Qt::NoModifier);
        QApplication::sendEvent(&editor, &press);
    });
}
BENCHMARK(BM_WindowArrowNudgeOfABox)->Unit(benchmark::kMillisecond)->Iterations(1);

// One step of dragging the left indent on the ruler.
static void BM_WindowIndentDragStep(benchmark::State& state) {
    Desk desk(false);
    auto* ruler = static_cast<panels::PageRuler*>(desk.editor().ruler());
    const QPointF marker = ruler->markers().at(QStringLiteral("left")).point;
    send(*ruler, QEvent::MouseButtonPress, marker, Qt::LeftButton);
    measure(state, desk, [&](int i) { send(*ruler, QEvent::MouseMove, marker + QPointF(6 * (i % 20 + 1), 0), Qt::LeftButton); });
    send(*ruler, QEvent::MouseButtonRelease, marker, Qt::NoButton);
}
BENCHMARK(BM_WindowIndentDragStep)->Unit(benchmark::kMillisecond)->Iterations(1);

// Insert Row Below in a table at page 200, twenty rows one after another. One row is inserted
// before the timed ones, so that the fixture's own pending work is not timed with the first.
static void BM_WindowInsertRowBelow(benchmark::State& state) {
    Desk desk(false);
    editor::TableEdits& tables = desk.editor().core().table_edits();
    tables.insert(4, 3);
    desk.paint();
    tables.command(QStringLiteral("below"));
    desk.paint();
    measure(state, desk, [&](int) { tables.command(QStringLiteral("below")); }, 20);
}
BENCHMARK(BM_WindowInsertRowBelow)->Unit(benchmark::kMillisecond)->Iterations(1);
