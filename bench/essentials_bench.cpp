// The essential formatting controls on the generated 120,000-word manuscript in a real window with
// the workspace installed: one typed character at page 200 until the next paint with the window's
// refresh of the controls connected, the refresh itself after a caret move and after Select All,
// and the Paragraph style menu rebuilt over 50 custom and 50 personal styles.
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "fixtures/manuscript.h"
#include "layout/book_layout.h"
#include "model/storage/style_library.h"
#include "shell/main_window.h"
#include "shell/style_library_access.h"
#include "shown_window.h"
#include "workspace/essential_formatting.h"
#include "workspace/workspace_plugins.h"
#include "page_200.h"
#include "timings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextCursor>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>

using namespace evrelle;

namespace {

using bench::measure;
using bench::report;

struct Window {
    QTemporaryDir folder;
    Registry registry;
    std::unique_ptr<shell::MainWindow> window;

    explicit Window(const model::ProjectRecord& project, bool controls = true) {
        if (controls) workspace::install(registry);
        window = bench::shown_window(folder.path(), registry, {1250, 880});
        QApplication::processEvents();
        window->install_project(project, std::nullopt);
        QApplication::processEvents();
    }
    ~Window() {
        for (shell::DocumentSession* session : window->sessions()) session->shutdown();
    }
    editor::PagedEditor& editor() { return *window->editor(); }
    // The caret in the middle of page 200, shown.
    void to_page_200() {
        editor::PagedEditor& paged = editor();
        paged.core().repaginate();
        paged.setFocus();
        const int page = bench::scroll_to_page_200(paged);
        QTextCursor cursor(paged.core().document());
        cursor.setPosition(paged.hit(bench::inside_page(paged, page)));
        paged.core().set_cursor(cursor);
        paged.viewport()->repaint();
    }
};

const model::ProjectRecord& novel() {
    static const model::ProjectRecord project = testing::generate_manuscript();
    return project;
}

}  // namespace

static void type_at_page_200(benchmark::State& state, bool controls) {
    Window bench(novel(), controls);
    bench.to_page_200();
    measure(state, [&](int) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(&bench.editor(), &press);
        bench.editor().viewport()->repaint();
    });
}

static void BM_TypeAtPage200WithControlsRefreshUntilPaint(benchmark::State& state) { type_at_page_200(state, true); }
BENCHMARK(BM_TypeAtPage200WithControlsRefreshUntilPaint)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same window without the formatting controls, to see what their refresh adds.
static void BM_TypeAtPage200WithoutControlsUntilPaint(benchmark::State& state) { type_at_page_200(state, false); }
BENCHMARK(BM_TypeAtPage200WithoutControlsUntilPaint)->Unit(benchmark::kMillisecond)->Iterations(1);

// One caret step to the right and the refresh it asks for (the state is read afresh each time).
static void BM_SyncAfterCaretMove(benchmark::State& state) {
    Window bench(novel());
    bench.to_page_200();
    std::vector<double> times;
    for (auto _ : state) {
        QTextCursor cursor = bench.editor().core().cursor();
        cursor.movePosition(QTextCursor::NextCharacter);
        bench.editor().core().set_cursor(cursor);
        QElapsedTimer clock;
        clock.start();
        workspace::sync(*bench.window);
        times.push_back(clock.nsecsElapsed() / 1e6);
    }
    report(state, times);
}
BENCHMARK(BM_SyncAfterCaretMove)->Unit(benchmark::kMillisecond)->Iterations(100);

// Select All and the refresh it asks for, which reads the state of the whole book once.
static void BM_SelectAllWithSync(benchmark::State& state) {
    Window bench(novel());
    std::vector<double> times;
    for (auto _ : state) {
        bench.editor().core().set_cursor(QTextCursor(bench.editor().core().document()));
        QElapsedTimer clock;
        clock.start();
        bench.editor().commands().select_all();
        workspace::sync(*bench.window);
        times.push_back(clock.nsecsElapsed() / 1e6);
    }
    report(state, times);
}
BENCHMARK(BM_SelectAllWithSync)->Unit(benchmark::kMillisecond)->Iterations(10);

static void BM_StylesMenuRebuildWith50CustomAnd50PersonalStyles(benchmark::State& state) {
    model::ProjectRecord project = novel();
    for (int i = 0; i < 50; ++i) {
        const std::string id = "custom-doc-" + std::to_string(i);
        const std::string name = "Document Style " + std::to_string(i);
        project.settings["styles"][id] = Json{{"displayName", name}, {"paragraph", Json{{"style", name}, {"styleId", id}}}};
    }
    Window bench(project);
    OrderedJson personal = OrderedJson::object();
    for (int i = 0; i < 50; ++i) {
        const std::string id = "custom-lib-" + std::to_string(i);
        const std::string name = "Personal Style " + std::to_string(i);
        personal[id] = OrderedJson{{"id", id}, {"displayName", name}, {"paragraph", OrderedJson{{"style", name}, {"styleId", id}}}};
    }
    shell::library(*bench.window).write(personal);
    std::vector<double> times;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        workspace::_rebuild_styles_menu(*bench.window);
        times.push_back(clock.nsecsElapsed() / 1e6);
    }
    report(state, times);
    state.counters["entries"] = double(workspace::essentials(*bench.window)->styles_menu->actions().size());
}
BENCHMARK(BM_StylesMenuRebuildWith50CustomAnd50PersonalStyles)->Unit(benchmark::kMillisecond)->Iterations(50);
