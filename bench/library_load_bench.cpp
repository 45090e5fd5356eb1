// The author library as the hub loads it in a window signed in to a real evrelle-service on
// loopback, with 20 saved copies of the generated 120,000-word novel in the author's Format
// catalog, each with a stored Format cover: the first load (every package read for its cover) and
// a load after it (the packages unchanged), each until the final result is shown, with the
// interface thread's longest step while it runs; and the saved records' covers attached again
// when no package changed.
#include "accounts/account_client.h"
#include "author_hub/catalog.h"
#include "author_hub/hub/author_hub.h"
#include "author_hub/hub/hub_plugins.h"
#include "author_hub/hub/hub_window.h"
#include "beta/cover_images.h"
#include "common/ids.h"
#include "common/json.h"
#include "common/registry.h"
#include "fixtures/manuscript.h"
#include "library/books.h"
#include "library/ui/library_plugins.h"
#include "local_service.h"
#include "model/storage/package.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shown_window.h"
#include "step_probe.h"
#include "timings.h"
#include "workspace/workspace_plugins.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <memory>
#include <string>

using namespace evrelle;

namespace {

constexpr int SAVED_NOVELS = 20;

class Library {
public:
    Library() {
        bench::LocalService::instance();
        const Json profile = accounts::account_client().accept_terms();
        const QString owner = json_text(json_member(profile, "account", null_json()), "accountId");
        workspace::install(registry_);
        author_hub::install(registry_);
        library::install(registry_);
        window_ = bench::shown_window(folder_.filePath(QStringLiteral("data")), registry_, {1400, 900});
        author_hub::refresh_author_access(*window_, profile);
        QApplication::processEvents();

        // Each copy its own manuscript with the Format cover an author would have made.
        model::ProjectRecord novel = testing::generate_manuscript();
        const QByteArray cover = beta::image_bytes(beta::placeholder(QStringLiteral("Saved Novel"), QStringLiteral("An Author")));
        novel.settings["publishing"] = Json{{"editions", Json::array({Json{{"cover", {{"resourceReference", "format/cover-1.png"}}}}})}};
        novel.extra.set("format/cover-1.png", cover);
        for (int n = 0; n < SAVED_NOVELS; ++n) {
            const QString id = uid();
            novel.manifest["projectId"] = id.toStdString();
            const QString path = QDir(folder_.path()).filePath(QStringLiteral("novel-%1.pmq").arg(n + 1));
            model::safe_save(path, novel);
            author_hub::catalog::register_project_as(owner, window_->location(), id, QStringLiteral("Saved Novel %1").arg(n + 1),
                                                     path, QString::fromLatin1(author_hub::catalog::FORMAT_PROJECTS), true);
        }
    }
    ~Library() {
        for (shell::DocumentSession* session : window_->sessions()) session->shutdown();
        window_->close();
    }
    shell::MainWindow& window() { return *window_; }

private:
    QTemporaryDir folder_;
    Registry registry_;
    std::unique_ptr<shell::MainWindow> window_;
};

struct LoadFigures {
    double final_ms = 0, ui_cpu_ms = 0, process_cpu_ms = 0;
    size_t projects = 0;
};

// Starts a load with `start` and runs the event loop until its final result is shown.
template <class Start>
LoadFigures load(author_hub::AuthorHub*& hub, shell::MainWindow& window, Start&& start, bench::StepProbe& probe) {
    LoadFigures figures;
    QElapsedTimer clock;
    const double ui_start = bench::thread_cpu_ms();
    const double process_start = bench::process_cpu_ms();
    probe.start();
    clock.start();
    start();
    hub = author_hub::bridge(window)->hub;
    QEventLoop loop;
    QTimer check;
    check.setInterval(1);
    QObject::connect(&check, &QTimer::timeout, [&] {
        if ((hub && !hub->load_pending()) || clock.elapsed() > 120000) loop.quit();
    });
    check.start();
    loop.exec();
    figures.final_ms = bench::elapsed_ms(clock);
    probe.stop();
    figures.ui_cpu_ms = bench::thread_cpu_ms() - ui_start;
    figures.process_cpu_ms = bench::process_cpu_ms() - process_start;
    figures.projects = hub ? hub->projects().size() : 0;
    return figures;
}

void report(benchmark::State& state, const std::string& prefix, const LoadFigures& figures, const bench::StepProbe& probe) {
    state.counters[prefix + "final_ms"] = figures.final_ms;
    state.counters[prefix + "ui_cpu_ms"] = figures.ui_cpu_ms;
    state.counters[prefix + "process_cpu_ms"] = figures.process_cpu_ms;
    state.counters[prefix + "projects"] = double(figures.projects);
    probe.report(state, prefix);
}

void BM_LibraryLoadOfTwentySavedNovels(benchmark::State& state) {
    Library library;
    shell::MainWindow& window = library.window();
    author_hub::AuthorHub* hub = nullptr;
    bench::StepProbe first_probe, again_probe;
    LoadFigures first, again;
    for (auto _ : state) {
        first = load(hub, window, [&] { author_hub::show_author_workspace(window); }, first_probe);
        again = load(hub, window, [&] { hub->refresh(); }, again_probe);
    }
    report(state, "first_", first, first_probe);
    report(state, "again_", again, again_probe);
}
BENCHMARK(BM_LibraryLoadOfTwentySavedNovels)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// What a load does first on its worker when nothing changed since the last: the saved records'
// covers attached from what was kept.
void BM_HydrateUnchangedSavedNovels(benchmark::State& state) {
    Library library;
    const author_hub::Projects records = author_hub::author_hub_local_projects(library.window());
    benchmark::DoNotOptimize(library::hydrate_saved_projects(records).size());
    std::vector<double> wall, cpu;
    size_t covers = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const double cpu_start = bench::thread_cpu_ms();
        const author_hub::Projects copies = library::hydrate_saved_projects(records);
        cpu.push_back(bench::thread_cpu_ms() - cpu_start);
        wall.push_back(bench::elapsed_ms(clock));
        covers = size_t(std::count_if(copies.begin(), copies.end(),
                                      [](const author_hub::ProjectPtr& copy) { return copy->extra.contains("cover_bytes"); }));
    }
    bench::report(state, wall);
    state.counters["cpu_median_ms"] = bench::median(cpu);
    state.counters["records"] = double(records.size());
    state.counters["covers"] = double(covers);
}
BENCHMARK(BM_HydrateUnchangedSavedNovels)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
