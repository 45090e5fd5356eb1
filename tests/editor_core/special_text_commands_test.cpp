// Page and scene breaks and optional hyphens.
#include "core_fixture.h"

#include "editor/core/special_text_commands.h"
#include "editor/core/typing_commands.h"
#include "layout/book_layout.h"
#include "editor/core/document_state.h"
#include "model/mapping/document.h"
#include "model/mapping/document_format.h"
#include "model/storage/package.h"

#include <QTemporaryDir>
#include <ostream>
#include <string>
#include <vector>

namespace evrelle::editor::testing {
namespace {

namespace slot = model::slot;

// The caret stands inside the paragraph, yet the break goes after the whole of it. Two blocks are
// added, the break and an empty paragraph to continue in, and the caret moves to the latter.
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
    // The first letter opens the new paragraph and the second joins it there, both in the same
    // undo step. The break's own text "* * *" must not take either of them.
    core->typing().insert_typing_text(QStringLiteral("H"));
    core->typing().insert_typing_text(QStringLiteral("i"));
    ASSERT_EQ(document().blockCount(), 4);
    EXPECT_EQ(block(1).text(), "* * *");
    EXPECT_EQ(block(2).text(), "Hi");
    core->undo();
    // Back to three blocks: the paragraph that typing opened is gone too, while the break and the
    // paragraph after it remain.
    EXPECT_EQ(document().blockCount(), 3);
}

// The blocks of a saved and loaded package as (type, text, style) rows.
struct SavedBlock {
    // Plain strings and a default comparison let whole documents be compared as vectors of rows.
    // Identities are left out, so tests that care about them read the block format instead.
    std::string type, text, style;
    bool operator==(const SavedBlock&) const = default;
};
// Lets a failed comparison print readable rows.
std::ostream& operator<<(std::ostream& out, const SavedBlock& block) {
    return out << block.type << " \"" << block.text << "\" " << block.style;
}
// The rows go through a real save and load, so they show what a reopened book would hold and not
// just what the editor displays. The temporary folder must live until load() has returned, as it
// is deleted with its object.
std::vector<SavedBlock> saved_blocks(const QTextDocument& document, const model::ProjectRecord& project) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("breaks.pmq"));
    model::safe_save(path, model::capture(document, project));
    std::vector<SavedBlock> rows;
    for (const Json& block : model::load(path).blocks) {
        // The runs are joined, so it makes no difference into how many runs the typed letters were
        // split. A block without runs gives an empty text.
        std::string text;
        for (const Json& run : block.value("runs", Json::array())) text += run.value("text", std::string());
        rows.push_back({block.at("type").get<std::string>(), text,
                        json_member(block, "paragraph", null_json()).value("style", std::string())});
    }
    return rows;
}

