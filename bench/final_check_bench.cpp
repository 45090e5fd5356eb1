// Publish's last step and the listing page on the generated 120,000-word novel: the Final Check
// screen from the call until it shows, with the manuscript fingerprint already kept (and the first
// opening that computes it), and the longest turn of the interface thread while a listing save
// waits ten seconds for its draft (another writer holds the draft's lock). CPU time of the
// interface thread, which holds on a loaded machine.
#include "author_hub/file_locks.h"
#include "common/registry.h"
#include "fixtures/manuscript.h"
#include "publish/draft_rules.h"
#include "publish/draft_store.h"
#include "publish/final_check_step.h"
#include "publish/listing_page.h"
#include "publish/publish_hooks.h"
#include "publish/publish_plugins.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shown_window.h"
#include "timings.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>

using namespace evrelle;

namespace {

using bench::report;
using bench::thread_cpu_ms;

// A window with the publishing plugins on a temporary folder. Each benchmark makes its own, so
// wizard state and drafts do not carry over from one to the other.
class Desk {
public:
    Desk() {
        // The plugins must be in the registry before the window is built from it.
        publish::install(registry_);
        window_ = bench::shown_window(folder_.filePath(QStringLiteral("data")), registry_, {1400, 900});
        window_->install_project(testing::generate_manuscript(), std::nullopt);
        QApplication::processEvents();
    }
    ~Desk() {
        for (shell::DocumentSession* session : window_->sessions()) session->shutdown();
        window_->close();
    }
    shell::MainWindow& window() { return *window_; }
    // Goes through the hooks in the same registry the window was built on, so it needs the
    // installation done in the constructor.
    QString fingerprint() { return registry_.get<publish::PublishHooks>()._publish_manuscript_fingerprint(*window_); }

private:
    QTemporaryDir folder_;
    Registry registry_;
    std::unique_ptr<shell::MainWindow> window_;
};

// Every section ready for publishing against `print`.
Json ready_sections(const QString& print) {
    // The content check and the quality check both carry this one value, so both refer to the same
    // state of the manuscript.
    const std::string fingerprint = print.toStdString();
    return Json{{"authorProfile", {{"name", "Ann Writer"}}},
                {"workDetails", {{"title", "The Long Book"}, {"blurb", "A long walk."}, {"genre", "Literary"}}},
                {"contentDeclaration",
                 {{"authorConfirmed", true},
                  {"ratings", {{"violence", "mild"}, {"strong_language", "moderate"}}},
                  {"contentCheck", {{"ran", true}, {"manuscriptFingerprint", fingerprint}}}}},
                {"qualityCheck",
                 {{"ran", true}, {"manuscriptFingerprint", fingerprint}, {"errors", Json::array()}, {"authorReviewed", true},
                  {"stats", {{"words", 120000}}}}},
                {"cover", {{"rightsConfirmed", true}, {"safetyConfirmed", true}, {"aiDeclaration", "none"}}},
                {"pricing", {{"saleType", "paid"}, {"price", "4.99"}, {"availability", "immediate"}}},
                {"rights", {{"authorityConfirmed", true}, {"licenseConfirmed", true}, {"accuracyConfirmed", true}}}};
}

// CPU time from the call until the Final Check dialog has shown and handled its first events.
double open_final_check(shell::MainWindow& window) {
    double shown = 0;
    const double start = thread_cpu_ms();
    // The timer is queued first because the call below is expected to stay in the dialog's own
    // event loop. It fires inside that loop, handles the pending events, takes the time and
    // rejects the dialog, which lets the call return. The lambda writes to locals of this
    // function, so it has to run before the return.
    QTimer::singleShot(0, &window, [&] {
        QApplication::processEvents();
        // Taken before the dialog is rejected, so closing it is not part of the result.
        shown = thread_cpu_ms() - start;
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
    });
    publish::show_final_check(window, Json{{"accountId", "bench"}, {"emailVerified", true}},
                              [](shell::MainWindow&, const Json&, QWidget*) { return false; });
    return shown;
}

void BM_FinalCheckOpens(benchmark::State& state) {
    Desk desk;
    shell::MainWindow& window = desk.window();
    // The checks name the fingerprint the step computes at its first opening.
    publish::WizardState& wizard = publish::wizard_state(window);
    // `wizard` is a reference to the window's own state: the cover and sections set here are what
    // the step finds when it opens.
    wizard.cover_bytes = QByteArray("cover");
    // This span covers computing the fingerprint, building the sections and the first opening. It
    // runs before the loop, so the reported times hold later openings only.
    const double first_cpu = thread_cpu_ms();
    wizard.sections = ready_sections(desk.fingerprint());
    open_final_check(window);
    const double first = thread_cpu_ms() - first_cpu;
    std::vector<double> times;
    for (auto _ : state) times.push_back(open_final_check(window));
    report(state, times);
    state.counters["first_open_with_fingerprint_cpu_ms"] = first;
}
BENCHMARK(BM_FinalCheckOpens)->Unit(benchmark::kMillisecond)->Iterations(10);

// Measures how long the interface thread is kept busy in one go while a save cannot get its draft.
// The click, every turn during the wait and every turn after the release compete for the same
// maximum.
void BM_InterfaceWhileAListingSaveWaits(benchmark::State& state) {
    Desk desk;
    shell::MainWindow& window = desk.window();
    const publish::ListingBook book{QStringLiteral("bench-listing"), QStringLiteral("Listed"), {}, {}};
    double longest = 0;
    int turns = 0;
    for (auto _ : state) {
        publish::ListingPage page(window, book);
        page.resize(1100, 800);
        page.show();
        while (page.pending()) QApplication::processEvents(QEventLoop::AllEvents, 50);
        const QString path = page.draft_path();
        // Taken only after the page has finished loading and before the click, so that it is the
        // save that meets the lock and not the loading.
        auto held = author_hub::lock_file(path);
        page.price()->setText(QStringLiteral("4.99"));
        page.confirmation()->setChecked(true);
        // The click counts as a turn of its own, since a save that blocked right there would never
        // show in the loops below. If the click takes 12 ms and the longest later turn 3 ms, the
        // result is 12.
        longest = std::max(longest, [&] {
            const double start = thread_cpu_ms();
            page.save_button()->click();
            return thread_cpu_ms() - start;
        }());
        QElapsedTimer waited;
        waited.start();
        // The ten seconds are wall time, while each turn is measured in CPU time, so the sleep
        // adds nothing to a turn. With at least 5 ms of sleep per round, there are at most about
        // 2,000 turns.
        while (waited.elapsed() < 10000) {
            const double start = thread_cpu_ms();
            QApplication::processEvents();
            longest = std::max(longest, thread_cpu_ms() - start);
            ++turns;
            QThread::msleep(5);
        }
        // The lock must go before the next loop, which runs until the save is done. Those last
        // turns count towards the longest one but not towards `turns`.
        held.unlock();
        while (page.pending()) {
            const double start = thread_cpu_ms();
            QApplication::processEvents();
            longest = std::max(longest, thread_cpu_ms() - start);
            QThread::msleep(5);
        }
    }
    state.counters["longest_ui_turn_cpu_ms"] = longest;
    state.counters["turns"] = turns;
}
BENCHMARK(BM_InterfaceWhileAListingSaveWaits)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
