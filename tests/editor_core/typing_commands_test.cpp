// Typing: undo grouping, paragraph and line breaks, erasing, and the insertion format.
#include "core_fixture.h"

#include "editor/core/selection_commands.h"
#include "editor/core/typing_commands.h"
#include "model/mapping/document.h"
#include "model/mapping/document_format.h"

#include <QTest>
#include <QTextList>

namespace evrelle::editor::testing {
namespace {

namespace slot = model::slot;

class TypingTest : public CoreTest {
protected:
    // One call per character, as the key map types.
    void type(const QString& text) {
        for (const QChar c : text) core->typing().insert_typing_text(QString(c));
    }
    int undo_steps() {
        // Counting undoes everything, so the document is back at its first state afterwards; a
        // test that needs the typed text must read it before the call.
        int steps = 0;
        while (document().isUndoAvailable()) core->undo(), ++steps;
        return steps;
    }
    QString block_id(int index) const { return block(index).blockFormat().stringProperty(slot::BLOCK_ID); }
};

TEST_F(TypingTest, TypingIsGroupedIntoUndoStepsByPausesAndOtherCommands) {
    type("abc");
    QTest::qWait(1400);  // a pause longer than the typing group
    type("def");
    EXPECT_EQ(text(), "abcdef");
    EXPECT_EQ(undo_steps(), 2);
    EXPECT_EQ(text(), "");

    type("abc");
    // The caret movement ends the typing group, so abc and x are two steps although no pause lies
    // between them.
    core->selection().move(QTextCursor::Left, QTextCursor::MoveAnchor);
    type("x");
    EXPECT_EQ(text(), "abxc");
    EXPECT_EQ(undo_steps(), 2);

    // A long burst without a pause is one step.
    for (int i = 0; i < 8; ++i) {
        type("word ");
        // Each pause is short, and eight of them add up to 1200 ms, so the words must join into
        // one step across the gaps.
        QTest::qWait(150);
    }
    EXPECT_EQ(undo_steps(), 1);
    EXPECT_EQ(text(), "");
}

TEST_F(TypingTest, NewlineSplitsAndBackspaceJoinsParagraphs) {
    install(make_record(1, 3));
    const QString original = text();
    const QString first_id = block_id(0);
    cursor().setPosition(7);
    core->typing().newline();
    ASSERT_EQ(document().blockCount(), 2);
    EXPECT_EQ(block_id(0), first_id);
    // The first half keeps the paragraph's id and the second half gets a new one, so that an id
    // still names one paragraph.
    EXPECT_NE(block_id(1), first_id);
    EXPECT_FALSE(block_id(1).isEmpty());
    EXPECT_EQ(block(1).blockFormat().textIndent(), block(0).blockFormat().textIndent());
    // The caret stands at the start of the new paragraph, where erasing backward joins it to the
    // one before.
    core->typing().erase(TypingCommands::Direction::backward, false);
    EXPECT_EQ(document().blockCount(), 1);
    EXPECT_EQ(text(), original);

    core->typing().insert_line_break();
    EXPECT_EQ(document().blockCount(), 1);
    // 0x2028 is the Unicode line separator, which Qt keeps inside a block, so the text breaks
    // without a new paragraph.
    EXPECT_TRUE(block(0).text().contains(QChar(0x2028)));
}

TEST_F(TypingTest, NewlineAfterAHeadingContinuesInNormal) {
    model::ProjectRecord project = make_record(1, 2);
    project.blocks[0]["paragraph"] = Json{{"style", "Heading 2"}, {"styleId", "heading2"}};
    install(project);
    cursor().movePosition(QTextCursor::End);
    core->typing().newline();
    const QTextBlockFormat format = cursor().block().blockFormat();
    // The new paragraph must lose both the style id and the heading level, as the two are separate
    // properties of the format.
    EXPECT_EQ(format.stringProperty(slot::STYLE_ID), "normal");
    EXPECT_EQ(format.headingLevel(), 0);
    EXPECT_EQ(block(0).blockFormat().stringProperty(slot::STYLE_ID), "heading2");
}

TEST_F(TypingTest, NewlineOnAPageBreakGivesAPlainParagraph) {
    model::ProjectRecord project = make_record(2, 3);
    project.blocks[1]["type"] = "pageBreak";
    project.blocks[1]["paragraph"] = Json{{"suppressHeader", true}, {"dropCapLines", 3}};
    install(project);
    cursor().movePosition(QTextCursor::End);
    core->typing().newline();
    const QTextBlockFormat format = cursor().block().blockFormat();
    EXPECT_EQ(format.stringProperty(slot::BLOCK_KIND), "paragraph");
    // A copied block format would carry the break along and start the new paragraph on another
    // page.
    EXPECT_FALSE(format.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore);
    EXPECT_FALSE(format.boolProperty(slot::SUPPRESS_HEADER));
    EXPECT_FALSE(format.hasProperty(slot::DROP_CAP_LINES));
}

TEST_F(TypingTest, NewlineInAnEmptyListItemEndsTheList) {
    install(make_record(1, 2));
    cursor().movePosition(QTextCursor::End);
    cursor().createList(QTextListFormat::ListDisc);
    core->typing().newline();
    EXPECT_TRUE(cursor().block().textList());  // a non-empty item continues its list
    // The first newline made an empty second item. This one takes that item out of the list and
    // adds no block, so the count stays 2.
    core->typing().newline();
    EXPECT_FALSE(cursor().block().textList());
    EXPECT_EQ(document().blockCount(), 2);
}

TEST_F(TypingTest, ErasingWholeWordsGoesBackToAndOnToWordStarts) {
    type("one two three");
    core->typing().erase(TypingCommands::Direction::backward, true);
    EXPECT_EQ(text(), "one two ");
    core->selection().move(QTextCursor::StartOfLine, QTextCursor::MoveAnchor);
    // Forward erasing runs up to the next word start, so the space after "one" goes with it.
    core->typing().erase(TypingCommands::Direction::forward, true);
    EXPECT_EQ(text(), "two ");
}

TEST_F(TypingTest, TypingAfterATextBoxAnchorUsesTheManuscriptFont) {
    install(make_record(1, 2));
    QTextCharFormat box;
    box.setProperty(slot::TEXT_BOX_DATA, QStringLiteral(R"({"id":"x","text":"box"})"));
    box.setProperty(QTextFormat::FontPixelSize, 1.0);
    cursor().movePosition(QTextCursor::End);
    cursor().insertText(QString(QChar(model::TEXT_BOX_CHARACTER)), box);
    core->cursor_updated();
    type("after");
    // Qt gives new text the format of the character before it, here the anchor with its box data.
    // A fresh cursor reads the format the typed text really has.
    QTextCursor probe(&document());
    probe.movePosition(QTextCursor::End);
    EXPECT_FALSE(probe.charFormat().hasProperty(slot::TEXT_BOX_DATA));
    EXPECT_TRUE(text().endsWith("after"));
}

}  // namespace
}  // namespace evrelle::editor::testing
