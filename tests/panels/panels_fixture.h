#pragma once
// A main window with the workspace and the panels installed, whose messages are recorded and
// whose dialogs a script answers by their window titles.

#include "panels/panels_plugins.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/prompts.h"
#include "support/prompts/scripted_prompts.h"
#include "support/test_support.h"
#include "workspace/workspace_plugins.h"

#include <QDialog>
#include <QTemporaryDir>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>

namespace evrelle::testing {

// Records every message; questions take their answers from `answers`, else Cancel.
class ScriptedPrompts : public test_support::ScriptedPrompts {
public:
    ScriptedPrompts() { unanswered = QMessageBox::Cancel; }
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
    void script(std::map<QString, std::function<int(QDialog&)>> steps) { prompts->steps = std::move(steps); }

    QTemporaryDir folder;
    Registry registry;
    std::shared_ptr<ScriptedPrompts> prompts = std::make_shared<ScriptedPrompts>();
    std::vector<std::unique_ptr<shell::MainWindow>> windows;
};

}  // namespace evrelle::testing
