#pragma once
// A main window with the workspace and the panels installed; its timers never fire in a test.

#include "panels/panels_plugins.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/prompts.h"
#include "support/test_support.h"
#include "workspace/workspace_plugins.h"

#include <QDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace evrelle::testing {

// Answers every question with Cancel and counts the questions; shows nothing.
class CancellingPrompts : public shell::Prompts {
public:
    int questions = 0;
    QMessageBox::StandardButton message(QWidget*, const shell::Message&) override {
        ++questions;
        return QMessageBox::Cancel;
    }
    int run(QDialog&) override { return QDialog::Rejected; }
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
        for (auto& made : windows) {
            for (shell::DocumentSession* session : made->sessions()) session->shutdown();
            made->close();
        }
        windows.clear();
    }
    shell::MainWindow& window() {
        shell::WindowOptions options{{3600000, 3600000, 3600000, 3600000}, prompts};
        options.registry = &registry;
        windows.push_back(std::make_unique<shell::MainWindow>(folder.filePath(QStringLiteral("data")), false, std::move(options)));
        return *windows.back();
    }

    QTemporaryDir folder;
    Registry registry;
    std::shared_ptr<CancellingPrompts> prompts = std::make_shared<CancellingPrompts>();
    std::vector<std::unique_ptr<shell::MainWindow>> windows;
};

}  // namespace evrelle::testing
