// The Format window's Design step on the reference novel: the live preview of the complete
// interior from the request to the finished pages (the sum of its 12 ms slices and the longest
// single step of the interface thread), the same in the window from opening Design until the pages
// show, keystrokes in the book title and in the manuscript while the preview builds, and the
// section editor's page preview of one chapter of about forty pages. CPU time of the interface
// thread, which holds under a loaded machine.
#include "common/registry.h"
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "fixtures/manuscript.h"
#include "format_workspace/format_workspace.h"
#include "format_workspace/ui/format_workspace_plugins.h"
#include "format_workspace/ui/format_window.h"
#include "format_workspace/ui/live_preview.h"
#include "format_workspace/ui/section_editor.h"
#include "format_workspace/ui/step_links.h"
#include "layout/book_layout.h"
#include "publishing/print/print_layout.h"
#include "publishing/print/stepper.h"
#include "review_desk.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/window_refresh.h"
#include "shown_window.h"
#include "timings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>
#include <memory>
#include <pthread.h>
#include <random>
#include <thread>
#include <vector>

using namespace evrelle;

namespace {

using bench::measured;

// The novel checked once, with the links the Format window hands its steps.
struct Fixture : bench::ReviewDesk {
    format_workspace::StepLinks links;

    explicit Fixture(const testing::ManuscriptShape& shape) : ReviewDesk(shape) { format->check(); }
};

}  // namespace

static void BM_LivePreviewOfTheCompleteInterior(benchmark::State& state) {
    Fixture fixture{testing::ManuscriptShape{}};
    if (!fixture.format->book()) state.SkipWithError("the check did not finish");
    std::unique_ptr<publishing::Stepper> builder;
    format_workspace::LivePreview live(*fixture.format, fixture.links, builder);
    auto* splitter = new QSplitter(fixture.format.get());
    splitter->addWidget(new QWidget);
    live.live_screen(splitter);
    QTimer timer;
    double total = 0, start = 0, longest_slice = 0, last = 0;
    int pages = 0, slices = 0;
    for (auto _ : state) {
        start = measured([&] {
            live.schedule(&timer);
            live.build();
        });
        total = start;
        longest_slice = 0;
        slices = 0;
        for (bool done = false; !done;) {
            const double step = measured([&] {
                done = builder->tick();
                if (done) live.finish(builder->failure());
            });
            ++slices;
            total += step;
            if (done) last = step;
            else longest_slice = std::max(longest_slice, step);
        }
        pages = live.rendering() ? int(live.rendering()->pages().size()) : 0;
        // The replaced pages are freed in the event loop's turns, as in the window.
        state.PauseTiming();
        QTest::qWait(1500);
        state.ResumeTiming();
    }
    state.counters["pages"] = pages;
    state.counters["slices"] = slices;
    state.counters["ready_cpu_ms"] = total;
    state.counters["start_cpu_ms"] = start;
    state.counters["longest_slice_cpu_ms"] = longest_slice;
    state.counters["last_slice_and_show_cpu_ms"] = last;
}
BENCHMARK(BM_LivePreviewOfTheCompleteInterior)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_SectionEditorPreviewOfALongChapter(benchmark::State& state) {
    testing::ManuscriptShape shape;
    shape.chapters = 10;  // about forty pages each
    Fixture fixture{shape};
    if (!fixture.format->book()) state.SkipWithError("the check did not finish");
    const publishing::Section* chapter = nullptr;
    for (const publishing::Section& section : fixture.format->book()->sections)
        if (section.kind == QLatin1String("Chapter")) {
            chapter = &section;
            break;
        }
    if (!chapter) {
        state.SkipWithError("no chapter");
        return;
    }
    Json record = {{"id", to_std(chapter->id)}, {"kind", "Chapter"}, {"region", "body"}, {"origin", "manuscript"}};
    format_workspace::SectionEditorDialog dialog;
    auto* editor = new format_workspace::SectionEditor(*fixture.format, fixture.links, record, dialog);
    double each = 0;
    for (auto _ : state) each = measured([&] { editor->update_preview(); });
    state.counters["preview_cpu_ms"] = each;
    // "Page 1 of N".
    state.counters["pages"] = editor->page_count->text().section(QLatin1Char(' '), -1).toInt();
}
BENCHMARK(BM_SectionEditorPreviewOfALongChapter)->Unit(benchmark::kMillisecond)->Iterations(3);

namespace {

// The novel open in the main window beside its Format window, which has checked it. One per
// process: the check takes seconds.
struct DesignDesk {
    QTemporaryDir folder;
    Registry registry;
    std::unique_ptr<shell::MainWindow> window;
    shell::DocumentSession* session = nullptr;
    format_workspace::FormatterWindow* format = nullptr;
    QLineEdit* title = nullptr;
    QLabel* note = nullptr;
    QPushButton* recheck = nullptr;

