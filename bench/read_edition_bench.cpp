// Publish steps 8 to 10 in a window that has the generated 120,000-word novel (10 pictures, a
// Format record) open and saved: a designer control changed until its preview has repainted, the
// Preview step from its command until painted, and one refresh of the Book Details step. Wall
// time and the interface thread's CPU time per operation.
#include "publish_desk.h"
#include "publish/book_details_step.h"
#include "publish/draft_store.h"
#include "publish/preview_step.h"
#include "publish/read_edition.h"
#include "timings.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <functional>
#include <memory>

using namespace evrelle;
using bench::elapsed_ms;
using bench::report;
using bench::thread_cpu_ms;

namespace {

const Json READ_ACCOUNT = {{"accountId", "bench-account"}, {"emailVerified", true}};

// The window with the wizard's sections as the earlier steps leave them.
bench::PublishDesk& desk() {
    static bench::PublishDesk* kept = [] {
        auto* made = new bench::PublishDesk;
        publish::WizardState& wizard = publish::wizard_state(made->window());
        wizard.sections["workDetails"] = {{"title", "The Novel"}, {"type", "novel"}};
        wizard.sections["authorProfile"] = {{"name", "Bench Author"}, {"bio", "Writes benchmarks."}};
        wizard.sections["readEdition"] = publish::read_edition_defaults();
        wizard.sections["bookDetails"] = {{"enabled", Json::object()}, {"dedication", "For the reader."}};
        return made;
    }();
    return *kept;
}

// Runs `step`; once its dialog shows, times `operation` `count` times on it (wall and interface
// thread CPU). With `settle`, the events each operation leaves behind (work deferred past the
// repaint) are run too and reported with it as "settled". The dialog is then cancelled.
void time_in_step(benchmark::State& state, const std::function<void(shell::MainWindow&, const Json&)>& step,
                  int count, const std::function<bool(QDialog&)>& operation, bool settle = false) {
    bench::PublishDesk& novel = desk();
    std::vector<double> wall, cpu, settled_wall, settled_cpu;
    for (auto _ : state) {
        novel.prompts->on_dialog = [&](QDialog& dialog) {
            dialog.show();
            QApplication::processEvents();
            for (int i = 0; i < count; ++i) {
                QElapsedTimer clock;
                clock.start();
                const double cpu_start = thread_cpu_ms();
                {
                    const bench::CountedSpan counted;
                    if (!operation(dialog)) return;
                }
                wall.push_back(elapsed_ms(clock));
                cpu.push_back(thread_cpu_ms() - cpu_start);
                if (!settle) continue;
                QApplication::processEvents();
                settled_wall.push_back(elapsed_ms(clock));
                settled_cpu.push_back(thread_cpu_ms() - cpu_start);
            }
        };
        step(novel.window(), READ_ACCOUNT);
    }
    novel.prompts->on_dialog = nullptr;
    report(state, wall);
    state.counters["cpu_median_ms"] = bench::median(cpu);
    if (!settle) return;
    state.counters["settled_median_ms"] = bench::median(settled_wall);
    state.counters["settled_cpu_median_ms"] = bench::median(settled_cpu);
}

// "Chapter Number Style" switched between two entries, each until the dialog has repainted, and
// until the whole novel is in the preview ("settled").
void BM_DesignerChange(benchmark::State& state) {
    time_in_step(state, publish::show_read_edition, 10, [](QDialog& dialog) {
        for (QComboBox* style : dialog.findChildren<QComboBox*>()) {
            if (style->accessibleName() != QLatin1String("Chapter Number Style")) continue;
            style->setCurrentIndex((style->currentIndex() + 1) % 2);
            dialog.repaint();
            return true;
        }
        return false;
    }, true);
}
BENCHMARK(BM_DesignerChange)->Unit(benchmark::kMillisecond)->Iterations(1);

// From the Preview command until its dialog has painted once.
void BM_PreviewShown(benchmark::State& state) {
    bench::PublishDesk& novel = desk();
    bench::time_step_openings(state, novel, [&] { publish::show_preview(novel.window(), READ_ACCOUNT); });
}
BENCHMARK(BM_PreviewShown)->Unit(benchmark::kMillisecond)->Iterations(5);

// One refresh of the Book Details step: the pages composed and the next one shown.
void BM_BookDetailsRefresh(benchmark::State& state) {
    const auto show = [](shell::MainWindow& window, const Json& account) { publish::show_book_details(window, account); };
    time_in_step(state, show, 20, [](QDialog& dialog) {
        auto* content = dialog.findChild<publish::DetailsContent*>(QStringLiteral("DetailsContent"));
        if (content) content->move(1);
        return content != nullptr;
    });
}
BENCHMARK(BM_BookDetailsRefresh)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
