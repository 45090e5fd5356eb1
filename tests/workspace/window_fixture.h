#pragma once
// A main window with the workspace installed, whose questions and dialogs a script answers.

#include "editor/paged_editor.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/prompts.h"
#include "support/prompts/scripted_prompts.h"
#include "support/test_support.h"
#include "support/window/window_test.h"
#include "workspace/workspace_plugins.h"

#include <QDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace evrelle::testing {

// Records every message; answers questions in order and runs dialogs through `dialog`.
using WorkspacePrompts = test_support::ScriptedPrompts;

// Windows with the workspace installed, whose prompts are a `ScriptPrompts`.
template <class ScriptPrompts>
class ScriptedWindowTest : public test_support::WindowTest<ScriptPrompts> {
protected:
    void SetUp() override {
        test_support::WindowTest<ScriptPrompts>::SetUp();
        workspace::install(this->registry);
    }
    shell::MainWindow& window() { return this->make_window(); }
};

using WorkspaceWindowTest = ScriptedWindowTest<WorkspacePrompts>;

}  // namespace evrelle::testing
