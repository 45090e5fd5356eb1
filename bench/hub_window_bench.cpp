// The author workspace in a window that has the generated 120,000-word novel open, with 50
// catalog records and 20 Publish drafts on the computer: entering Author (the local records built
// on the interface thread), a Publish draft save that does not sync with every section filled,
// and applying the active manuscript's draft when the panes switch. Each reports the interface
// thread's CPU time per operation, which holds on a loaded machine.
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
#include "workspace/workspace_plugins.h"
#include "manual_timings.h"
#include "timings.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

using namespace evrelle;

namespace {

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
    Desk() {
        workspace::install(registry_);
        aids::install(registry_);
        publish::install(registry_);
        author_hub::install(registry_);
        shell::WindowOptions options;
        options.timings = bench::MANUAL_TIMINGS;
        options.registry = &registry_;
        window_ = std::make_unique<shell::MainWindow>(folder_.filePath(QStringLiteral("data")), false, std::move(options));
        window_->resize(1400, 900);
        window_->show();
        window_->install_project(novel(), std::nullopt);
        author_hub::refresh_author_access(*window_, ready_profile());
        QApplication::processEvents();

        const QString location = window_->location();
        const QString owner = QStringLiteral("bench-account");
        for (int index = 0; index < 50; ++index) {
            const bool beta = index % 2;
            author_hub::catalog::register_project_as(
                owner, location, QStringLiteral("project-%1").arg(index), QStringLiteral("Book %1").arg(index), QString(),
                QString::fromLatin1(beta ? author_hub::catalog::BETA_MANUSCRIPTS : author_hub::catalog::FORMAT_PROJECTS), true);
        }
        const QString drafts = publish::_publish_state_directory(*window_);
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

}  // namespace
