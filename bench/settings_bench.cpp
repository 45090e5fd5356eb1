// Page setup and paragraph settings on the generated 120,000-word manuscript, each from OK until
// the pages are repainted: a new trim size, and a new line spacing for the entire manuscript.
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "fixtures/manuscript.h"
#include "layout/book_layout.h"
#include "shell/main_window.h"
#include "shell/page_setup_dialog.h"
#include "shell/paragraph_dialog.h"
#include "manual_timings.h"
#include "timings.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <functional>

using namespace evrelle;

namespace {

// Fills each dialog the window runs and accepts it; the clock starts at OK.
class Answers : public shell::Prompts {
public:
    std::function<void(QDialog&)> fill;
    QElapsedTimer clock;
    int run(QDialog& dialog) override {
        fill(dialog);
        clock.start();
        return QDialog::Accepted;
    }
};

struct Window {
    QTemporaryDir folder;
    std::shared_ptr<Answers> answers = std::make_shared<Answers>();
    std::unique_ptr<shell::MainWindow> window;

    Window() {
        shell::WindowOptions options;
        options.timings = bench::MANUAL_TIMINGS;
        options.prompts = answers;
        window = std::make_unique<shell::MainWindow>(folder.path(), false, options);
        window->resize(1250, 880);
        window->show();
        QApplication::processEvents();
        window->install_project(testing::generate_manuscript(), std::nullopt);
        window->editor()->core().repaginate();
        QApplication::processEvents();
    }
    ~Window() {
        for (shell::DocumentSession* session : window->sessions()) session->shutdown();
    }
    // Runs a command and gives the milliseconds from OK to the repainted pages.
    double measure(const std::function<void()>& command) {
        command();
        window->editor()->viewport()->repaint();
        QApplication::processEvents();
        return answers->clock.nsecsElapsed() / 1e6;
    }
};

void report(benchmark::State& state, const std::vector<double>& times, int pages) {
    state.counters["median_ms"] = bench::median(times);
    state.counters["worst_ms"] = *std::max_element(times.begin(), times.end());
    state.counters["pages"] = pages;
}

}  // namespace

static void BM_PageSetupNewTrim(benchmark::State& state) {
    Window bench;
    int turn = 0;
    bench.answers->fill = [&turn](QDialog& dialog) {
        // 5.5 × 8.5 in and 6 × 9 in in turn, so that every OK changes the trim.
        dynamic_cast<shell::PageSetupDialog&>(dialog).size->setCurrentIndex(3 + turn++ % 2);
    };
    std::vector<double> times;
    for (auto _ : state) times.push_back(bench.measure([&] { bench.window->dialogs().page_setup(); }));
    report(state, times, bench.window->editor()->core().page_layout().pages());
}
BENCHMARK(BM_PageSetupNewTrim)->Unit(benchmark::kMillisecond)->Iterations(4);

static void BM_ParagraphSettingsEntireManuscript(benchmark::State& state) {
    Window bench;
    int turn = 0;
    bench.answers->fill = [&turn](QDialog& shown) {
        auto& dialog = dynamic_cast<shell::ParagraphDialog&>(shown);
        dialog.line_spacing->setValue(turn++ % 2 ? 1.2 : 1.5);
        dialog.scope->setCurrentIndex(1);
    };
    std::vector<double> times;
    for (auto _ : state) times.push_back(bench.measure([&] { bench.window->dialogs().paragraph_dialog(); }));
    report(state, times, bench.window->editor()->core().page_layout().pages());
}
BENCHMARK(BM_ParagraphSettingsEntireManuscript)->Unit(benchmark::kMillisecond)->Iterations(4);
