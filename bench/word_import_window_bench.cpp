// File › Open of the generated 120,000-word novel as a .docx in a shown window: the import runs on
// the session's storage worker behind the busy dialog while the interface thread only polls. Each
// pass of the interface thread's event loop meanwhile is timed; the longest is the figure.
#include "editor/paged_editor.h"
#include "fixtures/manuscript.h"
#include "manual_timings.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/prompts.h"
#include "timings.h"
#include "word/docx_writer.h"
#include "word/ui/word_plugins.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>
#include <memory>

using namespace evrelle;

namespace {

// Runs the busy dialog with a hand-made event loop, timing each pass.
class TimedPrompts : public shell::Prompts {
public:
    std::vector<double> steps;
    int run(QDialog& dialog) override {
        dialog.open();
        while (dialog.isVisible()) {
            QElapsedTimer clock;
            clock.start();
            QApplication::processEvents(QEventLoop::AllEvents);
            steps.push_back(double(clock.nsecsElapsed()) / 1e6);
            QThread::msleep(1);
        }
        return dialog.result();
    }
};

}  // namespace

static void BM_OpenDocxPollingSteps(benchmark::State& state) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("novel.docx"));
    word::write_docx(testing::generate_manuscript(), path);
    Registry registry;
    word::install(registry);
    auto prompts = std::make_shared<TimedPrompts>();
    shell::WindowOptions options{bench::MANUAL_TIMINGS, prompts};
    options.registry = &registry;
    auto window = std::make_unique<shell::MainWindow>(folder.filePath(QStringLiteral("data")), false, options);
    window->resize(1250, 880);
    window->show();
    QApplication::processEvents();
    double whole = 0;
    for (auto _ : state) {
        prompts->steps.clear();
        window->active_session()->set_dirty(false);
        QElapsedTimer clock;
        clock.start();
        if (window->active_session()->open_file(path) != std::optional<bool>(true)) state.SkipWithError("not imported");
        whole = double(clock.nsecsElapsed()) / 1e6;
    }
    bench::report(state, prompts->steps);
    state.counters["polls"] = double(prompts->steps.size());
    state.counters["open_ms"] = whole;
    for (shell::DocumentSession* session : window->sessions()) session->shutdown();
}
BENCHMARK(BM_OpenDocxPollingSteps)->Unit(benchmark::kMillisecond)->Iterations(1);
