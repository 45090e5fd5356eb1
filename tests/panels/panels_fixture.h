#pragma once
// A main window with the workspace and the panels installed, whose messages are recorded and
// whose dialogs a script answers by their window titles.

#include "panels/panels_plugins.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/prompts.h"
#include "support/prompts/scripted_prompts.h"
#include "support/test_support.h"
#include "support/window/window_test.h"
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

class PanelsWindowTest : public test_support::WindowTest<ScriptedPrompts> {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        workspace::install(registry);
        panels::install(registry);
    }
    shell::MainWindow& window() { return make_window(); }
    void script(std::map<QString, std::function<int(QDialog&)>> steps) { prompts->steps = std::move(steps); }
};

}  // namespace evrelle::testing
