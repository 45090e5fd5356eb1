// The beta dashboard in a window signed in to a real evrelle-service on loopback, with the
// generated 120,000-word novel open and its beta read in the journal (ten readers, five sendings,
// 200 comments) and 200 saved reader contacts: opening the page until painted, a later render (the
// same data, and data with new progress), the Reader List expanded to all 200 contacts, one idle tick of the result poll, and typing at
// page 200 while the dashboard lives hidden (and, first, before any dashboard). Each
// reports wall and interface-thread CPU time: on a shared machine the wall time includes waits for
// a core.
#include "accounts/account_client.h"
#include "accounts/ui/accounts_plugins.h"
#include "author_hub/catalog.h"
#include "author_hub/hub/hub_plugins.h"
#include "author_hub/hub/hub_window.h"
#include "beta/ui/dashboard_page.h"
#include "beta_read.h"
#include "common/registry.h"
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "layout/book_layout.h"
#include "library/ui/library_plugins.h"
#include "local_service.h"
#include "page_200.h"
#include "reader_integration/ui/reader_controller.h"
#include "reader_integration/ui/reader_plugins.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shown_window.h"
#include "timings.h"
#include "typing.h"
#include "workspace/workspace_plugins.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <benchmark/benchmark.h>
#include <memory>
#include <stdexcept>

using namespace evrelle;

namespace {

constexpr int READERS = 10;
constexpr int CONTACTS = 200;

class Desk {
public:
    Desk() {
        bench::LocalService::instance();
        const Json profile = accounts::account_client().accept_terms();
        const QString owner = json_text(json_member(profile, "account", null_json()), "accountId");
        accounts::install(registry_);
        workspace::install(registry_);
        author_hub::install(registry_);
        reader::install(registry_);
        library::install(registry_);
        beta::install(registry_);
        window_ = bench::shown_window(folder_.filePath(QStringLiteral("data")), registry_, {1400, 900});
        window_->install_project(testing::generate_manuscript(), std::nullopt);
        author_hub::refresh_author_access(*window_, profile);
        // The window's own controller: the hub's pages already hold its journal, so a second one
        // put in its place would leave them reading a journal that is gone.
        controller_ = dynamic_cast<reader::ReaderController*>(window_->reader_integration());
        if (!controller_) throw std::runtime_error("the window has no reader controller");
        // Its passes are measured elsewhere; here only the dashboard's own timers run.
        controller_->timer().stop();

        document_ = json_text(window_->project().manifest, "projectId");
        QStringList readers;
        for (int n = 0; n < CONTACTS; ++n) {
            const QString email = QStringLiteral("reader%1@example.com").arg(n);
            const QString id = controller_->store().add_reader(email, QStringLiteral("Reader %1").arg(n + 1));
            if (n < READERS) {
                readers.append(id);
                emails_.append(email);
            }
        }
        bench::add_beta_read(controller_->store(), document_, QStringLiteral("The Long Book"), readers);
        author_hub::catalog::register_project_as(owner, window_->location(), document_, QStringLiteral("The Long Book"), {},
                                                 QLatin1String(author_hub::catalog::BETA_MANUSCRIPTS), false);
        author_hub::show_author_workspace(*window_);
        settle();
        record_ = author_hub::make_project(document_, QStringLiteral("The Long Book"));
        record_->kind = author_hub::AuthorProjectKind::BETA;
        record_->extra["beta_state"] = "active";
    }
    ~Desk() {
        controller_->close();
        for (shell::DocumentSession* session : window_->sessions()) session->shutdown();
        window_->close();
    }

    shell::MainWindow& window() { return *window_; }
    const author_hub::ProjectPtr& record() const { return record_; }

    // Opens the dashboard and lets its first cloud load come back from the service; the rows then
    // become those of ten reading readers.
    beta::BetaDashboard& open_settled() {
        beta::BetaDashboard* page = beta::show_dashboard(*window_, record_);
        QElapsedTimer waited;
        waited.start();
        while ((page->future || waited.elapsed() < 300) && waited.elapsed() < 20000) QTest::qWait(20);
        page->cloud = bench::cloud_answer(document_, emails_);
        page->render();
        QApplication::processEvents();
        return *page;
    }

