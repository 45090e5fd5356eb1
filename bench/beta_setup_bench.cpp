// The beta setup page of the generated 120,000-word novel, open in a window with the author
// workspace: opening the page with the manuscript counted again (target 300 ms), and a keystroke
// in Title until the placeholder cover and the preview are painted again (p99 target 16 ms).
#include "author_hub/hub/hub_plugins.h"
#include "author_hub/hub/hub_window.h"
#include "beta/ui/beta_setup.h"
#include "beta/ui/dashboard_page.h"
#include "common/registry.h"
#include "fixtures/manuscript.h"
#include "reader_integration/ui/reader_controller.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "workspace/workspace_plugins.h"
#include "manual_timings.h"
#include "timings.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <benchmark/benchmark.h>
#include <memory>

using namespace evrelle;

namespace {

// The window both benchmarks work in, with the novel installed, the author signed in and the
// workspace shown before any clock starts.
class Desk {
public:
    Desk() {
        // The plugins go into the registry before the window is built, since the window is given a
        // pointer to it.
        workspace::install(registry);
        author_hub::install(registry);
        beta::install(registry);
        const QString data = folder.filePath(QStringLiteral("data"));
        window = std::make_unique<shell::MainWindow>(data, false,
                                                     shell::WindowOptions{bench::MANUAL_TIMINGS, nullptr, &registry});
        window->resize(1400, 900);
        window->show();
        window->install_project(testing::generate_manuscript(), std::nullopt);
        auto controller = std::make_unique<reader::ReaderController>(
            *window, std::make_unique<reader::ReaderStore>(QDir(data).filePath(QStringLiteral("reader"))));
        // Stopped while the controller is still at hand, so that its timer does not fire inside a
        // timed step.
        controller->timer().stop();
        window->set_reader_controller(std::move(controller));
        author_hub::refresh_author_access(*window,
                                          Json{{"account",
                                                {{"accountId", "bench-account"},
                                                 {"emailVerified", true},
                                                 {"termsAcceptance", {{"acceptedAt", "2026-01-02T03:04:05+00:00"}}}}}});
        author_hub::show_author_workspace(*window);
        // Runs the events that showing the window and workspace left queued, which would otherwise
        // count towards the first sample.
        QApplication::processEvents();
    }
    ~Desk() {
        // The sessions are shut down while the window that lists them still exists.
        for (shell::DocumentSession* session : window->sessions()) session->shutdown();
        window->close();
    }
    QString project_id() const { return json_text(window->project().manifest, "projectId"); }

    // Members are destroyed in reverse order: the window goes first, then the registry it points
    // to, then the folder holding its data.
    QTemporaryDir folder;
    Registry registry;
    std::unique_ptr<shell::MainWindow> window;
};

void BM_OpenSetupOfTheNovel(benchmark::State& state) {
    Desk desk;
    const QString id = desk.project_id();
    std::vector<double> times;
    for (auto _ : state) {
        // The word count is kept per revision; each opening counts again, as the first one does.
        author_hub::bridge(*desk.window)->word_count = {};
        QElapsedTimer clock;
        clock.start();
        beta::show_beta_setup(*desk.window, id);
        // Opening leaves work such as painting to the event loop, so the events are run before the
        // clock is read.
        QApplication::processEvents();
        times.push_back(bench::elapsed_ms(clock));
    }
    bench::report(state, times);
}
// Each iteration adds one sample, so the reported figures rest on 20 openings.
BENCHMARK(BM_OpenSetupOfTheNovel)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_TitleKeystrokeUntilThePreviewIsPainted(benchmark::State& state) {
    Desk desk;
    beta::BetaReadSetup* page = beta::show_beta_setup(*desk.window, desk.project_id());
    QApplication::processEvents();
    std::vector<double> times;
    for (auto _ : state) {
        // The field is emptied at keys 0, 20, 40, 60 and 80, so the title never grows beyond 20
        // letters and late keystrokes stay comparable with early ones. The clearing itself happens
        // before the clock starts.
        for (int key = 0; key < 100; ++key) {
            if (key % 20 == 0) page->controls.title_field->clear();
            QElapsedTimer clock;
            clock.start();
            // Letters run from a to z and begin again, so key 27 types b.
            QTest::keyClick(page->controls.title_field, char('a' + key % 26));
            QApplication::processEvents();
            times.push_back(bench::elapsed_ms(clock));
        }
    }
    bench::report(state, times);
}
// One iteration already yields 100 samples. The library's own time per iteration covers all 100
// keystrokes, so the time of a single one has to be read from the reported samples.
BENCHMARK(BM_TitleKeystrokeUntilThePreviewIsPainted)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
