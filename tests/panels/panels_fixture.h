#pragma once
// A main window with the workspace and the panels installed, whose modal dialogs a test runs.

#include "editor/paged_editor.h"
#include "panels/panels_plugins.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/prompts.h"
#include "support/test_support.h"
#include "workspace/workspace_plugins.h"

#include <QDialog>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace evrelle::testing {

// Runs dialogs through `dialog` and answers a save dialog with `save_name`; any message or
// question is a failure of the test.
class PanelPrompts : public shell::Prompts {
public:
    std::function<int(QDialog&)> dialog;  // rejects without one
    std::optional<QString> save_name;

    std::optional<QString> save_file_name(QWidget*, const QString&, const QString&, const QString&) override {
        return save_name;
    }
    QMessageBox::StandardButton message(QWidget*, const shell::Message& message) override {
        ADD_FAILURE() << "unexpected message: " << message.title.toStdString();
        return QMessageBox::Cancel;
    }
    int run(QDialog& shown) override { return dialog ? dialog(shown) : int(QDialog::Rejected); }
};

class PanelsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensure_bundled_fonts();
        ASSERT_TRUE(folder.isValid());
        workspace::install(registry);
        panels::install(registry);
    }
    void TearDown() override {
        for (auto& window : windows) {
            for (shell::DocumentSession* session : window->sessions()) session->shutdown();
            window->close();
        }
        windows.clear();
    }
    // Timers never fire during a test.
    shell::MainWindow& window() {
        shell::WindowOptions options{{3600000, 3600000, 3600000, 3600000}, prompts};
        options.registry = &registry;
        windows.push_back(std::make_unique<shell::MainWindow>(folder.filePath(QStringLiteral("data")), false,
                                                              std::move(options)));
        return *windows.back();
    }

    QTemporaryDir folder;
    Registry registry;
    std::shared_ptr<PanelPrompts> prompts = std::make_shared<PanelPrompts>();
    std::vector<std::unique_ptr<shell::MainWindow>> windows;
};

}  // namespace evrelle::testing
