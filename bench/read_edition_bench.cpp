// Publish steps 8 to 10 in a window that has the generated 120,000-word novel (10 pictures, a
// Format record) open and saved: a designer control changed until its preview has repainted, the
// Preview step from its command until painted, and one refresh of the Book Details step. Wall
// time and the interface thread's CPU time per operation.
#include "common/registry.h"
#include "fixtures/manuscript.h"
#include "manual_timings.h"
#include "model/storage/package.h"
#include "publish/book_details_step.h"
#include "publish/draft_store.h"
#include "publish/preview_step.h"
#include "publish/publish_plugins.h"
#include "publish/read_edition.h"
#include "publishing/edition_record.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/prompts.h"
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

class StepPrompts : public shell::Prompts {
public:
    std::function<void(QDialog&)> on_dialog;
    int run(QDialog& dialog) override {
        if (on_dialog) {
            const auto act = on_dialog;
            act(dialog);
        }
        return QDialog::Rejected;
    }
    QMessageBox::StandardButton message(QWidget*, const shell::Message&) override { return QMessageBox::Ok; }
};

class NovelDesk {
public:
    NovelDesk() {
        publish::install(registry_);
        shell::WindowOptions options;
        options.timings = bench::MANUAL_TIMINGS;
        options.registry = &registry_;
        options.prompts = prompts;
        window_ = std::make_unique<shell::MainWindow>(folder_.filePath(QStringLiteral("data")), false, std::move(options));
        window_->resize(1400, 900);
        window_->show();
        model::ProjectRecord project = testing::generate_manuscript({.images = 10});
        project.settings["publishing"] = publishing::metadata(project);
        const QString path = folder_.filePath(QStringLiteral("novel.pmq"));
        model::safe_save(path, project);
        window_->open_file(path);
        QApplication::processEvents();
        publish::WizardState& wizard = publish::wizard_state(*window_);
        wizard.sections["workDetails"] = {{"title", "The Novel"}, {"type", "novel"}};
        wizard.sections["authorProfile"] = {{"name", "Bench Author"}, {"bio", "Writes benchmarks."}};
        wizard.sections["readEdition"] = publish::read_edition_defaults();
        wizard.sections["bookDetails"] = {{"enabled", Json::object()}, {"dedication", "For the reader."}};
    }
    ~NovelDesk() {
        for (shell::DocumentSession* session : window_->sessions()) session->shutdown();
        window_->close();
    }
    shell::MainWindow& window() { return *window_; }
    std::shared_ptr<StepPrompts> prompts = std::make_shared<StepPrompts>();

private:
    QTemporaryDir folder_;
    Registry registry_;
    std::unique_ptr<shell::MainWindow> window_;
};

NovelDesk& desk() {
    static NovelDesk* kept = new NovelDesk;
    return *kept;
}

// Runs `step`; once its dialog shows, times `operation` `count` times on it (wall and interface
// thread CPU). The dialog is then cancelled.
void time_in_step(benchmark::State& state, const std::function<void(shell::MainWindow&, const Json&)>& step,
                  int count, const std::function<bool(QDialog&)>& operation) {
    NovelDesk& novel = desk();
    std::vector<double> wall, cpu;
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
            }
        };
        step(novel.window(), READ_ACCOUNT);
    }
    novel.prompts->on_dialog = nullptr;
    report(state, wall);
    state.counters["cpu_median_ms"] = bench::median(cpu);
}

// "Chapter Number Style" switched between two entries, each until the dialog has repainted.
void BM_DesignerChange(benchmark::State& state) {
    time_in_step(state, publish::show_read_edition, 10, [](QDialog& dialog) {
        for (QComboBox* style : dialog.findChildren<QComboBox*>()) {
            if (style->accessibleName() != QLatin1String("Chapter Number Style")) continue;
            style->setCurrentIndex((style->currentIndex() + 1) % 2);
            dialog.repaint();
            return true;
        }
        return false;
    });
}
BENCHMARK(BM_DesignerChange)->Unit(benchmark::kMillisecond)->Iterations(1);

// From the Preview command until its dialog has painted once.
void BM_PreviewShown(benchmark::State& state) {
    NovelDesk& novel = desk();
    std::vector<double> wall, cpu;
    for (auto _ : state) {
        QElapsedTimer clock;
        double cpu_start = 0;
        novel.prompts->on_dialog = [&](QDialog& dialog) {
            dialog.show();
            dialog.repaint();
            wall.push_back(elapsed_ms(clock));
            cpu.push_back(thread_cpu_ms() - cpu_start);
            dialog.hide();
        };
        clock.start();
        cpu_start = thread_cpu_ms();
        publish::show_preview(novel.window(), READ_ACCOUNT);
    }
    novel.prompts->on_dialog = nullptr;
    report(state, wall);
    state.counters["cpu_median_ms"] = bench::median(cpu);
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
