#pragma once
// A main window with Publish installed and the generated 120,000-word novel (10 pictures, a Format
// record) saved and open, whose step dialogs go to `prompts`: a benchmark times what it needs
// there and the dialog then ends as cancelled. One per process, left to its end.
#include "common/registry.h"
#include "fixtures/manuscript.h"
#include "manual_timings.h"
#include "model/storage/package.h"
#include "publish/publish_plugins.h"
#include "publishing/edition_record.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/prompts.h"
#include "timings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <QDialog>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace evrelle::bench {

class StepPrompts : public shell::Prompts {
public:
    std::function<void(QDialog&)> on_dialog;
    QString open_path;  // what a file choice answers

    int run(QDialog& dialog) override {
        if (on_dialog) {
            const auto act = on_dialog;
            act(dialog);
        }
        return QDialog::Rejected;
    }
    std::optional<QString> open_file_name(QWidget*, const QString&, const QString&) override { return open_path; }
    QMessageBox::StandardButton message(QWidget*, const shell::Message&) override { return QMessageBox::Ok; }
};

class PublishDesk {
public:
    PublishDesk() {
        publish::install(registry_);
        shell::WindowOptions options;
        options.timings = MANUAL_TIMINGS;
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
    }
    ~PublishDesk() {
        for (shell::DocumentSession* session : window_->sessions()) session->shutdown();
        window_->close();
    }
    shell::MainWindow& window() { return *window_; }
    QString folder() const { return folder_.path(); }

    std::shared_ptr<StepPrompts> prompts = std::make_shared<StepPrompts>();

private:
    QTemporaryDir folder_;
    Registry registry_;
    std::unique_ptr<shell::MainWindow> window_;
};

// From `open` (a step's command) until its dialog has painted once, each iteration: reports the
// wall-time figures and the interface thread's median CPU time.
inline void time_step_openings(benchmark::State& state, PublishDesk& desk, const std::function<void()>& open) {
    std::vector<double> wall, cpu;
    for (auto _ : state) {
        QElapsedTimer clock;
        double cpu_start = 0;
        desk.prompts->on_dialog = [&](QDialog& dialog) {
            dialog.show();
            dialog.repaint();
            wall.push_back(elapsed_ms(clock));
            cpu.push_back(thread_cpu_ms() - cpu_start);
            dialog.hide();
        };
        clock.start();
        cpu_start = thread_cpu_ms();
        open();
    }
    desk.prompts->on_dialog = nullptr;
    report(state, wall);
    state.counters["cpu_median_ms"] = median(cpu);
}

}  // namespace evrelle::bench
