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

#include <QApplication>
#include <QDialog>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>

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

}  // namespace evrelle::bench
