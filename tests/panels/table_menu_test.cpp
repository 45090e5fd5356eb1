// The window reaches the table commands: Insert > Table… through the dialog, and the Table menu,
// enabled exactly while the caret is in a table of an editable pane and refilled at every opening.
#include "editor/core/editing_core.h"
#include "panel_editor_fixture.h"

#include "model/mapping/tables.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "support/window/window_test.h"

#include <QMenuBar>
#include <QTemporaryDir>

namespace evrelle::panels::testing {
namespace {

// The window is not built in SetUp: a test calls window() once it is ready and drives what comes
// back.
class TableMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        evrelle::testing::ensure_bundled_fonts();
        ASSERT_TRUE(folder.isValid());
    }
    void TearDown() override {
        // TearDown also runs when SetUp failed or no window was opened, and then there is nothing
        // to close.
        if (made) test_support::close_window(*made);
    }
    shell::MainWindow& window() {
        install(registry);
        made = std::make_unique<shell::MainWindow>(folder.filePath(QStringLiteral("data")), false,
                                                   shell::WindowOptions{test_support::manual_timings(), prompts, &registry});
        return *made;
    }
    // Matches the whole caption, ellipsis included, and gives null when no entry fits, so callers
    // assert before triggering.
    static QAction* entry(QMenu& menu, const QString& title) {
        for (QAction* action : menu.actions())
            if (action->text() == title) return action;
        return nullptr;
    }
    QTemporaryDir folder;
    Registry registry;
    std::shared_ptr<ScriptedPrompts> prompts = std::make_shared<ScriptedPrompts>();
    // Declared last and so destroyed first, because the window was given the address of registry
    // and a path inside folder.
    std::unique_ptr<shell::MainWindow> made;
};

TEST_F(TableMenuTest, InsertTableThenTheTableMenuFollowsTheCaret) {
    shell::MainWindow& shown = window();
    editor::PagedEditor& editor = *shown.editor();
    QMenu& table = *shown.menus().table;
    EXPECT_FALSE(table.isEnabled());

    QAction* insert = entry(*shown.menus().insert, QStringLiteral("Table…"));
    ASSERT_TRUE(insert);
    EXPECT_TRUE(insert->isEnabled());
    // Accepts the dialog with its values untouched; the four rows found after the undo below are
    // the dialog's own default.
    prompts->dialog = [](QDialog&) { return int(QDialog::Accepted); };
    insert->trigger();
    ASSERT_EQ(model::tables(*editor.core().document()).size(), 1u);
    QApplication::processEvents();
    EXPECT_TRUE(table.isEnabled());

    // Two openings in a row: a refill that only appended would double the entries and break the
    // count of 15.
    emit table.aboutToShow();
    emit table.aboutToShow();
    QAction* below = entry(table, QStringLiteral("Insert Row Below"));
    ASSERT_TRUE(below);
    EXPECT_EQ(table.actions().size(), 15);
    below->trigger();
    EXPECT_EQ(model::tables(*editor.core().document()).front()->rows(), 5);
    editor.commands().undo();
    EXPECT_EQ(model::tables(*editor.core().document()).front()->rows(), 4);

    // A cursor made from the document alone stands at position 0, ahead of the table, so the menu
    // must go grey again.
    editor.core().set_cursor(QTextCursor(editor.core().document()));
    editor.core().cursor_updated();
    QApplication::processEvents();
    EXPECT_FALSE(table.isEnabled());
}

}  // namespace
}  // namespace evrelle::panels::testing
