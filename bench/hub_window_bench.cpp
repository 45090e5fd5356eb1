// The author workspace in a window that has the generated 120,000-word novel open, with 50
// catalog records and 20 Publish drafts on the computer: entering Author (the local records built
// on the interface thread), a Publish draft save that does not sync with every section filled,
// and applying the active manuscript's draft when the panes switch. Each reports the interface
// thread's CPU time per operation, which holds on a loaded machine.
#include "accounts/account_client.h"
#include "aids/aids_plugins.h"
#include "author_hub/catalog.h"
#include "author_hub/hub/hub_plugins.h"
#include "author_hub/hub/hub_window.h"
#include "common/json_writer.h"
#include "common/registry.h"
#include "fixtures/manuscript.h"
#include "model/storage/package.h"
#include "publish/draft_rules.h"
#include "publish/draft_store.h"
#include "publish/publish_plugins.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/window_hooks.h"
#include "shown_window.h"
#include "workspace/workspace_plugins.h"
#include "local_service.h"
#include "slow_service.h"
#include "step_probe.h"
#include "timings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>
#include <string>

using namespace evrelle;

namespace {

using bench::elapsed_ms;
using bench::percentile;
using bench::report;
using bench::thread_cpu_ms;

const model::ProjectRecord& novel() {
    static const model::ProjectRecord project = testing::generate_manuscript();
    return project;
}

Json ready_profile() {
    return Json{{"account",
                 {{"accountId", "bench-account"},
                  {"emailVerified", true},
                  {"termsAcceptance", {{"acceptedAt", "2026-01-02T03:04:05+00:00"}}}}}};
}

// Every section the wizard holds, filled as an author would leave them.
Json full_sections() {
    const std::string long_text(1200, 'w');
    Json sections = Json::object();
    sections["authorProfile"] = {{"name", "Ann Writer"}, {"bio", long_text}, {"website", "https://example.com"}};
    sections["workDetails"] = {{"title", "The Long Book"}, {"subtitle", "A Novel"}, {"description", long_text},
                               {"keywords", Json::array({"sea", "storm", "family", "home"})}};
    sections["contentDeclaration"] = {{"violence", "mild"}, {"strong_language", "moderate"}};
    sections["qualityCheck"] = {{"ignored", Json::array({"very", "really"})}, {"reviewed", true}};
    sections["cover"] = {{"alt", "A boat in a storm"}, {"source", "upload"}};
    sections["pricing"] = {{"saleType", "paid"}, {"price", "4.99"}, {"currency", "USD"}};
    sections["rights"] = {{"territory", "world"}, {"ownsRights", true}};
    sections["readEdition"] = {{"theme", "classic"}, {"fontSize", 18}};
    sections["bookDetails"] = {{"dedication", "For everyone"}, {"acknowledgements", long_text}};
    return sections;
}

class Desk {
public:
    // `owner` owns the catalog records; a ready profile is applied unless `restore` leaves the
    // account to the start-up restore.
    explicit Desk(const QString& owner = QStringLiteral("bench-account"), bool restore = false) {
        workspace::install(registry_);
        aids::install(registry_);
        publish::install(registry_);
        author_hub::install(registry_);
        window_ = bench::shown_window(folder_.filePath(QStringLiteral("data")), registry_, {1400, 900});
        window_->install_project(novel(), std::nullopt);
        if (!restore) {
            author_hub::refresh_author_access(*window_, ready_profile());
            QApplication::processEvents();
        }

        const QString location = window_->location();
        for (int index = 0; index < 50; ++index) {
            const bool beta = index % 2;
            author_hub::catalog::register_project_as(
                owner, location, QStringLiteral("project-%1").arg(index), QStringLiteral("Book %1").arg(index), QString(),
                QString::fromLatin1(beta ? author_hub::catalog::BETA_MANUSCRIPTS : author_hub::catalog::FORMAT_PROJECTS), true);
        }
        const QString drafts = publish::publish_state_directory(location, owner);
        for (int index = 0; index < 20; ++index) {
            const QString id = QStringLiteral("project-%1").arg(index * 2);
            Json draft = full_sections();
            draft["projectId"] = id.toStdString();
            draft["firstStepComplete"] = true;
            draft["currentStep"] = "cover";
            publish::write_draft_bytes(publish::draft_file_path(drafts, id), encoded(draft));
        }
    }
    ~Desk() {
        for (shell::DocumentSession* session : window_->sessions()) session->shutdown();
        window_->close();
    }
    shell::MainWindow& window() { return *window_; }
    const Registry& registry() const { return registry_; }

private:
    QTemporaryDir folder_;
    Registry registry_;
    std::unique_ptr<shell::MainWindow> window_;
};

void BM_EnterAuthor(benchmark::State& state) {
    Desk desk;
    shell::MainWindow& window = desk.window();
    std::vector<double> times;
    for (auto _ : state) {
        const double start = thread_cpu_ms();
        author_hub::show_author_workspace(window);
        QApplication::processEvents();  // the first paint of the hub
        times.push_back(thread_cpu_ms() - start);
        state.PauseTiming();
        window.show_write_workspace();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    report(state, times);
}
BENCHMARK(BM_EnterAuthor)->Unit(benchmark::kMillisecond)->Iterations(20);

// The novel saved once, its wizard holding every section; each save writes the draft locally and
// does not sync (no account copy is in use).
void BM_DraftSaveWithoutSync(benchmark::State& state) {
    Desk desk;
    shell::MainWindow& window = desk.window();
    QTemporaryDir folder;
    const QString saved_novel = folder.filePath(QStringLiteral("novel.pmq"));
    model::safe_save(saved_novel, novel());
    window.open_file(saved_novel);
    publish::wizard_state(window).sections = full_sections();
    publish::_persist_publication_draft(window, QStringLiteral("pricing"));  // commits the identity once
    std::vector<double> times;
    for (auto _ : state) {
        const double start = thread_cpu_ms();
        const bool saved = publish::_persist_publication_draft(window, QStringLiteral("pricing"));
        times.push_back(thread_cpu_ms() - start);
        benchmark::DoNotOptimize(saved);
    }
    report(state, times);
}
BENCHMARK(BM_DraftSaveWithoutSync)->Unit(benchmark::kMillisecond)->Iterations(30);

// What a pane switch adds for Publish: the newly active manuscript's draft read and applied.
void BM_ApplyDraftOnPaneSwitch(benchmark::State& state) {
    Desk desk;
    shell::MainWindow& window = desk.window();
    Json draft = full_sections();
    draft["projectId"] = publish::_publish_project_id(window).toStdString();
    publish::write_draft_bytes(publish::_publish_state_path(window), encoded(draft));
    const auto& apply = desk.registry().get<shell::ChromeHooks>().apply_publication_draft;
    std::vector<double> times;
    for (auto _ : state) {
        const double start = thread_cpu_ms();
        apply(window);
        times.push_back(thread_cpu_ms() - start);
    }
    report(state, times);
}
BENCHMARK(BM_ApplyDraftOnPaneSwitch)->Unit(benchmark::kMillisecond)->Iterations(50);

// The interface thread's steps while the start-up restore, the library load it starts and then the
// Publish start each wait on a service that holds every connection 10 s before it fails. The stored login is
// real (signed in at the local service, its profile cached) and the settings then point at the
// slow one, so the restore falls back to the offline copy, which opens Author and reloads the hub.
void BM_StepsWhileTheServiceIsSlow(benchmark::State& state) {
    bench::LocalService& service = bench::LocalService::instance();
    accounts::account_client().accept_terms();  // the account is ready for Author, and its offline copy too
    const QString owner = json_text(json_member(service.profile(), "account", null_json()), "accountId");
    const QString settings_path =
        QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/service/accounts.json");
    QFile settings(settings_path);
    settings.open(QIODevice::ReadOnly);
    const QByteArray real_settings = settings.readAll();
    settings.close();
    bench::SlowService slow(10000);
    Json pointed = parse_json(real_settings).value_or(Json::object());
    const std::string url = "https://127.0.0.1:" + std::to_string(slow.port());
    pointed["accountsUrl"] = url;
    pointed["identityUrl"] = url;
    const auto write_settings = [&settings_path](const QByteArray& bytes) {
        QFile file(settings_path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(bytes);
    };
    write_settings(QByteArray::fromStdString(pointed.dump()));

    for (auto _ : state) {
        Desk desk(owner, true);
        shell::MainWindow& window = desk.window();
        author_hub::WindowBridge& held = *author_hub::bridge(window);

        // The window's first paint of the novel is no part of the wait: the restore starts meanwhile.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 500) QApplication::processEvents(QEventLoop::AllEvents, 50);

        bench::StepProbe probe;
        probe.start();

        // Restore (queued by the window) → its offline copy applied → the hub's load → Publish.
        QElapsedTimer clock;
        clock.start();
        double restored_at = 0, publish_checked_at = 0;
        bool restore_seen = false, publish_started = false;
        QEventLoop loop;
        QTimer driver;
        driver.setInterval(50);
        QObject::connect(&driver, &QTimer::timeout, [&] {
            if (held.account_future) restore_seen = true;
            if (restore_seen && !held.account_future && !publish_started && author_hub::author_access_ready(window)) {
                restored_at = elapsed_ms(clock);
                publish_started = true;
                author_hub::start_publish(window);
            }
            if (publish_started && !held.publish_future && publish_checked_at == 0) publish_checked_at = elapsed_ms(clock);
            const bool loading = held.hub->load_pending();
            if ((publish_checked_at > 0 && !loading) || elapsed_ms(clock) > 60000) loop.quit();
        });
        driver.start();
        loop.exec();
        driver.stop();
        probe.stop();

        state.counters["restore_applied_s"] = restored_at / 1000;
        state.counters["publish_checked_s"] = publish_checked_at / 1000;
        state.counters["waited_s"] = elapsed_ms(clock) / 1000;
        probe.report(state);
        state.counters["slow_connections"] = slow.connections();
        state.counters["author_open"] = author_hub::author_access_ready(window);
    }
    write_settings(real_settings);
}
BENCHMARK(BM_StepsWhileTheServiceIsSlow)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