    DesignDesk() {
        format_workspace::install(registry);
        window = bench::shown_window(folder.path(), registry, {1400, 900});
        window->install_project(testing::generate_manuscript(testing::ManuscriptShape{}), std::nullopt);
        QApplication::processEvents();
        session = window->active_session();
        format_workspace::open_formatter(*window);
        QApplication::processEvents();
        format = qobject_cast<format_workspace::FormatterWindow*>(session->formatter_window.data());
        if (!format) return;
        for (QLineEdit* edit : format->findChildren<QLineEdit*>())
            if (edit->accessibleName() == QLatin1String("Book title")) title = edit;
        note = format->findChild<QLabel*>(QStringLiteral("LiveNote"));
        recheck = format->findChild<QPushButton*>(QStringLiteral("ReviewRecheck"));
        if (!recheck || !checked()) format = nullptr;
    }

    // Waits for the running check; the author has been through its findings: every one is kept as
    // written, and the check runs once more. False when Design does not open.
    bool checked() const {
        if (!QTest::qWaitFor([&] { return format->book().has_value() && !static_cast<const format_workspace::EditionHost*>(format)->preflight_pending(); }, 120000))
            return false;
        if (format->available(2)) return true;
        Json& kept = format->data()["intentional"];
        if (!kept.is_array()) kept = Json::array();
        for (const publishing::Issue& issue : format->book()->issues) kept.push_back(to_std(issue.id));
        format->persist();
        recheck->click();
        return QTest::qWaitFor([&] { return format->available(2); }, 120000);
    }

    bool ready() const { return format && title && note && recheck; }
    bool live_shown() const { return note->text() == QStringLiteral("Complete interior · draft preview"); }

    // Runs the event loop until `done` holds, looking every 2 ms (QTest::qWaitFor sleeps 10 ms
    // between looks, which would hold back the window's 20 ms poll).
    template <class Done>
    bool run_until(Done&& done, int timeout_ms = 60000) const {
        if (done()) return true;
        QEventLoop loop;
        QTimer look;
        look.setInterval(2);
        QObject::connect(&look, &QTimer::timeout, &loop, [&] {
            if (done()) loop.quit();
        });
        look.start();
        QTimer::singleShot(timeout_ms, &loop, &QEventLoop::quit);
        loop.exec();
        return done();
    }
    // Runs the event loop for `ms` milliseconds.
    void pause(int ms) const {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }

