// The print layout on the generated 120,000-word novel (parsed once, outside the timing), with
// automatic hyphenation: the whole-book layout and its longest generator step, what runt
// correction and hyphenation cost, the memory the finished layout keeps, a table of contents
// and its passes, the book with drop caps and ornaments, and draw_page of every page onto a
// 96-dpi image and onto a PDF writer.
#include "fixtures/manuscript.h"
#include "publishing/edition_record.h"
#include "publishing/preflight.h"
#include "publishing/print/pdf_output.h"
#include "publishing/print/print_layout.h"
#include "resident_memory.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <algorithm>
#include <map>
#include <benchmark/benchmark.h>

using namespace evrelle;
using namespace evrelle::publishing;

namespace {

// Each benchmark lays out or draws the same parsed novel, which is built on first use and then
// shared read-only. `edition` makes the settings, `lay_out` drives the layout's generator to its
// end while timing its steps, and `report` turns the result into counters. The drawing benchmarks
// share one finished layout instead and time its pages singly, passing the times to
// `draw_counters`.
struct Novel {
    model::ProjectRecord project;
    Book book;
};

// Built by the first call and kept for the process. The benchmarks reach it before their timed
// loops, so generating and parsing stay out of the figures.
const Novel& novel() {
    static const Novel value = [] {
        Novel n;
        n.project = testing::generate_manuscript({.images = 4});
        n.book = parse(n.project);
        return n;
    }();
    return value;
}

Json edition(const Json& changes = Json::object()) {
    Json setup = default_setup({{"title", "Night Roads"}, {"author", "R. Vale"}});
    setup["hyphenation"] = "auto";
    // Applied last, so a caller's value wins over both the defaults and the "auto" above: passing
    // `{"hyphenation", "off"}` turns hyphenation off.
    setup.update(changes);
    return {{"id", "bench"}, {"type", "print"}, {"setup", setup}, {"frontMatter", Json::array()},
            {"backMatter", Json::array()}, {"overrides", Json::array()},
            {"sourceRevision", to_std(novel().book.source_revision)}};
}

struct Run {
    std::unique_ptr<PrintLayout> layout;
    double longest_ms = 0;
    QString longest_element;
    // Keyed by the element id that the generator yields.
    std::map<QString, double> step_ms;  // the longest step of each element
};

Run lay_out(const Book& book, const Json& chosen, bool runts = true) {
    Run run;
    run.layout = std::make_unique<PrintLayout>(book, chosen, novel().project.extra);
    // Must come before `build()` is stepped, since the layout work is done in those steps.
    run.layout->set_runt_correction(runts);
    Generator<QString> steps = run.layout->build();
    QElapsedTimer timer;
    for (;;) {
        timer.start();
        // The call that finds the generator finished leaves here before its time is read, so
        // closing work after the last yielded element is in the benchmark's total but not in the
        // step figures.
        if (!steps.next()) break;
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        // An id yielded more than once keeps its longest time, not the sum: steps of 2 ms and 5 ms
        // leave 5. A new id starts from the 0 that `operator[]` inserts.
        run.step_ms[steps.value()] = std::max(run.step_ms[steps.value()], ms);
        if (ms > run.longest_ms) {
            run.longest_ms = ms;
            run.longest_element = steps.value();
        }
    }
    return run;
}

void report(benchmark::State& state, const Run& run) {
    const LayoutCounts& counts = run.layout->counts();
    state.counters["pages"] = double(run.layout->pages().size());
    state.counters["passes"] = counts.passes;
    state.counters["longest_step_ms"] = run.longest_ms;
    state.counters["runt_trials"] = counts.runts.trials;
    state.counters["runts_accepted"] = counts.runts.accepted;
    state.counters["runt_ms"] = double(counts.runt_ns) / 1e6;
    state.counters["hyphenation_ms"] = double(counts.hyphenation_ns) / 1e6;
    // Pictures are decoded inside their step; the longest step of a text element apart.
    double text_ms = 0;
    QString text_element;
    for (const Section& section : run.layout->sections())
        for (const Element& element : section.elements)
            if (element.kind != QLatin1String("GraphicElement") && run.step_ms.count(element.id) && run.step_ms.at(element.id) > text_ms) {
                text_ms = run.step_ms.at(element.id);
                text_element = element.kind + QLatin1Char(' ') + element.id;
            }
    state.counters["longest_text_step_ms"] = text_ms;
    state.SetLabel(("longest step: " + run.longest_element + "; longest text step: " + text_element).toStdString());
}

void layout_benchmark(benchmark::State& state, const Json& chosen, bool runts = true, bool contents = false) {
    // A copy, because the contents section is inserted into it and the shared novel must stay as
    // it is for the other benchmarks. It is declared before `last`, so it also outlives the layout
    // made from it.
    Book book = novel().book;
    if (contents) {
        Section toc;
        toc.id = QStringLiteral("contents");
        toc.kind = QStringLiteral("Table of Contents");
        toc.region = QStringLiteral("front");
        toc.heading.id = QStringLiteral("contents:heading");
        toc.heading.kind = QStringLiteral("ChapterHeading");
        toc.heading.text = QStringLiteral("Contents");
        book.sections.insert(book.sections.begin(), toc);
    }
    Run last;
    // Only the last iteration's run is reported. Assigning over `last` frees the previous layout
    // within the timed loop, from the second iteration on.
    for (auto _ : state) last = lay_out(book, chosen, runts);
    report(state, last);
    if (contents) state.counters["complete"] = last.layout->complete() ? 1 : 0;
}

}  // namespace

