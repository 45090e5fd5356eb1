#pragma once

#include "common/clock.h"
#include "common/ids.h"
#include "editor/paged_editor.h"
#include "model/record/project.h"
#include "support/test_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace evrelle::editor::testing {

inline Json paragraph_block(const QString& text, const Json& paragraph = Json::object(), const Json& run_keys = Json::object()) {
    Json run = run_keys;
    run["text"] = to_std(text);
    const QString stamp = now();
    return Json{{"id", to_std(uid())},       {"type", "paragraph"},     {"created", to_std(stamp)},
                {"modified", to_std(stamp)}, {"revisionId", to_std(uid())}, {"paragraph", paragraph},
                {"runs", Json::array({run})}};
}

// A sentence-like paragraph of `words` words, numbered so that paragraphs differ.
inline QString filler(int index, int words) {
    QStringList parts;
    for (int i = 0; i < words; ++i) parts << QStringLiteral("word%1x%2").arg(index).arg(i % 7);
    return parts.join(QLatin1Char(' ')) + QLatin1Char('.');
}

// A record of `paragraphs` paragraphs of `words` words each.
inline model::ProjectRecord make_record(int paragraphs, int words = 60) {
    model::ProjectRecord project = model::new_project();
    for (int i = 0; i < paragraphs; ++i) project.blocks.push_back(paragraph_block(filler(i, words)));
    return project;
}

// A new editor as the central widget of a host window, shown; none when the window never shows.
inline PagedEditor* show_in(QMainWindow& window) {
    evrelle::testing::ensure_bundled_fonts();
    auto* editor = new PagedEditor;
    window.setCentralWidget(editor);
    window.resize(900, 700);
    window.show();
    return QTest::qWaitForWindowExposed(&window) ? editor : nullptr;
}

// An editor shown in a top-level window of a fixed size, with a record installed.
class EditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        evrelle::testing::ensure_bundled_fonts();
        editor = std::make_unique<PagedEditor>();
        editor->resize(900, 700);
        editor->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    }
    void TearDown() override { editor.reset(); }

    void install(const model::ProjectRecord& project) {
        editor->set_project(project);
        editor->repaginate();
    }

    // Runs the event loop until `done` holds or `ms` pass.
    static bool wait_for(const std::function<bool()>& done, int ms = 2000) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < ms) QTest::qWait(5);
        return done();
    }

    QWidget* viewport() const { return editor->viewport(); }
    QString text() const { return editor->document()->toPlainText(); }

    std::unique_ptr<PagedEditor> editor;
};

}  // namespace evrelle::editor::testing