    // Leaves Design for Review and opens it again: the live preview is asked for anew.
    void open_design() {
        format->navigate_step(1);
        QApplication::processEvents();
        format->navigate_step(2);
    }
};

DesignDesk& design_desk() {
    static DesignDesk* kept = new DesignDesk;
    return *kept;
}

double clock_ms(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Keystrokes that arrive from outside while the interface thread may be in the middle of a slice
// of the live build: a helper thread posts each after a random pause and reads the interface
// thread's CPU clock as it does. A keystroke counts until it has been handled, the window's pass
// after it has run and `painted` has repainted: the interface thread's CPU time from arrival to
// paint, which includes the rest of a slice the keystroke had to wait for.
class Arrivals : public QObject {
public:
    Arrivals(QWidget* target, QWidget* painted, shell::WindowRefresh& refresh)
        : target_(target), painted_(painted), refresh_(refresh) {
        pthread_getcpuclockid(pthread_self(), &ui_clock_);
    }

    double type_one(int delay_ms) {
        done_ = false;
        // Made here: a key event asks for the keyboard device, an object of the interface thread.
        auto* press = new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        auto* release = new QKeyEvent(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        auto* marker_event = new QEvent(marker());
        std::thread typist([this, delay_ms, press, release, marker_event] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
            arrived_ = clock_ms(ui_clock_);
            QCoreApplication::postEvent(target_, press);
            QCoreApplication::postEvent(target_, release);
            QCoreApplication::postEvent(this, marker_event);
        });
        while (!done_) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        typist.join();
        return painted_at_ - arrived_;
    }

protected:
    bool event(QEvent* event) override {
        if (event->type() != marker()) return QObject::event(event);
        refresh_.run();
        painted_->repaint();
        painted_at_ = clock_ms(ui_clock_);
        done_ = true;
        return true;
    }

private:
    static QEvent::Type marker() {
        static const auto type = QEvent::Type(QEvent::registerEventType());
        return type;
    }

    QWidget* target_;
    QWidget* painted_;
    shell::WindowRefresh& refresh_;
    clockid_t ui_clock_{};
    double arrived_ = 0;
    double painted_at_ = 0;
    bool done_ = false;
};

}  // namespace

// Opening Design in the window as the author does, until the live note says the pages are shown:
// the 180 ms pause, every poll of the build and the first paint. Wall time (which on a loaded
// machine includes waits for a core) and the interface thread's CPU time.
static void BM_DesignOpenedUntilTheLivePreviewShows(benchmark::State& state) {
    DesignDesk& desk = design_desk();
    if (!desk.ready()) {
        state.SkipWithError("the Format window did not reach Design");
        return;
    }
    std::vector<double> wall, cpu;
    for (auto _ : state) {
        desk.format->navigate_step(1);
        QApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        const double start = bench::thread_cpu_ms();
        desk.format->navigate_step(2);
        if (!desk.run_until([&] { return desk.live_shown(); })) {
            const std::string note = ("the live preview did not finish: " + desk.note->text()).toStdString();
            state.SkipWithError(note.c_str());
            return;
        }
        wall.push_back(bench::elapsed_ms(clock));
        cpu.push_back(bench::thread_cpu_ms() - start);
    }
    state.counters["ready_wall_median_ms"] = bench::median(wall);
    state.counters["ready_cpu_median_ms"] = bench::median(cpu);
    state.counters["ready_cpu_worst_ms"] = *std::max_element(cpu.begin(), cpu.end());
}
BENCHMARK(BM_DesignOpenedUntilTheLivePreviewShows)->Unit(benchmark::kMillisecond)->Iterations(5);

// Typing the book title while the live preview builds: each burst of three keystrokes comes a
// little after the build that the previous burst asked for has started (every keystroke drops the
// running build and asks for a new one).
static void BM_TitleKeystrokeWhileTheLivePreviewBuilds(benchmark::State& state) {
    DesignDesk& desk = design_desk();
    if (!desk.ready()) {
        state.SkipWithError("the Format window did not reach Design");
        return;
    }
    desk.open_design();
    Arrivals arrivals(desk.title, desk.title, desk.window->refresh());
    std::mt19937 random(11);
    std::vector<double> keys, first;
    for (auto _ : state) {
        for (int burst = 0; burst < 20; ++burst) {
            // The build starts 180 ms after the last change and runs for about a second.
            desk.pause(200 + int(random() % 300));
            for (int key = 0; key < 3; ++key) {
                const double time = arrivals.type_one(int(random() % 20));
                keys.push_back(time);
                if (key == 0) first.push_back(time);
                desk.pause(30);
            }
        }
    }
    bench::report(state, keys);
    state.counters["first_of_burst_p99_ms"] = bench::percentile(first, 0.99);
}
BENCHMARK(BM_TitleKeystrokeWhileTheLivePreviewBuilds)->Unit(benchmark::kMillisecond)->Iterations(1);

// Typing in the manuscript while the live preview builds: the first keystroke drops the build and
// sends the window back to its check; the rounds run the check and open Design again each time.
static void BM_ManuscriptKeystrokeWhileTheLivePreviewBuilds(benchmark::State& state) {
    DesignDesk& desk = design_desk();
    if (!desk.ready()) {
        state.SkipWithError("the Format window did not reach Design");
        return;
    }
    // At page 300, as in the other typing measurements.
    editor::PagedEditor& editor = *desk.session->editor();
    editor.core().repaginate();
    const int page = std::min(300, editor.core().page_layout().pages() - 1);
    editor.verticalScrollBar()->setValue(int(editor.page_origin(page).y()) + editor.verticalScrollBar()->value() - 40);
    editor.core().cursor().setPosition(editor.hit(editor.page_origin(page) + QPointF(300, 400)));
    editor.core().cursor_updated();
    Arrivals arrivals(&editor, editor.viewport(), desk.window->refresh());
    std::mt19937 random(13);
    std::vector<double> keys, first;
    for (auto _ : state) {
        for (int round = 0; round < 8; ++round) {
            if (round > 0) {
                desk.recheck->click();
                if (!desk.checked()) {
                    state.SkipWithError("the check did not finish");
                    return;
                }
            }
            desk.open_design();
            desk.pause(250 + int(random() % 300));
            for (int key = 0; key < 4; ++key) {
                const double time = arrivals.type_one(int(random() % 20));
                keys.push_back(time);
                if (key == 0) first.push_back(time);
                desk.pause(30);
            }
        }
    }
    bench::report(state, keys);
    state.counters["first_during_build_worst_ms"] = *std::max_element(first.begin(), first.end());
}
BENCHMARK(BM_ManuscriptKeystrokeWhileTheLivePreviewBuilds)->Unit(benchmark::kMillisecond)->Iterations(1);
