#pragma once

#include "common/clock.h"
#include "common/error.h"
#include "common/ids.h"
#include "editor/paged_editor.h"
#include "model/storage/package.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/prompts.h"
#include "shell/split_view.h"
#include "support/prompts/scripted_prompts.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace evrelle::testing {

// Answers the window's questions from a script and records every message shown.
using ScriptedPrompts = test_support::ScriptedPrompts;

// Short timers, so autosave can be watched with real waits.
inline shell::SessionTimings fast_timings() { return {150, 600, 20, 100}; }
// Timers that never fire during a test; the test calls the operations itself.
inline shell::SessionTimings manual_timings() { return {3600000, 3600000, 3600000, 3600000}; }

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensure_bundled_fonts();
        ASSERT_TRUE(folder.isValid());
    }
    void TearDown() override {
        // Windows close without questions at the end of a test.
        for (auto& window : windows) {
            for (shell::DocumentSession* session : window->sessions()) session->shutdown();
            window->close();
        }
        windows.clear();
    }

    QString data() const { return folder.filePath("data"); }
    QString file(const QString& name) const { return folder.filePath(name); }

    shell::MainWindow& make_window(shell::SessionTimings timings = manual_timings()) {
        windows.push_back(std::make_unique<shell::MainWindow>(data(), false, shell::WindowOptions{timings, prompts}));
        return *windows.back();
    }

    // A second, empty pane beside the window's first.
    static shell::DocumentSession* second_pane(shell::MainWindow& window) {
        shell::DocumentSession* second = window.create_session();
        window.split_view()->add_pane(second);
        return second;
    }
    // Types at the end of the manuscript the way the author does.
    static void type(shell::DocumentSession& session, const QString& text) {
        editor::PagedEditor& editor = *session.editor();
        QTextCursor end(editor.core().document());
        end.movePosition(QTextCursor::End);
        editor.core().set_cursor(end);
        QTest::keyClicks(&editor, text);
    }
    static QString text_of(const shell::DocumentSession& session) {
        return session.editor()->core().document()->toPlainText();
    }
    static QString ident(const model::ProjectRecord& project) { return json_text(project.manifest, "projectId"); }

    // A saved manuscript holding `text`, written without any window.
    QString saved_manuscript(const QString& name, const QString& text) {
        model::ProjectRecord project = model::new_project(QStringLiteral("book"));
        const std::string stamp = now().toStdString();
        const Json paragraph = {{"alignment", 1}, {"firstLine", 0}, {"left", 0}, {"right", 0}, {"before", 0},
                                {"after", 0}, {"lineSpacing", 120}};
        const Json run = {{"text", text.toStdString()}, {"font", "EB Garamond"}, {"size", 12.0}};
        project.blocks = Json::array({Json{{"id", uid().toStdString()}, {"type", "paragraph"}, {"created", stamp},
                                           {"modified", stamp}, {"revisionId", uid().toStdString()},
                                           {"paragraph", paragraph}, {"runs", Json::array({run})}}});
        const QString path = file(name);
        model::safe_save(path, project);
        return path;
    }

    QTemporaryDir folder;
    std::shared_ptr<ScriptedPrompts> prompts = std::make_shared<ScriptedPrompts>();
    std::vector<std::unique_ptr<shell::MainWindow>> windows;
};

}  // namespace evrelle::testing
