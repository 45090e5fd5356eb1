// A 3,000-word novel taken in one window through what an author does before and after publishing
// it: Format to its edition, the eleven Publish steps twice over, and the Insights dashboard over
// a year of readers. The resident size after each part (its workers done) and the highest of the
// whole run, beside the aim of 250 MB.
#include "bench_main.h"
#include "common/registry.h"
#include "common/workers.h"
#include "fixtures/manuscript.h"
#include "format_workspace/format_workspace.h"
#include "format_workspace/ui/format_window.h"
#include "format_workspace/ui/format_workspace_plugins.h"
#include "insights_year.h"
#include "manual_timings.h"
#include "model/storage/package.h"
#include "publish/author_step.h"
#include "publish/book_details_step.h"
#include "publish/check_steps/content_declaration_step.h"
#include "publish/check_steps/quality_check_step.h"
#include "publish/cover_step.h"
#include "publish/final_check_step.h"
#include "publish/preview_step.h"
#include "publish/pricing_step.h"
#include "publish/publish_plugins.h"
#include "publish/read_edition.h"
#include "publish/rights_step.h"
#include "publish/work_details.h"
#include "publishing/book.h"
#include "publishing/edition_record.h"
#include "resident_memory.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/prompts.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <benchmark/benchmark.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace evrelle;

namespace {

// Drives one real main window, unattended, and reports memory as counters rather than relying on
// the elapsed time. StepPrompts stands in for the author at each dialog, and settle() keeps the
// event loop turning so that posted work and drawing can go on. The benchmark saves and opens the
// novel, then takes a reading after each part. Nothing is torn down between the parts, so the
// readings build on each other, and the kernel's high-water mark is read last.
const Json ACCOUNT = {{"accountId", "bench-account"}, {"emailVerified", true}};

// Pumps events until the time is up. The 5 ms limit goes back to the clock between batches, but a
// single long handler can still overrun the wait.
void settle(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Each step's dialog is shown, left to draw what it draws for a moment, and closed as the author
// moving on would.
class StepPrompts : public shell::Prompts {
public:
    int shown = 0;
    // Never enters the dialog's own event loop, so a step cannot block the run. The dialog gets
    // its events from settle(), and Rejected tells the caller that nothing was accepted.
    int run(QDialog& dialog) override {
        ++shown;
        dialog.show();
        settle(300);
        dialog.repaint();
        dialog.hide();
        return QDialog::Rejected;
    }
    // Answers without showing a box, which would wait for a click. These are not counted in
    // `shown`.
    QMessageBox::StandardButton message(QWidget*, const shell::Message&) override { return QMessageBox::Ok; }
};

}  // namespace

static void BM_SmallNovelFormatPublishInsights(benchmark::State& state) {
    QTemporaryDir folder;
    Registry registry;
    format_workspace::install(registry);
    publish::install(registry);
    shell::WindowOptions options;
    options.timings = bench::MANUAL_TIMINGS;
    // Kept here as well as in the options, so that its count can be read after the steps.
    auto prompts = std::make_shared<StepPrompts>();
    options.prompts = prompts;
    options.registry = &registry;
    auto window = std::make_unique<shell::MainWindow>(folder.filePath(QStringLiteral("data")), false, options);
    window->resize(1400, 900);
    window->show();
    {
        // The block frees this copy of the novel before the first reading, so only what the window
        // holds is measured.
        model::ProjectRecord novel = testing::generate_manuscript({.chapters = 6, .words = 3000, .images = 2});
        novel.settings["publishing"] = publishing::metadata(novel);
        const QString path = folder.filePath(QStringLiteral("novel.pmq"));
        model::safe_save(path, novel);
        window->open_file(path);
    }
    shell::DocumentSession& session = *window->active_session();
    const auto settled_MB = [&] {
        settle(300);
        // An empty job is submitted to the session's worker and its result awaited before the size
        // is read.
        future_result(session.io().submit([] {}));
        return bench::resident("VmRSS:") / 1e6;
    };
    const std::vector<std::pair<const char*, void (*)(shell::MainWindow&, const Json&)>> steps{
        {"author", [](shell::MainWindow& w, const Json& a) { publish::show_author_profile(w, a); }},
        {"work_details", &publish::show_work_details},
        {"content_declaration", &publish::show_content_declaration},
        {"quality_check", &publish::show_quality_check},
        {"cover", &publish::show_cover},
        {"pricing", &publish::show_pricing},
        {"rights", &publish::show_rights},
        {"read_edition", &publish::show_read_edition},
        {"book_details", [](shell::MainWindow& w, const Json& a) { publish::show_book_details(w, a); }},
        {"preview", &publish::show_preview},
        {"final_check", [](shell::MainWindow& w, const Json& a) { publish::show_final_check(w, a); }},
    };

    for (auto _ : state) {
        state.counters["open_MB"] = settled_MB();

        // Format: the book reviewed, its findings left as they are, and the edition built.
        format_workspace::open_formatter(*window);
        auto* format = qobject_cast<format_workspace::FormatterWindow*>(session.formatter_window.data());
        // Waits up to five minutes with events running, and gives up with an error instead of
        // reading a half-finished state.
        if (!format || !QTest::qWaitFor([&] { return format->book().has_value(); }, 300000))
            return state.SkipWithError("the Format window did not review the book");
        Json intentional = Json::array();
        for (const publishing::Issue& issue : format->book()->issues) intentional.push_back(to_std(issue.id));
        format->data()["intentional"] = intentional;
        format->show();
        if (!format->ensure_initial_edition()) return state.SkipWithError("no edition to build");
        format->build_preview(true);
        // Tab indexes start at 0, so this is the sixth tab; it must be both reached and enabled.
        if (!QTest::qWaitFor([&] { return format->current_step() == 5 && format->tabs()->isTabEnabled(5); }, 300000))
            return state.SkipWithError("the edition was not built");
        state.counters["format_MB"] = settled_MB();

        // Gives publish_1_MB and publish_2_MB. Growth from the first to the second shows what
        // repeating the same steps adds, apart from their first-time loading.
        for (int round = 1; round <= 2; ++round) {
            for (const auto& [name, show] : steps) show(*window, ACCOUNT);
            state.counters["publish_" + std::to_string(round) + "_MB"] = settled_MB();
        }
        // The steps' own dialogs and those they open over themselves (the checks' wait).
        state.counters["publish_dialogs"] = prompts->shown;

        // Declared before the dashboard, which is given its address, so it is destroyed after it.
        bench::InsightsTabs tabs;
        library::InsightsDashboard dashboard(&tabs, bench::year_payload());
        dashboard.resize(1200, 1000);
        dashboard.show();
        for (int tab = 0; tab < tabs.tabs()->count(); ++tab) {
            dashboard.open_feature(tabs.tabs()->tabText(tab));
            settle(100);
        }
        // Read before retire(), with the Format window and the dashboard both still alive.
        state.counters["insights_MB"] = settled_MB();
        format->retire();
    }
    // VmHWM covers the whole life of the process and does not fall when memory is freed, so it
    // also includes generating the novel.
    state.counters["peak_MB"] = bench::resident("VmHWM:") / 1e6;
    state.counters["aim_MB"] = 250;
    for (shell::DocumentSession* each : window->sessions()) each->shutdown();
}
// One iteration, as a second would start from the memory and the peak left by the first.
BENCHMARK(BM_SmallNovelFormatPublishInsights)->Unit(benchmark::kMillisecond)->Iterations(1);
