// The Format window's Design step on the reference novel: the live preview of the complete
// interior from the request to the finished pages (the sum of its 12 ms slices and the longest
// single step of the interface thread), and the section editor's page preview of one chapter of
// about forty pages. CPU time of the interface thread, which holds under a loaded machine.
#include "fixtures/manuscript.h"
#include "format_workspace/ui/live_preview.h"
#include "format_workspace/ui/section_editor.h"
#include "format_workspace/ui/step_links.h"
#include "publishing/print/print_layout.h"
#include "publishing/print/stepper.h"
#include "review_desk.h"
#include "timings.h"

#include <QApplication>
#include <QSplitter>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>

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
