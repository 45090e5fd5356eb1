// The "Clean Up Spacing" dialog reached from the Edit menu: its counts and preview, Apply as one
// undo step, and closing without changes when the session goes.
#include "editor/core/editing_core.h"
#include "panels_fixture.h"

#include "editor/paged_editor.h"
#include "panels/cleanup_dialog.h"
#include "shell/command_registry.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace evrelle::testing {
namespace {

// Drives the spacing clean-up dialog through a real window. Text is put in the editor, a handler
// stored in the shared prompts object plays the user when the dialog comes up, and the document's
// plain text is compared afterwards. A handler has to be in place before the dialog is opened,
// because it runs during that call and the checks after it read what it captured.
class CleanupDialogTest : public PanelsWindowTest {
protected:
    // The window's manuscript holding these paragraphs, with nothing selected.
    shell::MainWindow& window_with(const QString& text) {
        shell::MainWindow& made = window();
        // Editing goes through a cursor on the document itself, and selecting everything first
        // makes the insert replace old content. The fresh cursor set afterwards stands at position
        // 0 without a selection.
        QTextCursor editing(made.editor()->core().document());
        editing.select(QTextCursor::Document);
        editing.insertText(text);
        made.editor()->core().set_cursor(QTextCursor(made.editor()->core().document()));
        return made;
    }
    static QString lines(const shell::MainWindow& window) { return window.editor()->core().document()->toPlainText(); }
};

TEST_F(CleanupDialogTest, CountsPreviewsAndAppliesAsOneUndoStep) {
    shell::MainWindow& window = window_with(QStringLiteral("Two  words \n\nNext"));
    QStringList summaries;
    // By its title: the save below may show its busy line on a loaded machine.
    prompts->steps[QStringLiteral("Clean Up Spacing")] = [&](QDialog& shown) {
        auto& dialog = dynamic_cast<panels::CleanupDialog&>(shown);
        // Four states are recorded in turn: as opened, both boxes on, both off, only blanks on.
        // The double space and the trailing space make 2, the empty paragraph adds 1, so the
        // counts read 2, 3, 0, 1.
        summaries << dialog.summary()->text();
        EXPECT_EQ(dialog.preview()->toPlainText(), "Two words\n\nNext");
        dialog.blanks_box()->setChecked(true);
        summaries << dialog.summary()->text();
        EXPECT_EQ(dialog.preview()->toPlainText(), "Two words\nNext");
        dialog.spaces_box()->setChecked(false);
        dialog.blanks_box()->setChecked(false);
        summaries << dialog.summary()->text();
        // With both boxes off there is nothing to change, so Apply must be disabled.
        EXPECT_FALSE(dialog.apply_button()->isEnabled());
        dialog.blanks_box()->setChecked(true);
        summaries << dialog.summary()->text();
        dialog.spaces_box()->setChecked(true);
        EXPECT_TRUE(dialog.apply_button()->isEnabled());
        dialog.apply_button()->click();
        return dialog.result();
    };
    window.commands().at(QStringLiteral("Clean Up Spacing…")).trigger();
    EXPECT_EQ(summaries, (QStringList{"2 changes · Preview of resulting text", "3 changes · Preview of resulting text",
                                      "0 changes · Preview of resulting text", "1 changes · Preview of resulting text"}));
    EXPECT_EQ(lines(window), "Two words\nNext");
    // Saved in between, one Ctrl+Z still takes the whole clean-up back.
    prompts->save_names = {folder.filePath(QStringLiteral("cleaned.pmq"))};
    ASSERT_TRUE(window.save());
    window.editor()->setFocus();
    QTest::keyClick(window.editor(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(lines(window), "Two  words \n\nNext");
}

TEST_F(CleanupDialogTest, ClosesWithoutChangesWhenTheSessionGoesAndDoesNothingWhenReadOnly) {
    for (const bool ending : {true, false}) {
        shell::MainWindow& window = window_with(QStringLiteral("a  b"));
        bool ran = false;
        prompts->dialog = [&](QDialog& dialog) {
            ran = true;
            // The spy has to exist before the signal is emitted. One entry right afterwards means
            // the dialog finished at once, and only once.
            QSignalSpy finished(&dialog, &QDialog::finished);
            if (ending)
                emit window.active_session()->ending();
            else
                emit window.active_session()->replacing();
            EXPECT_EQ(finished.size(), 1);
            return dialog.result();
        };
        panels::show_cleanup(window);
        EXPECT_TRUE(ran);
        EXPECT_EQ(lines(window), "a  b");

        // Reset so that the flag speaks for the read-only call alone, where the handler must not
        // run.
        ran = false;
        window.editor()->core().set_read_only(true);
        panels::show_cleanup(window);
        EXPECT_FALSE(ran);
    }
}

}  // namespace
}  // namespace evrelle::testing