    // Until every hub load and paint has been handled.
    void settle() {
        const author_hub::AuthorHub* hub = author_hub::bridge(*window_)->hub;
        QElapsedTimer waited;
        waited.start();
        while (hub && hub->load_pending() && waited.elapsed() < 20000) QTest::qWait(20);
        QApplication::processEvents();
    }

private:
    QTemporaryDir folder_;
    Registry registry_;
    std::unique_ptr<shell::MainWindow> window_;
    reader::ReaderController* controller_ = nullptr;
    QString document_;
    QStringList emails_;
    author_hub::ProjectPtr record_;
};

Desk& desk() {
    static Desk* made = [] {
        auto* desk = new Desk;
        bench::before_application_ends([desk] { delete desk; });
        return desk;
    }();
    return *made;
}

// Times `step` and the paint it leads to: wall into `wall`, the interface thread's CPU into `cpu`.
template <class Step>
void timed(Step&& step, std::vector<double>& wall, std::vector<double>& cpu) {
    QElapsedTimer clock;
    clock.start();
    const double cpu_start = bench::thread_cpu_ms();
    {
        const bench::CountedSpan counted;
        step();
        QApplication::processEvents();
    }
    cpu.push_back(bench::thread_cpu_ms() - cpu_start);
    wall.push_back(bench::elapsed_ms(clock));
}

void report(benchmark::State& state, const std::vector<double>& wall, const std::vector<double>& cpu) {
    bench::report(state, wall);
    state.counters["cpu_median_ms"] = bench::median(cpu);
    state.counters["cpu_p99_ms"] = bench::percentile(cpu, 0.99);
    state.counters["cpu_worst_ms"] = bench::percentile(cpu, 1.0);
}

// Typing at page 200 of the open novel, with the dashboard alive behind it or never opened.
void type_at_page_200(benchmark::State& state, bool dashboard) {
    Desk& held = desk();
    if (dashboard) held.open_settled();
    held.window().show_write_workspace();
    QApplication::processEvents();
    editor::PagedEditor& editor = *held.window().active_session()->editor();
    editor.core().repaginate();
    bench::caret_on_page_200(editor);
    QApplication::processEvents();
    std::vector<double> keys, cpu;
    for (auto _ : state) keys = bench::keystrokes_until_paint(editor, 120, [] { QTest::qWait(200); }, &cpu);
    report(state, keys, cpu);
    author_hub::show_author_workspace(held.window());
    held.settle();
}

// First of all: no dashboard has been opened yet.
void BM_KeystrokeWithoutDashboard(benchmark::State& state) { type_at_page_200(state, false); }
BENCHMARK(BM_KeystrokeWithoutDashboard)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Opening until painted. The Reader List shows the rows in sight at once and builds the others in
// idle turns afterwards: their whole CPU time and the longest turn are reported too.
void BM_OpenDashboard(benchmark::State& state) {
    Desk& held = desk();
    std::vector<double> wall, cpu, fill, longest_turn;
    for (auto _ : state) {
        beta::BetaDashboard* page = nullptr;
        timed([&] { page = beta::show_dashboard(held.window(), held.record()); }, wall, cpu);
        state.PauseTiming();
        double filled = 0, longest = 0;
        QElapsedTimer waited;
        waited.start();
        while (page->contact_scroll->built() < CONTACTS && waited.elapsed() < 20000) {
            const double start = bench::thread_cpu_ms();
            QApplication::processEvents();
            const double turn = bench::thread_cpu_ms() - start;
            filled += turn;
            longest = std::max(longest, turn);
        }
        fill.push_back(filled);
        longest_turn.push_back(longest);
        held.settle();
        state.ResumeTiming();
    }
    report(state, wall, cpu);
    state.counters["rest_of_list_cpu_ms"] = bench::median(fill);
    state.counters["longest_idle_turn_cpu_ms"] = bench::percentile(longest_turn, 1.0);
}
BENCHMARK(BM_OpenDashboard)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_RenderAgain(benchmark::State& state) {
    beta::BetaDashboard& page = desk().open_settled();
    std::vector<double> wall, cpu;
    for (auto _ : state) timed([&] { page.render(); }, wall, cpu);
    report(state, wall, cpu);
    state.counters["readers"] = double(page.data.readers.size());
}
BENCHMARK(BM_RenderAgain)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();

// A later render after a load in which every reader read further: the sections that show progress
// are built again, the Reader List's rows change in place.
void BM_RenderAfterProgress(benchmark::State& state) {
    beta::BetaDashboard& page = desk().open_settled();
    std::vector<double> wall, cpu;
    double step = 0;
    for (auto _ : state) {
        step += 0.001;
        for (OrderedJson& row : (*page.cloud)["betaProgress"]) row["progress"] = row["progress"].get<double>() + step;
        timed([&] { page.render(); }, wall, cpu);
    }
    report(state, wall, cpu);
}
BENCHMARK(BM_RenderAfterProgress)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();

// "View all (200)": the Reader List rebuilt with every contact.
void BM_ExpandTwoHundredContacts(benchmark::State& state) {
    beta::BetaDashboard& page = desk().open_settled();
    std::vector<double> wall, cpu;
    for (auto _ : state) {
        timed([&] { page.show_contacts(); }, wall, cpu);
        state.PauseTiming();
        page.show_contacts();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    report(state, wall, cpu);
}
BENCHMARK(BM_ExpandTwoHundredContacts)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

// The 150 ms poll with nothing running.
void BM_IdleFinishTick(benchmark::State& state) {
    beta::BetaDashboard& page = desk().open_settled();
    if (page.future || page.invite_future) state.SkipWithError("work still running");
    std::vector<double> wall, cpu;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const double cpu_start = bench::thread_cpu_ms();
        page.finish();
        cpu.push_back(bench::thread_cpu_ms() - cpu_start);
        wall.push_back(bench::elapsed_ms(clock));
    }
    report(state, wall, cpu);
}
BENCHMARK(BM_IdleFinishTick)->Unit(benchmark::kMicrosecond)->Iterations(1000);

void BM_KeystrokeWithHiddenDashboard(benchmark::State& state) { type_at_page_200(state, true); }
BENCHMARK(BM_KeystrokeWithHiddenDashboard)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
