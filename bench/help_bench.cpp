// The help articles: loading the shipped folder as the window does at start, and one keystroke in
// the help centre's search (the search, the result list and the first match shown) over the
// shipped articles and over 2,000 generated ones. Opening the problem report window (diagnostics
// collected, a saved draft restored) and the support window, each shown and painted on the
// interface thread; Time is wall clock, CPU the thread's own time, and first_* the first opening in
// the process (run one figure alone with --benchmark_filter for a cold first opening).
#include "common/json.h"
#include "help/content/help_content.h"
#include "help/help_center.h"
#include "help/report_dialog.h"
#include "help/support_dialog.h"
#include "timings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <functional>
#include <memory>

using namespace evrelle;

namespace {

const QStringList KEYSTROKES{QStringLiteral("m"), QStringLiteral("ma"), QStringLiteral("mar"), QStringLiteral("marg"),
                             QStringLiteral("margi"), QStringLiteral("margin"), QStringLiteral("margins"), QString()};

// 2,000 articles of about the shipped length, over eight categories.
QString generated_folder(const QTemporaryDir& folder) {
    const char* words[] = {"margin", "chapter", "reader", "export", "style", "heading", "page", "font", "beta", "cover"};
    Json list = Json::array();
    for (int index = 0; index < 2000; ++index) {
        std::string body;
        for (int word = 0; word < 60; ++word) body += std::string(words[(index + word * 7) % 10]) + (word % 12 == 11 ? ". " : " ");
        list.push_back({{"id", "topic_" + std::to_string(index)},
                        {"title", std::string("Topic ") + words[index % 10] + " " + std::to_string(index)},
                        {"category", std::string("Category ") + std::to_string(index % 8)},
                        {"summary", std::string("What the ") + words[(index + 3) % 10] + " setting does."},
                        {"body", {body, body, body}},
                        {"keywords", {words[(index + 5) % 10], "setting"}}});
    }
    QFile file(folder.filePath(QStringLiteral("generated.json")));
    if (file.open(QIODevice::WriteOnly)) file.write(QByteArray::fromStdString(list.dump()));
    return folder.path();
}

void type_in_search(benchmark::State& state, const QString& directory) {
    const help::HelpContent content(directory);
    help::HelpCenter center(content, {});
    qsizetype next = 0;
    for (auto _ : state) {
        center.search_field()->setText(KEYSTROKES[next]);
        next = (next + 1) % KEYSTROKES.size();
    }
}

// Whether a widget painted since `seen` was last cleared.
struct PaintWatch : QObject {
    bool seen = false;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) seen = true;
        return false;
    }
};

// Times `open()` (which makes the window) with the window shown and painted, as the Help menu
// opens it; the window is closed and destroyed outside the timing.
template <class Window, class Open>
void time_opening(benchmark::State& state, Open&& open, const std::function<bool(Window&)>& as_expected) {
    // Google Benchmark calls a figure several times; the first opening is the process's first.
    static bool first = true;
    static double first_wall = 0, first_cpu = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const double cpu = bench::thread_cpu_ms();
        std::unique_ptr<Window> window = open();
        PaintWatch watch;
        window->installEventFilter(&watch);
        window->show();
        QCoreApplication::processEvents();
        if (!watch.seen) window->repaint();
        if (first) {
            first_wall = bench::elapsed_ms(clock);
            first_cpu = bench::thread_cpu_ms() - cpu;
            first = false;
        }
        state.PauseTiming();
        const bool expected = as_expected(*window);
        window->close();
        window.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        if (!expected) {
            state.SkipWithError("the window did not open as expected");
            break;
        }
    }
    state.counters["first_wall_ms"] = first_wall;
    state.counters["first_cpu_ms"] = first_cpu;
}

}  // namespace

static void BM_LoadShippedHelp(benchmark::State& state) {
    for (auto _ : state) {
        const help::HelpContent content(help::resource_directory());
        benchmark::DoNotOptimize(content.ids().size());
    }
}
BENCHMARK(BM_LoadShippedHelp)->Unit(benchmark::kMillisecond);

static void BM_SearchKeystrokeShipped(benchmark::State& state) { type_in_search(state, help::resource_directory()); }
BENCHMARK(BM_SearchKeystrokeShipped)->Unit(benchmark::kMillisecond);

static void BM_SearchKeystrokeGenerated(benchmark::State& state) {
    const QTemporaryDir folder;
    type_in_search(state, generated_folder(folder));
}
BENCHMARK(BM_SearchKeystrokeGenerated)->Unit(benchmark::kMillisecond);

// Help › "Report a Problem…" with a draft left from an earlier session (aim: 100 ms).
static void BM_OpenReportDialogWithDraft(benchmark::State& state) {
    const QTemporaryDir folder;
    const QString draft = folder.filePath(QStringLiteral("feedback/draft.json"));
    {
        help::BugReportDialog earlier(nullptr, QStringLiteral("System"), false, draft);
        earlier.trying_field()->setPlainText(QStringLiteral("Exporting the manuscript to a print file with chapter headings."));
        earlier.happened_field()->setPlainText(QStringLiteral("The export stopped at chapter twelve and showed no message. ").repeated(20));
        if (!earlier.persist()) {
            state.SkipWithError("the draft could not be saved");
            return;
        }
    }
    time_opening<help::BugReportDialog>(
        state, [&] { return std::make_unique<help::BugReportDialog>(nullptr, QStringLiteral("System"), false, draft); },
        [](help::BugReportDialog& dialog) {
            return dialog.status_label()->text().startsWith(QStringLiteral("Your saved draft is restored")) &&
                   dialog.preview()->toPlainText().contains(QStringLiteral("chapter twelve"));
        });
}
BENCHMARK(BM_OpenReportDialogWithDraft)->Unit(benchmark::kMillisecond);

// Help › "Support Evrelle…" with the catalog's policy (aim: 150 ms). The status request runs on the
// dialog's worker; waiting for it at closing is outside the timing.
static void BM_OpenSupportDialog(benchmark::State& state) {
    time_opening<help::SupportDialog>(
        state, [] { return std::make_unique<help::SupportDialog>(nullptr, help::support_policy()); },
        [](help::SupportDialog& dialog) { return dialog.windowTitle() == QStringLiteral("Support Evrelle"); });
}
BENCHMARK(BM_OpenSupportDialog)->Unit(benchmark::kMillisecond);