// Ctrl+Return then typing: the break stays an empty paragraph and the typed words start a
// paragraph after it, in the style Return gives there (at a heading's start the heading keeps its own).
TEST_F(CoreTest, TextTypedAfterAPageBreakIsAParagraphOfItsOwn) {
    const Json normal{{"style", "Normal"}, {"styleId", "normal"}};
    model::ProjectRecord project = model::new_project();
    project.blocks = {paragraph_block(QStringLiteral("Opening words."), normal),
                      evrelle::testing::heading_block(QStringLiteral("Chapter Two"), 1),
                      paragraph_block(QStringLiteral("Body text."), normal)};
    // The break row has neither text nor style. A typed letter that ended up in the break would
    // show in its text column.
    const SavedBlock opening{"paragraph", "Opening words.", "Normal"}, heading{"paragraph", "Chapter Two", "Heading 1"},
        body{"paragraph", "Body text.", "Normal"}, page_break{"pageBreak", "", ""};
    // Offset 7 in "Opening words." splits the paragraph before the space, so the typed words land
    // in front of " words." and give "Chapter Six words.". At a heading's start there is nothing
    // to leave before the break, so no empty paragraph appears there and the words join the
    // heading.
    const struct Case {
        const char* name;
        int block, offset;  // -1: the paragraph's end
        std::vector<SavedBlock> expected;
    } cases[] = {
        {"at the manuscript's end", 2, -1, {opening, heading, body, page_break, {"paragraph", "Chapter Six", "Normal"}}},
        {"in the middle of a paragraph", 0, 7,
         {{"paragraph", "Opening", "Normal"}, page_break, {"paragraph", "Chapter Six words.", "Normal"}, heading, body}},
        {"at the end of a paragraph before a heading", 0, -1,
         {opening, page_break, {"paragraph", "Chapter Six", "Normal"}, heading, body}},
        {"at the end of a heading", 1, -1, {opening, heading, page_break, {"paragraph", "Chapter Six", "Normal"}, body}},
        {"at a heading's start", 1, 0, {opening, page_break, {"paragraph", "Chapter SixChapter Two", "Heading 1"}, body}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        install(project);
        const QTextBlock at = block(c.block);
        // Read before the break goes in, because the insertion moves the blocks.
        const QString kept_id = at.blockFormat().stringProperty(slot::BLOCK_ID);
        // A block's length counts its separator, so the end of the text is one less: "Opening
        // words." has length 15 and ends at offset 14.
        cursor().setPosition(at.position() + (c.offset < 0 ? at.length() - 1 : c.offset));
        core->special_text().insert_break(QStringLiteral("pageBreak"));
        // One call per letter, as keys would send them; all of them must still form one undo step.
        for (const QChar letter : QStringLiteral("Chapter Six")) core->typing().insert_typing_text(QString(letter));
        EXPECT_EQ(saved_blocks(document(), core->project()), c.expected);
        EXPECT_EQ(block_kind(cursor().block()), "paragraph");
        // A paragraph the break went before keeps its identity.
        if (c.offset == 0) {
            // The heading moves down behind the break and keeps its old identity; the break is the
            // new block and must not take it over.
            EXPECT_EQ(cursor().block().blockFormat().stringProperty(slot::BLOCK_ID), kept_id);
        }
        // The page count is read only after a fresh pagination. The text is short, so the second
        // page comes from the break alone.
        core->repaginate();
        EXPECT_EQ(core->page_layout().pages(), 2);
        // Typing is its own undo step; one more removes the break.
        core->undo();
        // The first undo takes back all eleven typed characters, this one the break, including the
        // split it made in the middle of a paragraph.
        core->undo();
        EXPECT_EQ(saved_blocks(document(), core->project()), (std::vector<SavedBlock>{opening, heading, body}));
    }
}

// An older save holds text in a break: the one-step mend moves it, look and all, after the break.
TEST_F(CoreTest, TextAnOlderBreakHoldsMovesIntoAParagraphAfterIt) {
    model::ProjectRecord project = make_record(1, 4);
    Json held = evrelle::testing::heading_block(QStringLiteral("Chapter Six"), 1);
    // Only the type changes, so the break keeps the heading's text, style and identity.
    held["type"] = "pageBreak";
    project.blocks.push_back(held);
    project.blocks.push_back(paragraph_block(QStringLiteral("It began.")));
    install(project);
    const QString id = QString::fromStdString(held.at("id").get<std::string>());
    // An unknown identity is refused with false.
    EXPECT_FALSE(core->special_text().move_text_after_break(QStringLiteral("no-such-block")));
    ASSERT_TRUE(core->special_text().move_text_after_break(id));
    const std::vector<SavedBlock> saved = saved_blocks(document(), core->project());
    ASSERT_EQ(saved.size(), 4u);
    // The emptied break keeps its style and its identity, and the text moves to a new block with
    // the same style. That is why three blocks become four.
    EXPECT_EQ(saved[1], (SavedBlock{"pageBreak", "", "Heading 1"}));
    EXPECT_EQ(saved[2], (SavedBlock{"paragraph", "Chapter Six", "Heading 1"}));
    EXPECT_EQ(block(1).blockFormat().stringProperty(slot::BLOCK_ID), id);
    EXPECT_FALSE(core->special_text().move_text_after_break(id)) << "nothing is left to move";
    // One step restores the text, which also shows that the refused call just before added no step
    // of its own.
    core->undo();
    EXPECT_EQ(block(1).text(), "Chapter Six");
}

// The paragraph after a new scene break continues the text before them, as Return does.
TEST_F(CoreTest, TheParagraphAfterASceneBreakTakesTheLookReturnGives) {
    model::ProjectRecord project = model::new_project();
    project.blocks = {paragraph_block(QStringLiteral("Body text."),
                                      {{"style", "Normal"}, {"styleId", "normal"}, {"lineSpacing", 150}})};
    install(project);
    core->cursor().movePosition(QTextCursor::End);
    core->special_text().insert_break(QStringLiteral("sceneBreak"));
    const Json body = model::capture(document(), core->project()).blocks.front().at("paragraph");
    // The last block is the paragraph made along with the break. Its line spacing is compared with
    // the captured body, so both values have gone through the same conversion.
    const Json after = model::capture(document(), core->project()).blocks.back().at("paragraph");
    EXPECT_EQ(after.value("style", std::string()), "Normal");
    EXPECT_EQ(after.value("lineSpacing", 0.0), body.value("lineSpacing", 0.0));
}

TEST_F(CoreTest, OptionalHyphensAreInsertedAndRemovedPerParagraph) {
    install(make_record(2, 3));
    SpecialTextCommands& commands = core->special_text();
    cursor().setPosition(3);
    EXPECT_TRUE(commands.insert_optional_hyphen());
    // Read after the first hyphen went in, since that character moves the second paragraph one
    // position on.
    const int second = block(1).position();
    cursor().setPosition(second + 3);
    commands.insert_optional_hyphen();
    EXPECT_EQ(text().count(QChar(0x00AD)), 2);

    commands.remove_optional_hyphens();  // only the caret's paragraph
    EXPECT_EQ(text().count(QChar(0x00AD)), 1);
    // The hyphen that is left is therefore the one in the first paragraph, where the caret is not.
    EXPECT_FALSE(block(1).text().contains(QChar(0x00AD)));

    cursor().setPosition(second + 1);
    // The step count is compared rather than the text, because an edit that changes nothing would
    // still cost the author an empty undo.
    const int undo_before = document().availableUndoSteps();
    commands.remove_optional_hyphens();  // nothing to remove: no undo step
    EXPECT_EQ(document().availableUndoSteps(), undo_before);
}

}  // namespace
}  // namespace evrelle::editor::testing
