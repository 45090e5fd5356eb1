// A text box open on the page while the session captures, autosaves and saves.
#include "editor/core/editing_core.h"
#include "model/mapping/record_snapshot.h"
#include "model/storage/recovery_store.h"
#include "shell/session_pending.h"
#include "shell_fixture.h"

#include "editor/text_box_edit.h"
#include "model/storage/package.h"
#include "shell/menus.h"
#include "editor/core/text_box_commands.h"
#include "editor/text_box_view.h"

#include <QMenu>
#include <QTextEdit>

namespace evrelle::testing {
namespace {

using shell::DocumentSession;
using shell::MainWindow;

// The text-box runs of a record, in order.
std::vector<Json> boxes_of(const model::ProjectRecord& project) {
    // Blocks and runs are walked in record order and runs without a textBox key are passed over,
    // so index 0 is the first box of the document.
    std::vector<Json> boxes;
    for (const Json& block : project.blocks)
        for (const Json& run : json_member(block, "runs", null_json()))
            if (run.contains("textBox")) boxes.push_back(run["textBox"]);
    return boxes;
}

// Follows one box through the recovery slot, a fresh snapshot and the saved file. The box editor
// has to stay open through the first two and be closed by the third.
TEST_F(ShellTest, AnOpenBoxReachesAutosaveAndSaveAndComesBack) {
    MainWindow& window = make_window();
    DocumentSession& session = *window.active_session();
    type(session, "Body");
    // The action is picked by position, so the text check stops the test if another entry becomes
    // the last one in the menu.
    QAction* insert = window.menus().text_box->actions().last();
    ASSERT_EQ(insert->text(), "Text Box");
    insert->trigger();
    editor::PagedEditor& editor = *session.editor();
    ASSERT_TRUE(editor.text_box_view().text_box_editor());
    QTest::keyClicks(editor.text_box_view().text_box_editor(), QStringLiteral("Boxed"));
    EXPECT_TRUE(session.dirty()) << "typing in the box counts as a change";

    // Autosave holds the typing while the box stays open.
    ASSERT_TRUE(session.autosave());
    // autosave() only starts the write. The future has to finish and poll_storage() has to run
    // before the slot is read, or the store might not hold the box yet.
    QFuture<void>(session.pending()->future).waitForFinished();
    session.poll_storage();
    const std::optional<model::ProjectRecord> slot = session.recovery().unresolved(ident(session.project()));
    ASSERT_TRUE(slot);
    ASSERT_EQ(boxes_of(*slot).size(), 1u);
    EXPECT_EQ(boxes_of(*slot)[0]["text"], "Boxed");
    EXPECT_TRUE(editor.text_box_view().text_box_editor());
    // Typed after the autosave, so "Boxed more" can only come from the live box and not from the
    // slot, which was written with "Boxed".
    QTest::keyClicks(editor.text_box_view().text_box_editor(), QStringLiteral(" more"));
    EXPECT_EQ(boxes_of(session.snapshot().record())[0]["text"], "Boxed more") << "each snapshot reads the box again";

    // Save closes the box first; the saved run holds the text.
    prompts->save_names.push_back(file("boxed"));
    // The queued name has no extension, while the file read back below is boxed.pmq: saving adds
    // the suffix.
    ASSERT_TRUE(window.save());
    EXPECT_FALSE(editor.text_box_view().text_box_editor());
    const model::ProjectRecord saved = model::load(file("boxed.pmq"));
    ASSERT_EQ(boxes_of(saved).size(), 1u);
    EXPECT_EQ(boxes_of(saved)[0]["text"], "Boxed more");
    EXPECT_EQ(boxes_of(saved)[0]["width"], 288.0);

    MainWindow& other = make_window();
    ASSERT_TRUE(other.open_file(file("boxed.pmq")));
    const std::vector<editor::TextBoxFragment> reopened = other.active_session()->editor()->core().text_boxes().all_text_box_fragments();
    ASSERT_EQ(reopened.size(), 1u);
    // Compares the whole run record, not just the text, so a key lost or altered on loading fails
    // here as well.
    EXPECT_EQ(reopened[0].record, boxes_of(saved)[0]);
}

}  // namespace
}  // namespace evrelle::testing
