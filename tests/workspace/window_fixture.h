#pragma once
// A main window with the workspace installed, whose questions and dialogs a script answers.

#include "editor/paged_editor.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/prompts.h"
#include "support/prompts/scripted_prompts.h"
#include "support/test_support.h"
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

// Windows over one registry with the workspace installed, whose prompts are a `ScriptPrompts`.
template <class ScriptPrompts>
class ScriptedWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensure_bundled_fonts();
        ASSERT_TRUE(folder.isValid());
        workspace::install(registry);
    }
    void TearDown() override {
        for (auto& window : windows) {
            for (shell::DocumentSession* session : window->sessions()) session->shutdown();
            window->close();
        }
        windows.clear();
    }
    QString data() const { return folder.filePath(QStringLiteral("data")); }
    // Timers never fire during a test.
    shell::MainWindow& window() {
        shell::WindowOptions options{{3600000, 3600000, 3600000, 3600000}, prompts};
        options.registry = &registry;
        windows.push_back(std::make_unique<shell::MainWindow>(data(), false, std::move(options)));
        return *windows.back();
    }
    static void type(shell::DocumentSession& session, const QString& text) {
        editor::PagedEditor& editor = *session.editor();
        QTextCursor end(editor.core().document());
        end.movePosition(QTextCursor::End);
        editor.core().set_cursor(end);
        QTest::keyClicks(&editor, text);
    }
    static QString text_of(const shell::DocumentSession& session) { return session.editor()->core().document()->toPlainText(); }
    static QString ident(const model::ProjectRecord& project) { return json_text(project.manifest, "projectId"); }

    QTemporaryDir folder;
    Registry registry;
    std::shared_ptr<ScriptPrompts> prompts = std::make_shared<ScriptPrompts>();
    std::vector<std::unique_ptr<shell::MainWindow>> windows;
};

using WorkspaceWindowTest = ScriptedWindowTest<WorkspacePrompts>;

}  // namespace evrelle::testing
