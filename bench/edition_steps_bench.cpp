// The Format window's edition steps on the reference novel: the edition build for Export, a spread
// turn in Book Review, the PDF written from the Export step (every interface-thread step of the
// 20 ms poll, the closing one included), the EPUB on the storage worker with typing and an autosave
// meanwhile, the stale-manuscript check and Prepare Manuscript with its Undo. CPU time of the
// interface thread, which holds under a loaded machine, and wall time where a job runs elsewhere.
#include "bench_main.h"
#include "common/registry.h"
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "fixtures/manuscript.h"
#include "format_workspace/format_workspace.h"
#include "format_workspace/ui/export_step.h"
#include "format_workspace/ui/format_window.h"
#include "format_workspace/ui/format_workspace_plugins.h"
#include "format_workspace/ui/review_status_label.h"
#include "manual_timings.h"
#include "timings.h"
#include "model/mapping/record_snapshot.h"
#include "publishing/book.h"
#include "publishing/edition_record.h"
#include "publishing/preparation/preparation.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/prompts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

using namespace evrelle;

namespace {

using bench::measured;

// Save dialogs answered with a file in the benchmark's folder.
class SavePrompts : public shell::Prompts {
public:
    QString next;
    std::optional<QString> save_file_name(QWidget*, const QString&, const QString&, const QString&) override {
        return next;
    }
};

struct Fixture {
    QTemporaryDir folder;
    Registry registry;
    std::shared_ptr<SavePrompts> prompts = std::make_shared<SavePrompts>();
    std::unique_ptr<shell::MainWindow> window;
    format_workspace::FormatterWindow* format = nullptr;

    Fixture() {
        format_workspace::install(registry);
        shell::WindowOptions options;
        options.timings = bench::MANUAL_TIMINGS;
        options.prompts = prompts;
        options.registry = &registry;
        window = std::make_unique<shell::MainWindow>(folder.path(), false, options);
        model::ProjectRecord novel = testing::generate_manuscript();
        Json record{{"version", 1}, {"setup", publishing::default_setup()}};
        record["setup"]["title"] = "The Reference Novel";
        record["setup"]["author"] = "A. Writer";
        novel.settings["publishing"] = record;
        window->install_project(novel, std::nullopt);
        format_workspace::open_formatter(*window);
        format = qobject_cast<format_workspace::FormatterWindow*>(window->active_session()->formatter_window.data());
        if (!format || !QTest::qWaitFor([&] { return format->book().has_value(); }, 300000)) return;
        // Findings that only ask for a look are left as they are, as the author would.
        Json intentional = Json::array();
        for (const publishing::Issue& issue : format->book()->issues) intentional.push_back(to_std(issue.id));
        format->data()["intentional"] = intentional;
        // What the Review step opens once no decision is left.
        for (int step : {2, 4, 6}) format->tabs()->setTabEnabled(step, true);
        format->show();
        QApplication::processEvents();
    }
    ~Fixture() {
        if (format) format->retire();
        for (shell::DocumentSession* session : window->sessions()) session->shutdown();
    }
    bool ready() const { return format && format->book() && !publishing::blocked(*format->book()); }

    QPushButton* button(const QString& text) const {
        for (QPushButton* each : format->findChildren<QPushButton*>())
            if (each->text() == text) return each;
        return nullptr;
    }
    struct Steps {
        double longest = 0;
        double total = 0;
        double last = 0;  // the step that made `done` hold
    };
    // Runs the window's poll by hand every 20 ms until `done`.
    template <class Done>
    Steps poll_until(Done&& done) {
        format->timer()->stop();
        Steps steps;
        while (!done()) {
            QTest::qWait(1);
            steps.last = measured([&] { format->poll(); });
            steps.longest = std::max(steps.longest, steps.last);
            steps.total += steps.last;
        }
        return steps;
    }
};

// One window over the novel for every benchmark, closed before the application (a static would
// outlive it), whichever benchmarks the filter runs.
Fixture& fixture() {
    static Fixture* instance = [] {
        auto* made = new Fixture;
        bench::before_application_ends([made] { delete made; });
        return made;
    }();
    return *instance;
}

}  // namespace

static void BM_EditionBuildForExport(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ready() || !f.format->ensure_initial_edition()) return state.SkipWithError("no review-ready book");
    double longest = 0, closing = 0, cpu = 0, wall = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        f.format->build_preview(true);
        const Fixture::Steps steps =
            f.poll_until([&] { return f.format->current_step() == 5 && f.format->tabs()->isTabEnabled(5); });
        wall = double(clock.elapsed());
        longest = std::max(longest, steps.longest);
        closing = std::max(closing, steps.last);
        cpu = steps.total;
    }
    state.counters["layout_cpu_ms"] = cpu;
    state.counters["wall_ms"] = wall;
    state.counters["longest_ui_step_cpu_ms"] = longest;
    // The step that shows the finished preview on the Export page.
    state.counters["closing_ui_step_cpu_ms"] = closing;
}
BENCHMARK(BM_EditionBuildForExport)->Unit(benchmark::kMillisecond)->Iterations(2);

