// Input-method commits: their own undo steps, replacements, scene breaks, filtering, read-only.
#include "core_fixture.h"

#include "editor/core/composition_commands.h"
#include "editor/core/special_text_commands.h"
#include "editor/core/typing_commands.h"

namespace evrelle::editor::testing {
namespace {

// Typed letters merge into one undo step, while a commit closes the step before it and does not
// merge with what follows. The three undos therefore remove "d", then "c", then "ab" together.
TEST_F(CoreTest, ACommitIsAnUndoStepOfItsOwnAfterTypedText) {
    core->typing().insert_typing_text(QStringLiteral("a"));
    core->typing().insert_typing_text(QStringLiteral("b"));
    core->composition().commit(QStringLiteral("c"));
    core->typing().insert_typing_text(QStringLiteral("d"));
    EXPECT_EQ(text(), "abcd");
    core->undo();
    EXPECT_EQ(text(), "abc");
    core->undo();
    EXPECT_EQ(text(), "ab");
    core->undo();
    EXPECT_EQ(text(), "");
}

TEST_F(CoreTest, ReplacementRangesAreCountedFromTheCaret) {
    struct Case {
        const char* name;
        int start, length;
        const char* commit;
        const char* result;
        const char* selected;
    };
    // The caret stands after "abcd" of "abcdef".
    const Case cases[] = {
        {"replaces the two before the caret", -2, 2, "X", "abXef", ""},
        {"a start after the caret counts from the caret", 3, 1, "X", "abcdXf", ""},
        {"without commit the range stays selected", -3, 2, "", "abcdef", "bc"},
        {"no replacement inserts at the caret", 0, 0, "X", "abcdXef", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new project for each case keeps the text and selection of the previous one from
        // leaking in.
        install(model::new_project());
        core->typing().insert_typing_text(QStringLiteral("abcdef"));
        cursor().setPosition(4);
        // With the caret at 4, a start of -2 and length 2 cover positions 2 to 4, "cd". A start of
        // 3 is pulled back to the caret, so length 1 replaces "e".
        core->composition().commit(QString::fromUtf8(c.commit), c.start, c.length);
        EXPECT_EQ(text(), QString::fromUtf8(c.result));
        EXPECT_EQ(cursor().selectedText(), QString::fromUtf8(c.selected));
    }
}

TEST_F(CoreTest, CommitsAreFilteredLeaveSceneBreaksAndNeverEditReadOnly) {
    core->composition().commit(QStringLiteral("a\u0001b\uFFFCc\nd\u2029e\u001b"));
    EXPECT_EQ(text(), "abcde");
    // The newline and the paragraph separator must be dropped like the control characters, not
    // turned into new paragraphs.
    EXPECT_EQ(document().blockCount(), 1);

    install(make_record(1, 3));
    cursor().movePosition(QTextCursor::End);
    core->special_text().insert_break(QStringLiteral("sceneBreak"));
    cursor().setPosition(block(1).position() + 1);
    core->composition().commit(QStringLiteral("é"));
    EXPECT_EQ(block(1).text(), "* * *");
    EXPECT_EQ(block(2).text(), "é");

    const QString before = text();
    core->set_read_only(true);
    // The range of -1 and 1 also asks for a deletion, so both halves of a replacement have to be
    // blocked.
    core->composition().commit(QStringLiteral("x"), -1, 1);
    EXPECT_EQ(text(), before);
}

}  // namespace
}  // namespace evrelle::editor::testing
