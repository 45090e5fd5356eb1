#pragma once

#include "common/ids.h"
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "fixtures/paragraph_records.h"
#include "model/record/project.h"
#include "support/test_support.h"

#include <QApplication>
#include <QMainWindow>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

namespace evrelle::editor::testing {

using evrelle::testing::filler;
using evrelle::testing::make_record;
using evrelle::testing::paragraph_block;
using evrelle::testing::wait_until;

// A text box record 200 by 100 pixels at (x, y) on the first page, with the fields of `more`.
inline Json box_record(double x, double y, const Json& more = Json::object()) {
    Json box{{"id", to_std(uid())}, {"page", 0}, {"x", x}, {"y", y}, {"width", 200.0}, {"height", 100.0}, {"z", 0}};
    for (const auto& [key, value] : more.items()) box[key] = value;
    return box;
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
        editor->core().repaginate();
    }

    QWidget* viewport() const { return editor->viewport(); }
    QString text() const { return editor->core().document()->toPlainText(); }

    std::unique_ptr<PagedEditor> editor;
};

}  // namespace evrelle::editor::testing
