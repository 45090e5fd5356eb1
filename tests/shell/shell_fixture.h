/*
 * Common ground for the shell tests: a fixture that builds on the support library's window test
 * and adds ways to set up panes and files. Tests drive a real window while scripted prompts answer
 * its questions. A manuscript can also be built as a project record and saved straight to disk, so
 * a test can open a file that no window has touched.
 */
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
#include "support/window/window_test.h"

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
using test_support::manual_timings;

// Short timers, so autosave can be watched with real waits.
inline shell::SessionTimings fast_timings() { return {150, 600, 20, 100}; }

class ShellTest : public test_support::WindowTest<> {
protected:
    // A second, empty pane beside the window's first.
    static shell::DocumentSession* second_pane(shell::MainWindow& window) {
        // The session is created first and then handed to the split view; the caller gets a plain
        // pointer that it must not delete.
        shell::DocumentSession* second = window.create_session();
        window.split_view()->add_pane(second);
        return second;
    }

    // A saved manuscript holding `text`, written without any window.
    QString saved_manuscript(const QString& name, const QString& text) {
        model::ProjectRecord project = model::new_project(QStringLiteral("book"));
        const std::string stamp = now().toStdString();
        // Spacing and indents are zero and the line height is 120 percent, so the text alone
        // decides the layout.
        const Json paragraph = {{"alignment", 1}, {"firstLine", 0}, {"left", 0}, {"right", 0}, {"before", 0},
                                {"after", 0}, {"lineSpacing", 120}};
        const Json run = {{"text", text.toStdString()}, {"font", "EB Garamond"}, {"size", 12.0}};
        // One paragraph with a single run; the block and its revision get separate fresh ids, and
        // created and modified share one time stamp.
        project.blocks = Json::array({Json{{"id", uid().toStdString()}, {"type", "paragraph"}, {"created", stamp},
                                           {"modified", stamp}, {"revisionId", uid().toStdString()},
                                           {"paragraph", paragraph}, {"runs", Json::array({run})}}});
        const QString path = file(name);
        model::safe_save(path, project);
        return path;
    }
};

}  // namespace evrelle::testing
