// Page and scene breaks and optional hyphens.
#include "core_fixture.h"

#include "editor/core/special_text_commands.h"
#include "editor/core/typing_commands.h"
#include "layout/book_layout.h"
#include "model/mapping/document_format.h"

namespace evrelle::editor::testing {
namespace {

namespace slot = model::slot;

TEST_F(CoreTest, SceneBreaksNeverSplitAParagraphAndTypingLeavesThem) {
    install(make_record(1, 4));
    const QString paragraph = document().firstBlock().text();
    cursor().setPosition(5);
    core->special_text().insert_break(QStringLiteral("sceneBreak"));
    ASSERT_EQ(document().blockCount(), 3);
    EXPECT_EQ(block(0).text(), paragraph);
    EXPECT_EQ(block(1).text(), "* * *");
    EXPECT_EQ(block(1).blockFormat().stringProperty(slot::BLOCK_KIND), "sceneBreak");
    EXPECT_EQ(cursor().blockNumber(), 2);

    // Typing on the break line goes into a new paragraph after it; one undo removes both.
    cursor().setPosition(block(1).position() + 2);
    core->typing().insert_typing_text(QStringLiteral("H"));
    core->typing().insert_typing_text(QStringLiteral("i"));
    ASSERT_EQ(document().blockCount(), 4);
    EXPECT_EQ(block(1).text(), "* * *");
    EXPECT_EQ(block(2).text(), "Hi");
    core->undo();
    EXPECT_EQ(document().blockCount(), 3);
}

TEST_F(CoreTest, PageBreakMovesTheRestOntoANewPage) {
    install(make_record(1, 4));
    cursor().setPosition(5);
    core->special_text().insert_break(QStringLiteral("pageBreak"));
    ASSERT_EQ(document().blockCount(), 2);
    EXPECT_EQ(block(1).blockFormat().stringProperty(slot::BLOCK_KIND), "pageBreak");
    EXPECT_FALSE(block(1).text().isEmpty());
    core->repaginate();
    EXPECT_EQ(core->page_layout().pages(), 2);
}

TEST_F(CoreTest, OptionalHyphensAreInsertedAndRemovedPerParagraph) {
    install(make_record(2, 3));
    SpecialTextCommands& commands = core->special_text();
    cursor().setPosition(3);
    EXPECT_TRUE(commands.insert_optional_hyphen());
    const int second = block(1).position();
    cursor().setPosition(second + 3);
    commands.insert_optional_hyphen();
    EXPECT_EQ(text().count(QChar(0x00AD)), 2);

    commands.remove_optional_hyphens();  // only the caret's paragraph
    EXPECT_EQ(text().count(QChar(0x00AD)), 1);
    EXPECT_FALSE(block(1).text().contains(QChar(0x00AD)));

    cursor().setPosition(second + 1);
    const int undo_before = document().availableUndoSteps();
    commands.remove_optional_hyphens();  // nothing to remove: no undo step
    EXPECT_EQ(document().availableUndoSteps(), undo_before);
}

}  // namespace
}  // namespace evrelle::editor::testing