static void BM_PdfFromTheExportStep(benchmark::State& state) {
    Fixture& f = fixture();
    QPushButton* pdf = f.ready() ? f.button(QStringLiteral("Export Print PDF…")) : nullptr;
    if (!pdf || !pdf->isEnabled()) return state.SkipWithError("no interior to export");
    double longest = 0, wall = 0;
    for (auto _ : state) {
        f.prompts->next = f.folder.filePath(QStringLiteral("interior.pdf"));
        QElapsedTimer clock;
        clock.start();
        pdf->click();
        const Fixture::Steps steps = f.poll_until([&] { return pdf->isEnabled(); });
        wall = double(clock.elapsed());
        longest = std::max(longest, steps.longest);
    }
    state.counters["wall_ms"] = wall;
    state.counters["longest_ui_step_cpu_ms"] = longest;
}
BENCHMARK(BM_PdfFromTheExportStep)->Unit(benchmark::kMillisecond)->Iterations(2);

// While the EPUB is written on the storage worker: keystrokes in a line edit of the same
// interface thread, each timed until it has painted, between the window's 20 ms polls; and an
// autosave asked for as the export starts (the Format record changed, the text did not: an edit of
// the manuscript would cancel the export), written behind it on the same worker.
static void BM_EpubOnTheStorageWorker(benchmark::State& state) {
    Fixture& f = fixture();
    QPushButton* epub = f.ready() ? f.button(QStringLiteral("Export EPUB…")) : nullptr;
    if (!epub) return state.SkipWithError("no edition");
    shell::DocumentSession& session = *f.window->active_session();
    QLineEdit typed;
    typed.show();
    QTest::keyClick(&typed, Qt::Key_A);  // its first paint is not the job's doing
    typed.repaint();
    std::vector<double> keys, keys_cpu, saved;
    double wall = 0, start = 0, longest_poll = 0;
    for (auto _ : state) {
        f.prompts->next = f.folder.filePath(QStringLiteral("book.epub"));
        QElapsedTimer clock;
        clock.start();
        start = std::max(start, measured([&] { epub->click(); }));
        f.format->persist();
        QElapsedTimer autosave;
        autosave.start();
        bool saving = session.autosave();
        f.format->timer()->stop();
        const auto written = [&] { return f.format->status()->text().startsWith(QStringLiteral("Reflowable EPUB saved")); };
        while (!written()) {
            QElapsedTimer key;
            key.start();
            keys_cpu.push_back(measured([&] {
                QTest::keyClick(&typed, Qt::Key_A);
                typed.repaint();
            }));
            keys.push_back(bench::elapsed_ms(key));
            longest_poll = std::max(longest_poll, measured([&] { f.format->poll(); }));
            if (saving && (session.poll_storage(), !session.pending())) {
                saved.push_back(bench::elapsed_ms(autosave));
                saving = false;
            }
            QTest::qWait(20);
        }
        wall = double(clock.elapsed());
        while (saving && (session.poll_storage(), session.pending())) QTest::qWait(2);
        if (saving) saved.push_back(bench::elapsed_ms(autosave));
        f.format->set_status({});
    }
    state.counters["wall_ms"] = wall;
    state.counters["start_cpu_ms"] = start;
    state.counters["longest_poll_cpu_ms"] = longest_poll;
    state.counters["key_p99_ms"] = bench::percentile(keys, 0.99);
    state.counters["key_cpu_p99_ms"] = bench::percentile(keys_cpu, 0.99);
    state.counters["autosave_written_ms"] = bench::median(saved);
}
BENCHMARK(BM_EpubOnTheStorageWorker)->Unit(benchmark::kMillisecond)->Iterations(2);

static void BM_StaleManuscriptCheck(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ready()) return state.SkipWithError("no book");
    shell::DocumentSession& session = *f.window->active_session();
    for (auto _ : state) {
        const bool same = format_workspace::manuscript_revision(session) == f.format->book()->source_revision;
        benchmark::DoNotOptimize(same);
    }
}
BENCHMARK(BM_StaleManuscriptCheck)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_SpreadTurn(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ready()) return state.SkipWithError("no book");
    f.format->navigate_step(6);
    f.poll_until([&] { return f.format->current_step() == 6; });
    QApplication::processEvents();
    QPushButton* next = f.button(QStringLiteral("Next spread ›"));
    QPushButton* previous = f.button(QStringLiteral("‹ Previous spread"));
    if (!next) return state.SkipWithError("no Book Review step");
    double longest = 0;
    int turns = 0;
    for (auto _ : state) {
        QPushButton* turn = next->isEnabled() || !previous->isEnabled() ? next : previous;
        const double step = measured([&] {
            turn->click();
            f.format->repaint();
        });
        longest = std::max(longest, step);
        ++turns;
    }
    state.counters["longest_turn_cpu_ms"] = longest;
}
BENCHMARK(BM_SpreadTurn)->Unit(benchmark::kMillisecond)->Iterations(20);

// Last: the manuscript changes, so the window needs a new review afterwards.
static void BM_PrepareManuscriptAndUndo(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.format) return state.SkipWithError("no window");
    shell::DocumentSession& session = *f.window->active_session();
    double apply = 0, undo = 0;
    int changed = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        changed = publishing::apply_to_manuscript(session);
        QApplication::processEvents();
        apply = double(clock.restart());
        session.editor()->core().document()->undo();
        QApplication::processEvents();
        undo = double(clock.elapsed());
    }
    state.counters["paragraphs"] = changed;
    state.counters["apply_wall_ms"] = apply;
    state.counters["undo_wall_ms"] = undo;
}
BENCHMARK(BM_PrepareManuscriptAndUndo)->Unit(benchmark::kMillisecond)->Iterations(2);
