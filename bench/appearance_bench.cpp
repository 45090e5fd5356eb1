// Night mode and the workspace picture on the generated 120,000-word manuscript in the real
// window: a keystroke at page 200 until the next paint (night mode on; a picture always blurred),
// a scroll step with the picture, the interface thread's longest stall while a 40-megapixel JPEG
// and a large PNG are imported, applying the appearance with two panes, and composing one canvas of
// the goal animation at 1600 × 1000.
#include "common/registry.h"
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "fixtures/manuscript.h"
#include "layout/book_layout.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/split_view.h"
#include "shown_window.h"
#include "workspace/page_appearance.h"
#include "workspace/workspace_background.h"
#include "workspace/workspace_plugins.h"
#include "page_200.h"
#include "timings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <ctime>

using namespace evrelle;

namespace {

using bench::thread_cpu_ms;

using bench::percentile;
using bench::report;

const model::ProjectRecord& novel() {
    static const model::ProjectRecord project = testing::generate_manuscript();
    return project;
}

// A photo-like picture: smooth gradients with some noise, so the encoders work as on a photo.
QString write_photo(const QString& path, QSize size, const char* format) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = qRgb((x * 255 / size.width() + (x * y) % 7) & 255, (y * 255 / size.height()) & 255,
                           ((x + y) * 3 + (x ^ y) % 11) & 255);
    }
    image.save(path, format, 85);
    return path;
}

struct Window {
    QTemporaryDir folder;
    Registry registry;
    std::unique_ptr<shell::MainWindow> window;

    Window() {
        workspace::install(registry);
        window = bench::shown_window(folder.path(), registry, {1250, 880});
        QApplication::processEvents();
        window->install_project(novel(), std::nullopt);
        QApplication::processEvents();
    }
    ~Window() {
        for (shell::DocumentSession* session : window->sessions()) session->shutdown();
    }
    workspace::PageAppearance& appearance() { return *dynamic_cast<workspace::PageAppearance*>(window->appearance()); }
    workspace::WritingWorkspaceBackground& background() {
        return *dynamic_cast<workspace::WritingWorkspaceBackground*>(window->active_session()->workspace_background());
    }
    // Imports a picture and waits for it, keeping the event loop turning.
    void import(const QString& path) {
        background().choose_image(path);
        while (background().pending()) QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    void go_to_page_200() {
        editor::PagedEditor& editor = *window->editor();
        editor.core().repaginate();
        editor.setFocus();
        bench::caret_on_page_200(editor);
        editor.viewport()->repaint();
    }
};

void type_200(benchmark::State& state, Window& bench) {
    editor::PagedEditor& editor = *bench.window->editor();
    bench.go_to_page_200();
    std::vector<double> times, cpu;
    for (auto _ : state) {
        for (int i = 0; i < 200; ++i) {
            QElapsedTimer clock;
            clock.start();
            const double started = thread_cpu_ms();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
            QApplication::sendEvent(&editor, &press);
            editor.viewport()->repaint();
            times.push_back(clock.nsecsElapsed() / 1e6);
            cpu.push_back(thread_cpu_ms() - started);
        }
    }
    report(state, times);
    // The interface thread's own time, without the waits for a core on a busy machine.
    state.counters["p99_cpu_ms"] = percentile(cpu, 0.99);
}

}  // namespace

// The same window by day with no picture, to compare against.
static void BM_TypeAtPage200DayUntilPaint(benchmark::State& state) {
    Window bench;
    type_200(state, bench);
}
BENCHMARK(BM_TypeAtPage200DayUntilPaint)->Unit(benchmark::kMillisecond)->Iterations(1);

static void BM_TypeAtPage200NightUntilPaint(benchmark::State& state) {
    Window bench;
    bench.appearance().toggle_night(true);
    type_200(state, bench);
}
BENCHMARK(BM_TypeAtPage200NightUntilPaint)->Unit(benchmark::kMillisecond)->Iterations(1);

static void BM_TypeAtPage200BlurredPictureUntilPaint(benchmark::State& state) {
    Window bench;
    bench.background().set_options(QStringLiteral("blur"), QStringLiteral("blur"), 38);
    bench.import(write_photo(bench.folder.filePath(QStringLiteral("photo.jpg")), {4000, 3000}, "JPEG"));
    type_200(state, bench);
    state.counters["compositions"] = double(bench.background().compositions());
}
BENCHMARK(BM_TypeAtPage200BlurredPictureUntilPaint)->Unit(benchmark::kMillisecond)->Iterations(1);

static void BM_ScrollStepWithPicture(benchmark::State& state) {
    Window bench;
    bench.background().set_options(QStringLiteral("blur"), QStringLiteral("blur"), 38);
    bench.import(write_photo(bench.folder.filePath(QStringLiteral("photo.jpg")), {4000, 3000}, "JPEG"));
    bench.go_to_page_200();
    QScrollBar& bar = *bench.window->editor()->verticalScrollBar();
    std::vector<double> times, cpu;
    for (auto _ : state) {
        for (int i = 0; i < 200; ++i) {
            QElapsedTimer clock;
            clock.start();
            const double started = thread_cpu_ms();
            bar.setValue(bar.value() + bar.singleStep() * (i % 40 < 20 ? 1 : -1));
            bench.window->editor()->viewport()->repaint();
            times.push_back(clock.nsecsElapsed() / 1e6);
            cpu.push_back(thread_cpu_ms() - started);
        }
    }
    report(state, times);
    state.counters["p99_cpu_ms"] = percentile(cpu, 0.99);
}
BENCHMARK(BM_ScrollStepWithPicture)->Unit(benchmark::kMillisecond)->Iterations(1);

