// List commands: Bullets and Numbering on and off, list levels by indent, Enter in lists, and
// what the selection's format state says of them.
#include "core_fixture.h"

#include "common/ids.h"
#include "editor/core/formatting_commands.h"
#include "editor/core/list_commands.h"
#include "editor/core/typing_commands.h"
#include "fixtures/paragraph_records.h"
#include "model/mapping/capture_tracker.h"
#include "model/mapping/document.h"
#include "model/mapping/document_format.h"
#include "model/mapping/list_model.h"

#include <QTextList>

namespace evrelle::editor::testing {
namespace {

using evrelle::testing::list_record;

namespace slot = model::slot;

// Level 1 counts 1., 2., 3. and any other level a., b., c., so a label in these tests shows the
// level as well as the place in the list.
Json numbered(const std::string& id, int level = 1) {
    return {{"id", id}, {"level", level}, {"style", "number"}, {"numberFormat", level == 1 ? "decimal" : "lowerLetter"}};
}

// Tests install paragraphs with given list data, run a command on the core's cursor and compare
// the labels. Labels show level and numbering; QTextList pointers and the stored list id show
// whether items belong together, since items of one id can sit in separate QTextList objects, one
// per level.
class ListTest : public CoreTest {
protected:
    ListCommands& lists() { return core->lists(); }
    // The selection ends one character into the last block, so that block is really part of it.
    // This needs a paragraph with text: in an empty one, + 1 would step past its end.
    void select(int first_block, int last_block) {
        cursor().setPosition(block(first_block).position());
        cursor().setPosition(block(last_block).position() + 1, QTextCursor::KeepAnchor);
    }
    void caret_in(int index) { cursor().setPosition(block(index).position() + 1); }
    // Each paragraph's label, "" outside lists.
    std::vector<QString> labels() const {
        std::vector<QString> shown;
        for (QTextBlock b = document().begin(); b.isValid(); b = b.next())
            shown.push_back(b.textList() ? model::lists::label(*b.textList(), b) : QString());
        return shown;
    }
    // Only for paragraphs in a list, since textList() is null elsewhere.
    QString id_of(int index) const { return block(index).textList()->format().stringProperty(slot::LIST_ID); }
};

TEST_F(ListTest, BulletsOnAndOffEachOneUndoStep) {
    install(list_record({nullptr, nullptr, nullptr}));
    select(0, 2);
    lists().toggle_list(QStringLiteral("bullet"));
    EXPECT_EQ(labels(), (std::vector<QString>{"\u2022", "\u2022", "\u2022"}));
    EXPECT_EQ(block(0).textList(), block(2).textList()) << "one list";
    EXPECT_FALSE(id_of(0).isEmpty());
    EXPECT_EQ(core->formatting().state()["list"], "bullet");

    // All selected paragraphs are bulleted by now, so the same command takes the list away, and
    // the indent with it.
    lists().toggle_list(QStringLiteral("bullet"));
    EXPECT_EQ(labels(), (std::vector<QString>{"", "", ""}));
    EXPECT_EQ(core->formatting().state()["list"], nullptr);
    EXPECT_EQ(block(1).blockFormat().indent(), 0);

    // The first undo brings the bullets back and the second the plain paragraphs, so each toggle
    // was a single step over all three blocks.
    core->undo();
    EXPECT_EQ(labels(), (std::vector<QString>{"\u2022", "\u2022", "\u2022"}));
    core->undo();
    EXPECT_EQ(labels(), (std::vector<QString>{"", "", ""}));
}

// The selection holds a numbered item on level 1, one on level 2, a plain paragraph and a bullet
// of another list. As not all of them are bullets, the toggle turns bullets on rather than off.
TEST_F(ListTest, AMixedSelectionBecomesOneNewListKeepingLevels) {
    const std::string old = to_std(uid());
    install(list_record({numbered(old, 1), numbered(old, 2), nullptr, Json{{"id", "b"}, {"level", 1}, {"style", "bullet"}}}));
    select(0, 3);
    EXPECT_EQ(core->formatting().state()["list"], "mixed");
    lists().toggle_list(QStringLiteral("bullet"));
    // The second item keeps level 2 and so shows the hollow bullet; the plain paragraph joins on
    // level 1.
    EXPECT_EQ(labels(), (std::vector<QString>{"\u2022", "\u25E6", "\u2022", "\u2022"}));
    const QString ident = id_of(0);
    EXPECT_NE(ident, QString::fromStdString(old));
    for (int i = 1; i < 4; ++i) EXPECT_EQ(id_of(i), ident) << i;
    // Blocks 0 and 3 share one QTextList although the level 2 item stands between them.
    EXPECT_EQ(block(0).textList(), block(3).textList());
    EXPECT_EQ(core->formatting().state()["list"], "bullet");
}

TEST_F(ListTest, TabAndShiftTabOnTheSecondOfThreeItemsAndBack) {
    const std::string id = to_std(uid());
    install(list_record({numbered(id), numbered(id), numbered(id)}));
    caret_in(1);
    lists().indent_list(1);
    // The second item moves to level 2 and starts there at a., while the third closes the gap and
    // counts on as 2. instead of 3.
    EXPECT_EQ(labels(), (std::vector<QString>{"1.", "a.", "2."}));
    EXPECT_EQ(id_of(1), QString::fromStdString(id)) << "a new list of the same identity";
    lists().indent_list(-1);
    EXPECT_EQ(labels(), (std::vector<QString>{"1.", "2.", "3."})) << "it rejoins the first level";
    // Equal labels alone could come from two lists, so the objects are compared too.
    EXPECT_EQ(block(0).textList(), block(1).textList());

    core->undo();
    EXPECT_EQ(labels(), (std::vector<QString>{"1.", "a.", "2."}));
    core->undo();
    EXPECT_EQ(labels(), (std::vector<QString>{"1.", "2.", "3."}));

    // The indent step reaches the same command inside lists.
    caret_in(1);
    core->formatting().change_indent(1);
    EXPECT_EQ(labels(), (std::vector<QString>{"1.", "a.", "2."}));
    // Inside a list the level carries the indent, so the paragraph's own left margin must stay 0.
    EXPECT_EQ(block(1).blockFormat().leftMargin(), 0);
}

// Levels run from 1 to 8. A step beyond either end is dropped without leaving an undo step, and in
// a selection each paragraph is judged by itself: level 1 goes to 2, the plain one is passed over
// and level 8 stays.
TEST_F(ListTest, LevelLimitsAndPlainParagraphsChangeNothing) {
    const std::string id = to_std(uid());
    install(list_record({numbered(id, 1), nullptr, numbered(id, 8)}));
    const int steps = document().availableUndoSteps();
    caret_in(0);
    lists().indent_list(-1);
    caret_in(2);
    lists().indent_list(1);
    EXPECT_EQ(block(0).textList()->format().indent(), 1);
    EXPECT_EQ(block(2).textList()->format().indent(), 8);
    EXPECT_EQ(document().availableUndoSteps(), steps);

    select(0, 2);
    lists().indent_list(1);
    EXPECT_EQ(block(0).textList()->format().indent(), 2);
    EXPECT_FALSE(block(1).textList()) << "plain paragraphs are skipped";
    EXPECT_EQ(block(2).textList()->format().indent(), 8);
}

TEST_F(ListTest, ItemsOfAListWithoutIdStayTogetherWhenIndented) {
    install(list_record({nullptr, nullptr, nullptr}));
    QTextCursor making(block(0));
    // Made straight through Qt, this list has no stored id, unlike the lists the commands make.
    QTextList* list = making.createList(QTextListFormat::ListDecimal);
    list->add(block(1));
    list->add(block(2));
    select(0, 1);
    lists().indent_list(1);
    EXPECT_EQ(block(0).textList(), block(1).textList());
    // The two items move to level 2 together as a. and b., and the one left behind becomes 1.
    EXPECT_EQ(labels(), (std::vector<QString>{"a.", "b.", "1."}));
    EXPECT_FALSE(id_of(0).isEmpty());
    // Indenting splits the items over two QTextList objects, so a shared id is what still marks
    // them as one list.
    EXPECT_EQ(id_of(0), id_of(2)) << "the id written once into the source list";
}

TEST_F(ListTest, EnterContinuesAListAndAnEmptyItemEndsIt) {
    const std::string id = to_std(uid());
    install(list_record({numbered(id), numbered(id), numbered(id)}));
    cursor().movePosition(QTextCursor::End);
    // Enter in an item with text adds a fourth item; Enter in that empty item adds no paragraph
    // but takes it out of the list, so the count stays at 4.
    core->typing().newline();
    EXPECT_EQ(labels().back(), "4.");
    core->typing().newline();
    EXPECT_EQ(document().blockCount(), 4);
    EXPECT_EQ(labels().back(), "");
    const model::ProjectRecord saved = model::capture(document(), core->project());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(saved.blocks[size_t(i)]["list"], numbered(id)) << i;
    EXPECT_FALSE(saved.blocks[3].contains("list"));
}

TEST_F(ListTest, UnreadableListDataStaysWithItsOwnParagraph) {
    // The id is a number where a string belongs, so no list can be built from it. Capture must
    // still give the data back unchanged.
    const Json damaged = {{"id", 7}, {"level", 1}, {"style", "bullet"}};
    install(list_record({damaged}));
    cursor().movePosition(QTextCursor::End);
    core->typing().newline();
    const model::ProjectRecord saved = model::capture(document(), core->project());
    EXPECT_EQ(saved.blocks[0]["list"], damaged);
    EXPECT_FALSE(saved.blocks[1].contains("list")) << "a split does not copy it";

    // A list the author makes replaces it for good.
    caret_in(0);
    lists().toggle_list(QStringLiteral("bullet"));
    lists().toggle_list(QStringLiteral("bullet"));
    // saved still holds the damaged data in its first block, so this shows that capture does not
    // bring it back from the previous record once a list was made and removed.
    EXPECT_FALSE(model::capture(document(), saved).blocks[0].contains("list"));
}

// The tracker is primed with the installed record and later brings it up to date in place. Its
// result must equal a full capture after three kinds of change: a new level, a new list and an
// item leaving its list.
TEST_F(ListTest, ATrackedCaptureSeesEveryListChange) {
    const std::string id = to_std(uid());
    const model::ProjectRecord project = list_record({numbered(id), numbered(id), numbered(id), nullptr, nullptr});
    install(project);
    model::ProjectRecord tracked = project;
    model::CaptureTracker tracker(document());
    tracker.prime(tracked);
    caret_in(1);
    lists().indent_list(1);
    select(3, 4);
    lists().toggle_list(QStringLiteral("bullet"));
    caret_in(0);
    lists().toggle_list(QStringLiteral("number"));  // the first item leaves its list
    tracker.capture(tracked);
    const model::ProjectRecord whole = model::capture(document(), project);
    ASSERT_EQ(tracked.blocks.size(), whole.blocks.size());
    // A missing list reads as null on both sides, so paragraphs outside lists compare equal.
    for (size_t i = 0; i < whole.blocks.size(); ++i)
        EXPECT_EQ(tracked.blocks[i].value("list", Json()), whole.blocks[i].value("list", Json())) << i;
    EXPECT_FALSE(whole.blocks[0].contains("list"));
    EXPECT_EQ(whole.blocks[3]["list"]["style"], "bullet");
}

TEST_F(ListTest, AnEmptyParagraphKeepsTheCaretsFontForItsMarker) {
    install(list_record({nullptr}));
    cursor().movePosition(QTextCursor::End);
    core->typing().newline();
    // Without a selection, setCharFormat only sets the format for what is typed next. The
    // paragraph is empty, so there is no text to take a font from, and toggle_list has to write
    // the caret's format into the block's own character format.
    QTextCharFormat typing = cursor().charFormat();
    typing.setFontWeight(QFont::Bold);
    typing.setProperty(QTextFormat::FontPixelSize, 24.0);
    cursor().setCharFormat(typing);
    lists().toggle_list(QStringLiteral("number"));
    EXPECT_EQ(cursor().block().charFormat().fontWeight(), QFont::Bold);
    EXPECT_EQ(cursor().block().charFormat().doubleProperty(QTextFormat::FontPixelSize), 24.0);
    EXPECT_EQ(cursor().charFormat().fontWeight(), QFont::Bold) << "typing goes on in the same format";
}

TEST_F(ListTest, ReadOnlyChangesNothing) {
    install(list_record({nullptr, numbered("x")}));
    core->set_read_only(true);
    caret_in(0);
    lists().toggle_list(QStringLiteral("bullet"));
    caret_in(1);
    lists().indent_list(1);
    EXPECT_EQ(labels(), (std::vector<QString>{"", "1."}));
    // Installing leaves no undo steps, so zero here means neither command touched the document.
    EXPECT_EQ(document().availableUndoSteps(), 0);
}

// toggle_box_list is static and takes the cursor it works on, so it serves a bare QTextDocument
// without an editor core. Another kind replaces the list in one call; the same kind again removes
// it.
TEST(BoxLists, PlainListsOnAnyCursor) {
    QTextDocument box;
    QTextCursor cursor(&box);
    cursor.insertText(QStringLiteral("one"));
    ListCommands::toggle_box_list(cursor, QStringLiteral("number"));
    ASSERT_TRUE(cursor.block().textList());
    EXPECT_EQ(cursor.block().textList()->format().style(), QTextListFormat::ListDecimal);
    EXPECT_EQ(cursor.block().textList()->format().indent(), 1);
    ListCommands::toggle_box_list(cursor, QStringLiteral("bullet"));
    EXPECT_EQ(cursor.block().textList()->format().style(), QTextListFormat::ListDisc) << "a new bulleted list";
    ListCommands::toggle_box_list(cursor, QStringLiteral("bullet"));
    EXPECT_FALSE(cursor.block().textList());
}

}  // namespace
}  // namespace evrelle::editor::testing
