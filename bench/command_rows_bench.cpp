// The command rows on the generated 120,000-word manuscript with pictures, caret on page 200: a
// caret move until the rows are synced, Select All likewise, selecting a picture and back, the
// write and styles rows by turns, and one keystroke until the next paint with the rows installed.
#include "common/registry.h"
#include "editor/core/editing_core.h"
#include "editor/core/image_commands.h"
#include "editor/paged_editor.h"
#include "fixtures/manuscript.h"
#include "layout/book_layout.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shown_window.h"
#include "workspace/command_rows.h"
#include "workspace/workspace_plugins.h"
#include "timings.h"
#include "page_200.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <functional>

using namespace evrelle;

namespace {

using bench::measure;

// Generated on the first call and then shared by every desk, so the benchmarks work on the same
// book and its 12 pictures.
const model::ProjectRecord& novel() {
    static const model::ProjectRecord project = testing::generate_manuscript({.images = 12});
    return project;
}

class Desk {
public:
    // The rows go into the registry before the window is made from it. The book is paginated
    // before the caret is placed, since that placement goes by page, and the caret position is
    // kept so that the steps can return to it.
    explicit Desk(bool rows = true) {
        if (rows) workspace::install(registry_);
        window_ = bench::shown_window(folder_.filePath("data"), registry_, {1400, 1000});
        QApplication::processEvents();
        window_->install_project(novel(), std::nullopt);
        editor().core().repaginate();
        page_ = bench::caret_on_page_200(editor());
        caret_ = editor().core().cursor().position();
        editor().setFocus();
        QApplication::processEvents();
    }
    ~Desk() {
        // The sessions are shut down while the window that lists them still exists, and only then
        // is it closed.
        for (shell::DocumentSession* session : window_->sessions()) session->shutdown();
        window_->close();
    }
    editor::PagedEditor& editor() { return *window_->editor(); }
    // The result is dereferenced unchecked, so call this only on a desk built with rows. The
    // typing benchmark, which also runs without them, does not use it.
    workspace::CommandRows& rows() { return *workspace::command_rows(*window_); }
    int page() const { return page_; }
    int caret() const { return caret_; }

private:
    // Members are destroyed in reverse order: the window first, then the registry it was given,
    // then the temporary folder that holds its data path. Keep this order.
    QTemporaryDir folder_;
    Registry registry_;
    std::unique_ptr<shell::MainWindow> window_;
    int page_ = 0;
    int caret_ = 0;
};

}  // namespace

static void BM_RowsCaretMoveAtPage200(benchmark::State& state) {
    Desk desk;
    measure(state, [&](int i) {
        // Even steps go to the kept position plus 7 and odd steps go back to it, so consecutive
        // steps always move the caret and the rows have a change to follow.
        desk.editor().core().cursor().setPosition(desk.caret() + (i % 2 ? 0 : 7));
        // Moving a text cursor does not announce itself, so this call has to follow the move.
        desk.editor().core().cursor_updated();
    });
    state.counters["page"] = desk.page();
}
BENCHMARK(BM_RowsCaretMoveAtPage200)->Unit(benchmark::kMillisecond)->Iterations(1);

static void BM_RowsSelectAllAndBack(benchmark::State& state) {
    Desk desk;
    measure(state, [&](int i) {
        if (i % 2 == 0) {
            desk.editor().commands().select_all();
        } else {
            // Setting the position without keeping the anchor also drops the selection of the
            // whole book, which makes the next even step a real change again.
            desk.editor().core().cursor().setPosition(desk.caret());
            desk.editor().core().cursor_updated();
        }
    });
}
BENCHMARK(BM_RowsSelectAllAndBack)->Unit(benchmark::kMillisecond)->Iterations(1);

static void BM_RowsSelectImageAndBack(benchmark::State& state) {
    Desk desk;
    editor::ImageCommands& images = desk.editor().core().images();
    const std::vector<editor::ImageFragment> all = images.all_image_fragments();
    // Without this return, the step below would index into an empty vector.
    if (all.empty()) {
        state.SkipWithError("the book has no pictures");
        return;
    }
    measure(state, [&](int i) {
        // Even steps take the picture in the middle of the list, index 6 of 12. Odd steps pass a
        // default fragment, which stands for no picture.
        images.select_image(i % 2 == 0 ? all[all.size() / 2] : editor::ImageFragment{});
        desk.editor().core().cursor_updated(false);
    });
    state.counters["pictures"] = double(all.size());
}
BENCHMARK(BM_RowsSelectImageAndBack)->Unit(benchmark::kMillisecond)->Iterations(1);

static void BM_RowsWriteAndStylesByTurns(benchmark::State& state) {
    Desk desk;
    measure(state, [&](int i) {
        (i % 2 == 0 ? desk.rows().styles_mode_button : desk.rows().write_mode_button)->click();
        // Work that the click has queued is run inside the step, so it counts towards the measured
        // time.
        QApplication::processEvents();
    });
}
BENCHMARK(BM_RowsWriteAndStylesByTurns)->Unit(benchmark::kMillisecond)->Iterations(1);

static void BM_RowsTypeAtPage200UntilPaint(benchmark::State& state) {
    // The argument comes from Arg below: 1 builds the desk with the rows, 0 without them.
    Desk desk(state.range(0) != 0);
    measure(state, [&](int) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        // sendEvent delivers the key before it returns, and repaint() paints at once instead of
        // scheduling it. Both costs therefore fall within the step.
        QApplication::sendEvent(&desk.editor(), &press);
        desk.editor().viewport()->repaint();
    });
}
// 1: with the rows installed; 0: the same window without them, for comparison.
BENCHMARK(BM_RowsTypeAtPage200UntilPaint)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);