// The longest gap between two turns of the event loop while the worker prepares the picture.
static void import_stall(benchmark::State& state, QSize size, const char* format, const char* name) {
    Window bench;
    const QString path = write_photo(bench.folder.filePath(QString::fromLatin1(name)), size, format);
    // Whatever the window still had to lay out or paint happens before the clock starts.
    bench.window->editor()->viewport()->repaint();
    QApplication::processEvents();
    for (auto _ : state) {
        QElapsedTimer total;
        total.start();
        bench.background().choose_image(path);
        double longest = 0, longest_cpu = 0, first_turn_cpu = 0, collect_cpu = 0;
        QElapsedTimer turn;
        turn.start();
        // The first turn repaints the viewport for the "Preparing image…" state, as any change
        // of the background does; the turns after it show what the import costs this thread.
        for (int turns = 0; bench.background().pending(); ++turns) {
            const double cpu = thread_cpu_ms();
            QApplication::processEvents(QEventLoop::AllEvents, 2);
            const double used = thread_cpu_ms() - cpu;
            if (turns == 0) first_turn_cpu = used;
            else if (!bench.background().pending()) collect_cpu = used;
            else longest_cpu = std::max(longest_cpu, used);
            longest = std::max(longest, turn.nsecsElapsed() / 1e6);
            turn.restart();
        }
        state.counters["first_turn_cpu_ms"] = first_turn_cpu;
        state.counters["longest_waiting_turn_cpu_ms"] = longest_cpu;
        // Installing the frames and recording the picture in the preferences (flushed to disk).
        state.counters["collect_turn_cpu_ms"] = collect_cpu;
        state.counters["import_ms"] = total.nsecsElapsed() / 1e6;
        // The first paint with the new picture composes its canvas.
        turn.restart();
        bench.window->editor()->viewport()->repaint();
        state.counters["first_paint_ms"] = turn.nsecsElapsed() / 1e6;
        state.counters["longest_stall_ms"] = std::max(longest, turn.nsecsElapsed() / 1e6);
        state.counters["error"] = bench.background().error().isEmpty() ? 0 : 1;
    }
}
static void BM_Import40MegapixelJpegStall(benchmark::State& state) {
    import_stall(state, {8000, 5000}, "JPEG", "large.jpg");
}
BENCHMARK(BM_Import40MegapixelJpegStall)->Unit(benchmark::kMillisecond)->Iterations(1);
static void BM_ImportPngStall(benchmark::State& state) { import_stall(state, {4000, 3000}, "PNG", "large.png"); }
BENCHMARK(BM_ImportPngStall)->Unit(benchmark::kMillisecond)->Iterations(1);

static void BM_ApplyWithTwoPanes(benchmark::State& state) {
    Window bench;
    shell::DocumentSession* second = bench.window->split_view()->prepare_secondary();
    second->install_project(novel(), std::nullopt);
    QApplication::processEvents();
    std::vector<double> times;
    bool night = false;
    for (auto _ : state) {
        night = !night;
        QElapsedTimer clock;
        clock.start();
        bench.appearance().toggle_night(night);
        times.push_back(clock.nsecsElapsed() / 1e6);
    }
    report(state, times);
}
BENCHMARK(BM_ApplyWithTwoPanes)->Unit(benchmark::kMillisecond)->Iterations(20);

// Each step of the goal animation changes the blur, so the canvas is composed afresh.
static void BM_AnimationStepComposition(benchmark::State& state) {
    Window bench;
    bench.background().set_options(QStringLiteral("goal"), QStringLiteral("blur"), 65);
    bench.import(write_photo(bench.folder.filePath(QStringLiteral("photo.jpg")), {4000, 3000}, "JPEG"));
    QImage target(1600, 1000, QImage::Format_RGB32);
    std::vector<double> times;
    std::vector<double> cpu;
    long long words = 0;
    for (auto _ : state) {
        bench.background().set_goal(QStringLiteral("bench"), Json(words += 7), Json(1000));
        QElapsedTimer clock;
        clock.start();
        const double started = thread_cpu_ms();
        QPainter painter(&target);
        bench.background().paint(painter, target.rect());
        painter.end();
        times.push_back(clock.nsecsElapsed() / 1e6);
        cpu.push_back(thread_cpu_ms() - started);
    }
    report(state, times);
    state.counters["p99_cpu_ms"] = percentile(cpu, 0.99);
    state.counters["compositions"] = double(bench.background().compositions());
}
BENCHMARK(BM_AnimationStepComposition)->Unit(benchmark::kMillisecond)->Iterations(100);
