#pragma once
// Main windows for widget tests: made over one registry, answered by scripted prompts, their
// timers stopped, and closed without questions at the end of the test.

#include "common/json.h"
#include "common/registry.h"
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "model/record/project.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "support/prompts/scripted_prompts.h"
#include "support/test_support.h"

#include <QApplication>
#include <QFont>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace evrelle::test_support {

// Timers that never fire during a test; the test calls the operations itself.
inline shell::SessionTimings manual_timings() { return {3600000, 3600000, 3600000, 3600000}; }

// Ends a test's window the way the program would without asking: its sessions stop first.
inline void close_window(shell::MainWindow& window) {
    for (shell::DocumentSession* session : window.sessions()) session->shutdown();
    window.close();
}

// Debian's default interface font at 15 px, wider than the rows were drawn for, for as long as
// this lives; the application's font comes back afterwards.
class WiderInterfaceFont {
public:
    WiderInterfaceFont() {
        QFont wide(QStringLiteral("DejaVu Sans"));
        wide.setPixelSize(15);
        QApplication::setFont(wide);
    }
    ~WiderInterfaceFont() { QApplication::setFont(original_); }
    WiderInterfaceFont(const WiderInterfaceFont&) = delete;
    WiderInterfaceFont& operator=(const WiderInterfaceFont&) = delete;

private:
    const QFont original_ = QApplication::font();
};

// Types at the end of the manuscript the way the author does.
inline void type_at_end(shell::DocumentSession& session, const QString& text) {
    editor::PagedEditor& editor = *session.editor();
    QTextCursor end(editor.core().document());
    end.movePosition(QTextCursor::End);
    editor.core().set_cursor(end);
    QTest::keyClicks(&editor, text);
}

inline QString text_of(const shell::DocumentSession& session) {
    return session.editor()->core().document()->toPlainText();
}

// Windows over `registry` (installed by the test's SetUp) whose questions `prompts` answers.
template <class Prompts = ScriptedPrompts>
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::ensure_bundled_fonts();
        ASSERT_TRUE(folder.isValid());
    }
    void TearDown() override {
        for (auto& window : windows) close_window(*window);
        windows.clear();
    }

    QString data() const { return folder.filePath(QStringLiteral("data")); }
    QString file(const QString& name) const { return folder.filePath(name); }

    shell::MainWindow& make_window(shell::SessionTimings timings = manual_timings()) {
        windows.push_back(std::make_unique<shell::MainWindow>(
            data(), false, shell::WindowOptions{timings, prompts, &registry}));
        return *windows.back();
    }

    static void type(shell::DocumentSession& session, const QString& text) { type_at_end(session, text); }
    static QString text_of(const shell::DocumentSession& session) { return test_support::text_of(session); }
    static QString ident(const model::ProjectRecord& project) { return json_text(project.manifest, "projectId"); }

    QTemporaryDir folder;
    Registry registry;
    std::shared_ptr<Prompts> prompts = std::make_shared<Prompts>();
    std::vector<std::unique_ptr<shell::MainWindow>> windows;
};

}  // namespace evrelle::test_support
