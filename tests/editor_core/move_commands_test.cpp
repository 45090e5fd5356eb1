// Moving a selection: where the text lands, what refuses a drop, notes carried along, identities,
// undo, and that any change of the document while the text is lifted cancels the move.
#include "core_fixture.h"

#include "editor/core/clipboard_commands.h"
#include "editor/core/move_commands.h"
#include "model/mapping/document_format.h"

#include <QMimeData>
#include <QSet>
#include <QSignalSpy>

namespace evrelle::editor::testing {
namespace {

namespace slot = model::slot;

// Every test starts from this 16-character paragraph, so positions run from 0 to 16: "One. " is
// 0..5, "Two. " is 5..10 and "Three." is 10..16.
class MoveTest : public CoreTest {
protected:
    // One paragraph "One. Two. Three."; "Two. " is 5..10.
    void SetUp() override {
        CoreTest::SetUp();
        model::ProjectRecord project = model::new_project();
        project.blocks.push_back(paragraph_block(QStringLiteral("One. Two. Three.")));
        install(project);
    }
    // The caret ends up at position, and the anchor stays behind.
    void select(int anchor, int position) {
        cursor().setPosition(anchor);
        cursor().setPosition(position, QTextCursor::KeepAnchor);
    }
    // The anchor sits at end and the caret at start. Equal arguments give a bare point without a
    // selection.
    static QTextCursor note(QTextDocument& document, int start, int end) {
        QTextCursor cursor(&document);
        cursor.setPosition(end);
        cursor.setPosition(start, QTextCursor::KeepAnchor);
        return cursor;
    }
};

TEST_F(MoveTest, LiftedTextLandsWhereTheTargetPointsAndStaysSelected) {
    struct Case {
        const char* name;
        int from, to, target;
        const char* result;
        int selection_start;
    };
    // Targets are positions in the text as it stood before the lift. In the last case 16 is the
    // end of the paragraph; the five lifted characters came from in front of it, so they land at
    // 16 - 5 = 11, right behind "Two. Three.".
    const Case cases[] = {
        {"backward to the start", 5, 10, 0, "Two. One. Three.", 0},
        // Forward past its own end: the target shifts back by the lifted length.
        {"forward past its end", 0, 5, 10, "Two. One. Three.", 5},
        {"to the very end", 0, 5, 16, "Two. Three.One. ", 11},
    };
    // The undo at the end of each pass restores the text, so the next case can count its positions
    // from the same start.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        select(c.from, c.to);
        ASSERT_TRUE(core->move().start(400));
        core->move().set_target(c.target);
        ASSERT_TRUE(core->move().target_valid());
        EXPECT_EQ(core->move().finish(), MoveCommands::Finish::moved);
        EXPECT_EQ(text(), c.result);
        EXPECT_FALSE(core->move().active());
        // Start and length together pin the selection to the text that was moved, at the place
        // where it landed.
        EXPECT_EQ(cursor().selectionStart(), c.selection_start);
        EXPECT_EQ(cursor().selectedText().size(), c.to - c.from);
        core->undo();  // one step restores the order
        EXPECT_EQ(text(), "One. Two. Three.");
    }
}

TEST_F(MoveTest, DropsAtTheEdgesOrInsideAreRefusedAndTheMoveGoesOn) {
    select(5, 10);
    ASSERT_TRUE(core->move().start(400));
    EXPECT_EQ(core->move().preview()->toPlainText(), "Two. ");
    // 5 and 10 are the edges of the lifted text, where a drop would change nothing, and 7 lies
    // inside it. A refused finish keeps the move active, which is why the loop can try the next
    // target without lifting again.
    for (int target : {5, 7, 10}) {
        core->move().set_target(target);
        EXPECT_FALSE(core->move().target_valid());
        EXPECT_EQ(core->move().finish(), MoveCommands::Finish::refused);
        EXPECT_TRUE(core->move().active());
    }
    // Having no target at all refuses the drop in the same way as a bad one.
    core->move().set_target(std::nullopt);
    EXPECT_EQ(core->move().finish(), MoveCommands::Finish::refused);
    EXPECT_EQ(text(), "One. Two. Three.");

    // The spy is attached after the refusals, so the single signal it counts belongs to cancel
    // alone.
    QSignalSpy ended(core.get(), &EditingCore::moveEnded);
    core->move().cancel();
    EXPECT_FALSE(core->move().active());
    EXPECT_EQ(ended.count(), 1);
    EXPECT_EQ(cursor().selectedText(), "Two. ");  // the earlier selection stays
    // A move that was lifted and then cancelled leaves no undo step behind.
    EXPECT_FALSE(document().isUndoAvailable());
}

TEST_F(MoveTest, NotesWhollyInsideTheLiftedTextMoveWithItAndOthersDoNot) {
    NoteCursors notes;
    notes["inside"] = note(document(), 6, 8);   // "wo"
    notes["point"] = note(document(), 9, 9);    // the space after "Two."
    notes["partly"] = note(document(), 2, 6);   // "e. T", reaching into the lifted text
    notes["after"] = note(document(), 10, 15);  // "Three"
    select(5, 10);
    // The notes are handed over at the lift and again at the finish, so the map may change in
    // between.
    ASSERT_TRUE(core->move().start(400, &notes));
    core->move().set_target(0);
    notes.erase("after");  // a note removed while the text is lifted is not brought back
    ASSERT_EQ(core->move().finish(&notes), MoveCommands::Finish::moved);
    ASSERT_EQ(text(), "Two. One. Three.");
    EXPECT_EQ(notes["inside"].selectedText(), "wo");
    // A carried note keeps its distance from the start of the lifted text: 6 - 5 = 1, counted from
    // the landing place 0. The point note goes the same way, 9 - 5 = 4.
    EXPECT_EQ(notes["inside"].selectionStart(), 1);
    EXPECT_FALSE(notes["point"].hasSelection());
    EXPECT_EQ(notes["point"].position(), 4);
    // The partly overlapping note only follows the document's own edit.
    EXPECT_EQ(notes["partly"].selectedText(), "e. ");
    // count looks the key up without adding it, as the subscript would.
    EXPECT_FALSE(notes.count("after"));
}

TEST_F(MoveTest, WholeParagraphsKeepTheirFormatsAndEveryParagraphADistinctIdentity) {
    // Three paragraphs aligned left, right and centred; each case moves the second one whole.
    struct Case {
        const char* name;
        int target_block, target_offset;
        QStringList texts;
        std::vector<int> alignments;
    };
    // The selection includes the paragraph's own separator. Dropped at a paragraph start, the
    // moved paragraph stays whole and keeps its right alignment (2). Dropped inside a paragraph,
    // it splits that one, and both halves show the alignment of the paragraph that received it. At
    // the very end, the separator leaves an empty last paragraph.
    const Case cases[] = {
        {"in front of another", 0, 0, {"Bb bb.", "Aa aa.", "Cc cc."}, {2, 1, 4}},
        {"into the middle of the one before", 0, 3, {"Aa Bb bb.", "aa.", "Cc cc."}, {1, 1, 4}},
        {"into the middle of the one after", 2, 3, {"Aa aa.", "Cc Bb bb.", "cc."}, {1, 4, 4}},
        {"to the very end", 2, 6, {"Aa aa.", "Cc cc.Bb bb.", ""}, {1, 4, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model::ProjectRecord project = model::new_project();
        const char* texts[] = {"Aa aa.", "Bb bb.", "Cc cc."};
        for (int i = 0; i < 3; ++i)
            project.blocks.push_back(paragraph_block(texts[i], Json{{"alignment", std::array{1, 2, 4}[size_t(i)]}}));
        install(project);
        const QString moved_id = block(1).blockFormat().stringProperty(slot::BLOCK_ID);
        // Selecting up to the start of the next paragraph is what takes the separator in: six
        // letters and signs plus one.
        select(block(1).position(), block(2).position());
        ASSERT_TRUE(core->move().start(400));
        core->move().set_target(block(c.target_block).position() + c.target_offset);
        ASSERT_EQ(core->move().finish(), MoveCommands::Finish::moved);
        EXPECT_EQ(cursor().selectedText(), "Bb bb." + QString(QChar::ParagraphSeparator));
        QStringList found;
        std::vector<int> alignments;
        QSet<QString> ids;
        for (QTextBlock b = document().begin(); b.isValid(); b = b.next()) {
            found << b.text();
            alignments.push_back(int(b.blockFormat().alignment()));
            ids.insert(b.blockFormat().stringProperty(slot::BLOCK_ID));
        }
        EXPECT_EQ(found, c.texts);
        EXPECT_EQ(alignments, c.alignments);
        // The set is as large as the block count only if no two paragraphs share an id. A single
        // missing id would still pass that check, so the empty string is ruled out separately.
        EXPECT_EQ(ids.size(), document().blockCount());
        EXPECT_FALSE(ids.contains(QString()));
        // Only the case dropped at offset 0 keeps the moved paragraph whole, and there it becomes
        // the first block, with its old id.
        if (c.target_offset == 0) {
            EXPECT_EQ(block(0).blockFormat().stringProperty(slot::BLOCK_ID), moved_id);
        }
    }
}

TEST_F(MoveTest, AnyChangeOfTheDocumentWhileLiftedCancelsTheMove) {
    select(5, 10);
    ASSERT_TRUE(core->move().start(400));
    core->move().set_target(0);
    QMimeData data;
    data.setText(QStringLiteral("Zero. "));
    cursor().setPosition(0);
    // The false result does not mean that nothing was inserted: the text holds "Zero." afterwards.
    EXPECT_FALSE(core->clipboard().paste(&data));  // a window shortcut reaching the document
    EXPECT_FALSE(core->move().active());
    // The target set before the paste no longer counts once the move has been cancelled.
    EXPECT_EQ(core->move().finish(), MoveCommands::Finish::refused);
    EXPECT_TRUE(text().contains("Zero."));
    EXPECT_TRUE(text().contains("One. Two. Three."));

    // Installing another manuscript (signals blocked while populating) puts it back too.
    select(0, 4);
    ASSERT_TRUE(core->move().start(400));
    install(make_record(1, 3));
    EXPECT_FALSE(core->move().active());
}

TEST_F(MoveTest, ReadOnlyOrWithoutSelectionNothingLifts) {
    EXPECT_FALSE(core->move().start(400));
    // With text selected, read-only is the only reason left for the second refusal.
    select(0, 4);
    core->set_read_only(true);
    EXPECT_FALSE(core->move().start(400));
    EXPECT_FALSE(core->move().active());
}

}  // namespace
}  // namespace evrelle::editor::testing