static void BM_WholeBook(benchmark::State& state) {
    layout_benchmark(state, edition());
}
// The CPU figure covers all threads of the process, whereas the step counters come from
// `QElapsedTimer` and are wall time.
BENCHMARK(BM_WholeBook)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(3);

// Differs from BM_WholeBook only in the runt switch, so the gap between the two is what the
// correction costs in a whole layout.
static void BM_WholeBookWithoutRuntCorrection(benchmark::State& state) {
    layout_benchmark(state, edition(), false);
}
BENCHMARK(BM_WholeBookWithoutRuntCorrection)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(3);

static void BM_WholeBookWithoutHyphenation(benchmark::State& state) {
    layout_benchmark(state, edition({{"hyphenation", "off"}}));
}
BENCHMARK(BM_WholeBookWithoutHyphenation)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(3);

static void BM_WholeBookWithContents(benchmark::State& state) {
    layout_benchmark(state, edition(), true, true);
}
BENCHMARK(BM_WholeBookWithContents)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(1);

static void BM_WholeBookWithCapsAndOrnaments(benchmark::State& state) {
    layout_benchmark(state, edition({{"dropCapLines", 3}, {"ornament", "flourish"}, {"sceneBreak", "* * *"}}));
}
BENCHMARK(BM_WholeBookWithCapsAndOrnaments)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(3);

// What a finished layout keeps: the heap in use with it, less before it was made.
static void BM_RetainedMemory(benchmark::State& state) {
    // Fetched before the first heap reading, so the novel itself is not counted as retained.
    const Book& book = novel().book;
    double retained = 0;
    for (auto _ : state) {
        const double before = bench::heap_in_use();
        Run run = lay_out(book, edition());
        // Read while `run` is still alive. The generator and the temporary edition are already
        // gone by now, but the small map of step times is counted with the layout.
        retained = bench::heap_in_use() - before;
        benchmark::DoNotOptimize(run.layout->pages().size());
    }
    state.counters["retained_MB"] = retained / 1e6;
}
BENCHMARK(BM_RetainedMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

namespace {

// Takes the times by value because it sorts them. With an even count the median is the upper of
// the middle two: 1, 2, 3 and 9 ms give a median of 3 and a worst of 9.
void draw_counters(benchmark::State& state, std::vector<double> times) {
    std::sort(times.begin(), times.end());
    state.counters["pages"] = double(times.size());
    state.counters["median_page_ms"] = times.empty() ? 0 : times[times.size() / 2];
    state.counters["worst_page_ms"] = times.empty() ? 0 : times.back();
}

// Laid out once, on the first call, and kept for the process, so the drawing benchmarks can hold
// references into it and none of them times the layout.
const Run& furnished() {
    static const Run run = lay_out(novel().book, edition({{"dropCapLines", 3}, {"ornament", "flourish"}, {"sceneBreak", "* * *"}}));
    return run;
}

}  // namespace

static void BM_DrawEveryPageOnImage(benchmark::State& state) {
    const PrintLayout& layout = *furnished().layout;
    QImage image(int(layout.width()), int(layout.height()), QImage::Format_RGB32);
    std::vector<double> times;
    for (auto _ : state) {
        // Each iteration starts afresh, so the counters describe the last one only.
        times.clear();
        QPainter painter(&image);
        QElapsedTimer timer;
        for (int i = 0; i < int(layout.pages().size()); ++i) {
            timer.start();
            layout.draw_page(painter, i);
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    draw_counters(state, times);
}
BENCHMARK(BM_DrawEveryPageOnImage)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(2);

static void BM_DrawEveryPageOnPdf(benchmark::State& state) {
    const PrintLayout& layout = *furnished().layout;
    QTemporaryDir dir;
    std::vector<double> times;
    for (auto _ : state) {
        times.clear();
        QPdfWriter writer(dir.filePath(QStringLiteral("book.pdf")));
        writer.setResolution(96);
        // The layout's units are 96 to the inch, matching the resolution set above: a width of 576
        // gives a 6-inch page. Size and margins are set before the painter starts, because that
        // opens the first page.
        writer.setPageSize(QPageSize(QSizeF(layout.width() / 96, layout.height() / 96), QPageSize::Inch));
        writer.setPageMargins(QMarginsF());
        // Declared after the writer, so it is destroyed first and ends the document while the
        // writer still exists. That finishing work falls in the iteration's time but in no page's.
        QPainter painter(&writer);
        QElapsedTimer timer;
        for (int i = 0; i < int(layout.pages().size()); ++i) {
            timer.start();
            // The painter already began on page one, so a new page there would leave a blank sheet
            // in front. For later pages the cost of starting the page counts towards that page.
            if (i > 0) writer.newPage();
            layout.draw_page(painter, i);
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    draw_counters(state, times);
}
BENCHMARK(BM_DrawEveryPageOnPdf)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(1);

// Format PDF as the program steps it: one page per step of `pdf_pages`, the closing step (where
// the writer completes the file and replaces the target) included.
static void BM_FormatPdf(benchmark::State& state) {
    const PrintLayout& layout = *furnished().layout;
    QTemporaryDir dir;
    std::vector<double> times;
    for (auto _ : state) {
        times.clear();
        Generator<int> pages = pdf_pages(layout, dir.filePath(QStringLiteral("book.pdf")));
        QElapsedTimer timer;
        for (;;) {
            timer.start();
            const bool more = pages.next();
            // Recorded before the exit test, unlike in `lay_out`, so that the closing step gets an
            // entry and can show up as the worst time.
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
            if (!more) break;
        }
    }
    draw_counters(state, times);
}
BENCHMARK(BM_FormatPdf)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(1);
