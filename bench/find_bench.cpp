// Find and Replace, the navigation pane and focus mode on the generated 120,000-word manuscript:
// Replace All of "harbour" and of whole-word "the" until the next paint and their undo, Find Next
// from page 1 to "Chapter 40", the outline rebuilt and the current heading synchronised, a
// keystroke at page 200 with the pane shown, and focus mode entered and left.
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "fixtures/manuscript.h"
#include "layout/book_layout.h"
#include "panels/focus_mode.h"
#include "panels/navigation_pane.h"
#include "panels/panels_plugins.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shown_window.h"
#include "workspace/find_replace.h"
#include "workspace/workspace_plugins.h"
#include "page_200.h"
#include "timings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

using namespace evrelle;

namespace {

using bench::elapsed_ms;

using bench::median;

// Generated at the first call and then shared, so that later windows do not pay for it again.
const model::ProjectRecord& novel() {
    static const model::ProjectRecord project = testing::generate_manuscript();
    return project;
}

// A shown window with the search and panel plugins and the novel already laid out. The constructor
// repaginates and handles the pending events, which keeps the first layout out of the timings.
struct Window {
    QTemporaryDir folder;
    Registry registry;
    std::unique_ptr<shell::MainWindow> window;

    Window() {
        workspace::install(registry);
        panels::install(registry);
        window = bench::shown_window(folder.filePath("data"), registry, {1250, 880});
        QApplication::processEvents();
        window->install_project(novel(), std::nullopt);
        editor().core().repaginate();
        QApplication::processEvents();
    }
    ~Window() {
        for (shell::DocumentSession* session : window->sessions()) session->shutdown();
    }
    editor::PagedEditor& editor() const { return *window->editor(); }
    // The edit laid out into pages and painted.
    void settle() {
        // Both calls do their work before they return. A plain update() would only queue the
        // painting, and the clock would stop too early.
        editor().core().repaginate();
        editor().viewport()->repaint();
    }
    // The cast gives null for any other kind of widget, so this relies on the panels being
    // installed in the constructor.
    panels::NavigationPane& pane() const { return *qobject_cast<panels::NavigationPane*>(window->view().navigation_pane()); }
};

// Each round replaces and then undoes, so that the next one starts from the original text and
// finds the same matches. The benchmark's own time covers both halves; the counters give them
// separately as medians. `matches` is the count of the last round.
void replace_all_until_paint(benchmark::State& state, const QString& search, const QString& replacement, bool whole) {
    Window shown;
    std::vector<double> replace_times, undo_times;
    int count = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        count = workspace::replace_all(*shown.window->active_session(), search, replacement, false, whole);
        shown.settle();
        replace_times.push_back(elapsed_ms(clock));
        clock.restart();
        shown.editor().commands().undo();
        shown.settle();
        undo_times.push_back(elapsed_ms(clock));
    }
    state.counters["matches"] = count;
    state.counters["replace_ms"] = median(replace_times);
    state.counters["undo_ms"] = median(undo_times);
}

void BM_ReplaceAllHarbourUntilPaint(benchmark::State& state) {
    // Without the whole-word rule, longer words change too: "harbours" becomes "havens". Each
    // match shortens the text by two characters, so everything behind it moves.
    replace_all_until_paint(state, QStringLiteral("harbour"), QStringLiteral("haven"), false);
}
BENCHMARK(BM_ReplaceAllHarbourUntilPaint)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ReplaceAllWholeWordTheUntilPaint(benchmark::State& state) {
    // Search and replacement both have three letters, so the text keeps its length and positions
    // stay put. As whole words only, "there" and "other" are left alone.
    replace_all_until_paint(state, QStringLiteral("the"), QStringLiteral("thy"), true);
}
BENCHMARK(BM_ReplaceAllWholeWordTheUntilPaint)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_FindNextFromPageOneToChapter40(benchmark::State& state) {
    Window shown;
    shell::DocumentSession& session = *shown.window->active_session();
    // The search takes its text from the session rather than from an argument, so this must be set
    // before the loop.
    session.search_text = QStringLiteral("Chapter 40");
    std::vector<double> times;
    for (auto _ : state) {
        shown.editor().core().cursor().setPosition(0);
        QElapsedTimer clock;
        clock.start();
        benchmark::DoNotOptimize(workspace::find(session));
        times.push_back(elapsed_ms(clock));
    }
    state.counters["median_ms"] = median(times);
}
BENCHMARK(BM_FindNextFromPageOneToChapter40)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_OutlineRebuildAndHeadingSync(benchmark::State& state) {
    Window shown;
    // The pane is shown and its events are handled before the clock starts, so the first rebuild
    // does not include the cost of showing it.
    shown.window->view().set_navigation_visible(true);
    QApplication::processEvents();
    std::vector<double> rebuilds, syncs;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        // The rebuild has to come before the sync: it brings the outline up to date, so that the
        // second timing does not contain another rebuild.
        shown.pane().rebuild();
        rebuilds.push_back(elapsed_ms(clock));
        clock.restart();
        shown.pane().session_changed();  // a caret move: the key is current, only the sync runs
        syncs.push_back(elapsed_ms(clock));
    }
    state.counters["rebuild_ms"] = median(rebuilds);
    state.counters["sync_ms"] = median(syncs);
}
BENCHMARK(BM_OutlineRebuildAndHeadingSync)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_TypeAtPage200WithPaneShownUntilPaint(benchmark::State& state) {
    Window shown;
    shown.window->view().set_navigation_visible(true);
    QApplication::processEvents();
    // The outline is built up front, so that the first keystroke is not charged for it.
    shown.pane().rebuild();
    editor::PagedEditor& editor = shown.editor();
    editor.setFocus();
    bench::caret_on_page_200(editor);
    // Paints the page just scrolled to, so the first measured repaint does not include the jump to
    // page 200.
    editor.viewport()->repaint();
    bench::measure(state, [&](int) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        // sendEvent returns only once the editor has handled the key, so the repaint that follows
        // already shows the new letter.
        QApplication::sendEvent(&editor, &press);
        editor.viewport()->repaint();
    });
}
BENCHMARK(BM_TypeAtPage200WithPaneShownUntilPaint)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_FocusModeEnterAndLeave(benchmark::State& state) {
    Window shown;
    // Focus mode is looked up among the window's direct children only, and the pointer is used
    // unchecked, so the panels must have been installed.
    auto* mode = shown.window->findChild<panels::FocusMode*>(QString(), Qt::FindDirectChildrenOnly);
    int repaginations = 0;
    // Connected after the window is set up, so the layout done in the constructor is not counted.
    // The count runs over all rounds: one repagination on each enter and each leave would give 10
    // after five rounds, and 0 means that the pages were kept.
    QObject::connect(&shown.editor().core(), &editor::EditingCore::repaginated, [&repaginations] { ++repaginations; });
    std::vector<double> enters, leaves;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        mode->enter();
        // Lets the events posted by the switch run before the repaint, so that their cost belongs
        // to this half of the round and does not slip into the next.
        QApplication::processEvents();
        shown.editor().viewport()->repaint();
        enters.push_back(elapsed_ms(clock));
        clock.restart();
        mode->leave();
        QApplication::processEvents();
        shown.editor().viewport()->repaint();
        leaves.push_back(elapsed_ms(clock));
    }
    state.counters["enter_ms"] = median(enters);
    state.counters["leave_ms"] = median(leaves);
    state.counters["repaginations"] = repaginations;
}
BENCHMARK(BM_FocusModeEnterAndLeave)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
