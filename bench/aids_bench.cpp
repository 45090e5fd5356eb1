// The writing analysis on the generated 120,000-word novel (with quoted speech) at page 300 and
// all nine layers on: a keystroke until its paint while results arrive; sampling, collecting
// and rendering on the interface thread; one analysis of a 60,000-position window on the worker;
// and the statistics of the whole novel.
#include "aids/aids_plugins.h"
#include "aids/analysis_overlays.h"
#include "aids/engine/analysis.h"
#include "aids/paragraph_data.h"
#include "editor/paged_editor.h"
#include "fixtures/manuscript.h"
#include "layout/book_layout.h"
#include "model/mapping/document.h"
#include "instructions.h"
#include "timings.h"
#include "typing.h"
#include "page_200.h"
#include "speech_novel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

using namespace evrelle;

namespace {

using bench::elapsed_ms;

// Measures the writing analysis from two sides. Two benchmarks build a Shown, an editor whose
// overlays sample the text, submit a job to a worker and take its result back in collect(); the
// other two do without an editor, fill a bare QTextDocument and call the engine directly on the
// benchmark's own thread. For these, samples_of turns blocks into paragraph samples, from the
// block that holds from to the last one starting at or before to, or the whole document when no
// bounds are given. Set-up stays ahead of each timing loop, and the counters carry the times of
// the separate steps.
std::vector<aids::ParagraphSample> samples_of(QTextDocument& document, std::optional<int> from = std::nullopt,
                                              std::optional<int> to = std::nullopt) {
    std::vector<aids::ParagraphSample> samples;
    QTextBlock block = from ? document.findBlock(*from) : document.begin();
    for (; block.isValid() && (!to || block.position() <= *to); block = block.next())
        samples.push_back(aids::paragraph_data(block, from, to));
    return samples;
}

// An editor with the writing aids at page 300 of the novel, every analysis layer on and the
// first result painted.
struct Shown {
    QTemporaryDir folder;
    // Declared before the editor, which is built on it: members are destroyed in reverse order, so
    // the registry outlives the editor.
    Registry registry;
    std::unique_ptr<editor::PagedEditor> editor;
    aids::AnalysisOverlays* overlays = nullptr;

    Shown() {
        aids::install(registry);
        editor = std::make_unique<editor::PagedEditor>(nullptr, registry);
        bench::show_at_page(*editor, bench::speech_novel(), 300);
        // The settings file lies in the temporary folder, so a run does not depend on the user's
        // own settings. The lambda keeps the path by value because it is called after this local
        // has gone.
        const QString settings = folder.filePath("settings.ini");
        overlays = new aids::AnalysisOverlays(
            *editor, [settings] { return std::make_unique<QSettings>(settings, QSettings::IniFormat); });
        for (const char* layer : aids::LAYER_NAMES) overlays->set_enabled(QString::fromLatin1(layer), true);
        // Waiting here keeps the first analysis out of what the benchmarks time.
        arrive();
    }
    // Waits until the next result is collected.
    void arrive() {
        bool done = false;
        QObject::connect(overlays, &aids::AnalysisOverlays::collected, overlays, [&done] { done = true; },
                         Qt::SingleShotConnection);
        QElapsedTimer clock;
        clock.start();
        while (!done && clock.elapsed() < 5000) QTest::qWait(5);
    }
};

// One iteration is enough because a single call is asked for 120 keystrokes; times is assigned,
// not appended to, so further iterations would leave only the last one's figures. The callback
// lets a result arrive during the run, so typing is measured together with the work of taking
// results in.
void BM_KeystrokeToPaintWhileResultsArrive(benchmark::State& state) {
    Shown shown;
    std::vector<double> times, cpu;
    bench::InstructionSpans instructions;
    for (auto _ : state)
        times = bench::keystrokes_until_paint(*shown.editor, 120, [&] { shown.arrive(); }, &cpu, &instructions);
    bench::report(state, times);
    state.counters["cpu_median_ms"] = bench::median(cpu);
    state.counters["cpu_p99_ms"] = bench::percentile(cpu, 0.99);
    bench::report_instructions(state, instructions, cpu);
    state.counters["hits"] = double(shown.overlays->hits().size());
}
BENCHMARK(BM_KeystrokeToPaintWhileResultsArrive)->Unit(benchmark::kMillisecond)->Iterations(1);

// Times three steps with one clock restarted before each. The library's own time for an iteration
// also contains the wait for the worker, so the medians in the counters are the figures to read.
void BM_SampleCollectRenderOnInterfaceThread(benchmark::State& state) {
    Shown shown;
    std::vector<double> samples, collects, renders;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        benchmark::DoNotOptimize(shown.overlays->sample());
        samples.push_back(elapsed_ms(clock));

        shown.overlays->schedule();
        shown.overlays->submit();
        // Turns the event loop once after submitting. Should the result be taken in during that
        // turn, the loop below does not run and this iteration adds no collect time.
        QTest::qWait(0);
        while (shown.overlays->job_pending()) {
            // The result is taken as soon as the worker has it; only collect() is timed.
            QThread::msleep(2);
            clock.restart();
            shown.overlays->collect();
            // A collect() that leaves the job pending found no finished result, so its short time
            // is dropped; counting it would pull the median down.
            if (!shown.overlays->job_pending()) collects.push_back(elapsed_ms(clock));
        }
        clock.restart();
        shown.overlays->set_sensitivity(QStringLiteral("balanced"));  // refilter and repaint all layers
        renders.push_back(elapsed_ms(clock));
    }
    state.counters["sample_ms"] = bench::median(samples);
    state.counters["collect_ms"] = bench::median(collects);
    state.counters["render_ms"] = bench::median(renders);
    state.counters["hits"] = double(shown.overlays->hits().size());
}
BENCHMARK(BM_SampleCollectRenderOnInterfaceThread)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_Analyze60000PositionWindow(benchmark::State& state) {
    QTextDocument document;
    model::populate(document, bench::speech_novel());
    // Centres the window three quarters of the way through the text: with 700,000 characters the
    // centre is 525,000, and the window runs from 495,000 to 555,000. The start would be negative
    // below 40,000 characters, so a much shorter manuscript needs another formula.
    const int from = document.characterCount() * 3 / 4 - 30000;
    const std::vector<aids::ParagraphSample> samples = samples_of(document, from, from + 60000);
    const QSet<QString> layers = aids::all_layers();
    std::vector<double> times;
    std::size_t hits = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        // Only the analysis lies between the clock's start and its reading, as the samples were
        // taken before the loop. Storing the size for the counter also keeps the result in use.
        hits = aids::analyze(samples, layers).size();
        times.push_back(elapsed_ms(clock));
    }
    state.counters["median_ms"] = bench::median(times);
    state.counters["hits"] = double(hits);
}
BENCHMARK(BM_Analyze60000PositionWindow)->Unit(benchmark::kMillisecond)->Iterations(20);

// Calls samples_of without bounds, so every paragraph from the first block on is counted. Sampling
// happens once before the loop and is not part of the median.
void BM_StatisticsOfTheWholeNovel(benchmark::State& state) {
    QTextDocument document;
    model::populate(document, bench::speech_novel());
    const std::vector<aids::ParagraphSample> samples = samples_of(document);
    std::vector<double> times;
    long long words = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        words = aids::statistics(samples).words;
        times.push_back(elapsed_ms(clock));
    }
    state.counters["median_ms"] = bench::median(times);
    state.counters["words"] = double(words);
}
BENCHMARK(BM_StatisticsOfTheWholeNovel)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
