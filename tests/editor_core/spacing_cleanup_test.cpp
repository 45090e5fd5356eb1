// Spacing clean-up: which runs of spaces and empty paragraphs are found, that the preview reads as
// the result, and that applying keeps formats, identities and tables and is one undo step.
#include "core_fixture.h"

#include "editor/core/spacing_cleanup.h"
#include "model/mapping/document.h"
#include "model/mapping/document_format.h"
#include "model/mapping/tables.h"

#include <QTextBlockFormat>
#include <QTextList>
#include <QTextTable>

namespace evrelle::editor::testing {
namespace {

// Each test installs a record, edits the text with plain cursors and then works in two stages:
// cleanup_changes() scans a scope and returns the changes, and apply_changes() carries them out.
// The changes refer to the text as it was scanned, so nothing may edit the document between the
// two calls.
class SpacingCleanupTest : public CoreTest {
protected:
    // Replaces the document's text by these paragraphs.
    void fill(const QStringList& paragraphs) {
        // Clearing the document still leaves one empty block. The first paragraph goes into that
        // block and insertBlock() runs only from the second on, so {"a", "", "b"} gives exactly
        // three blocks.
        QTextCursor editing(&document());
        editing.select(QTextCursor::Document);
        editing.removeSelectedText();
        for (qsizetype i = 0; i < paragraphs.size(); ++i) {
            if (i > 0) editing.insertBlock();
            editing.insertText(paragraphs[i]);
        }
    }
    QTextCursor whole() const {
        QTextCursor scope(&document());
        scope.select(QTextCursor::Document);
        return scope;
    }
    // Qt marks paragraph ends in selected text with U+2029. Only those become "\n"; a line break
    // inside a paragraph stays U+2028, so the two remain distinguishable in the expected strings.
    QString lines() const {
        QString all = whole().selectedText();
        return all.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    }
};

// The expected text is that of the whole document, even when the selection covers only part of it.
// Positions count UTF-16 units, with one more for each paragraph end.
struct Case {
    const char* name;
    QStringList paragraphs;
    bool spaces, blanks;
    int from, to;  // the selection; -1: the whole document
    QString expected;
};

// In "ab   cd  ef" the runs stand at 2 to 4 and 7 to 8. The selection 0 to 3 cuts the first run,
// so nothing changes; 4 to 11 cuts the first but holds all of the second, so only that one
// shrinks. In {"a", "", "b"} the selection 0 to 2 stops before the empty paragraph's own separator
// at 2, so the paragraph stays.
TEST_F(SpacingCleanupTest, FindsExactlyTheFaultsInsideTheScopeAndThePreviewReadsAsTheResult) {
    // One character here takes two UTF-16 units, so the first run of spaces starts at position 2.
    // A scan counting characters would edit one place too early.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    const std::vector<Case> cases{
        {"three spaces between words", {"two   words here"}, true, false, -1, -1, "two words here"},
        {"one space between words stays", {"one space"}, true, false, -1, -1, "one space"},
        {"one space at the end goes", {"end ", "next"}, true, false, -1, -1, "end\nnext"},
        {"several at the end go", {"end   "}, true, false, -1, -1, "end"},
        {"two at the start shrink", {"  start"}, true, false, -1, -1, " start"},
        {"before a line break shrink", {QStringLiteral("a  \u2028b \u2028c")}, true, false, -1, -1,
         QStringLiteral("a \u2028b \u2028c")},
        {"tabs and no-break spaces stay", {QStringLiteral("a\t\tb\u00a0\u00a0c")}, true, false, -1, -1,
         QStringLiteral("a\t\tb\u00a0\u00a0c")},
        {"positions after an emoji", {emoji + "  x  y "}, true, false, -1, -1, emoji + " x y"},
        {"a run partly outside the selection", {"ab   cd  ef"}, true, false, 0, 3, "ab   cd  ef"},
        {"a run inside the selection", {"ab   cd  ef"}, true, false, 4, 11, "ab   cd ef"},
        {"an empty paragraph goes", {"a", "", "b"}, true, true, -1, -1, "a\nb"},
        {"empty paragraphs stay unasked", {"a", "", "b"}, true, false, -1, -1, "a\n\nb"},
        {"a blank paragraph goes whole", {"a", "   ", "b"}, true, true, -1, -1, "a\nb"},
        {"a blank paragraph loses its spaces", {"a", "   ", "b"}, true, false, -1, -1, "a\n\nb"},
        {"other white space is blank too", {"a", QStringLiteral("\t\u00a0"), "b"}, false, true, -1, -1, "a\nb"},
        {"the last paragraph stays", {"a", "b", ""}, true, true, -1, -1, "a\nb\n"},
        {"a separator outside the selection", {"a", "", "b"}, true, true, 0, 2, "a\n\nb"},
        {"nothing asked", {"a  b ", ""}, false, false, -1, -1, "a  b \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        install(make_record(1, 2));
        fill(c.paragraphs);
        QTextCursor scope = whole();
        // The -1 in the table means that the scope from whole() is kept; otherwise the same cursor
        // is given the narrower selection.
        if (c.from >= 0) {
            scope.setPosition(c.from);
            scope.setPosition(c.to, QTextCursor::KeepAnchor);
        }
        const std::vector<SpacingChange> changes = cleanup_changes(document(), scope, c.spaces, c.blanks);
        // A change only ever deletes its run or leaves one plain space.
        for (const SpacingChange& change : changes)
            EXPECT_TRUE(change.replacement.isEmpty() || change.replacement == " ");
        // The preview has to be taken before the changes are applied, while the scope still covers
        // the old text. For the selection 4 to 11 it is compared with 7 - (11 - 10) = 6 characters
        // of the expected text from position 4, " cd ef".
        const QString preview = cleanup_preview(scope, changes);
        const QString before = lines();
        EXPECT_EQ(core->cleanup().apply_changes(changes), !changes.empty());
        EXPECT_EQ(lines(), c.expected);
        // A change that would put back the same text must not be listed: the list is empty exactly
        // when the text stays as it was.
        EXPECT_EQ(changes.empty(), before == c.expected);
        // The preview shows the scope's own text after the changes.
        if (c.from < 0)
            EXPECT_EQ(preview, c.expected);
        else
            EXPECT_EQ(preview, c.expected.mid(c.from, c.to - c.from - (before.size() - c.expected.size())));
    }
}

// The same three paragraphs lose their middle one in the table of cases above. Here a list or a
// page break on it gives the blank paragraph a meaning of its own, so the scan must return nothing
// even with both options on.
TEST_F(SpacingCleanupTest, ABlankParagraphInsideAListOrWithAPageBreakStays) {
    for (const bool list : {true, false}) {
        SCOPED_TRACE(list ? "list" : "page break");
        install(make_record(1, 2));
        fill({"a", "", "b"});
        QTextCursor editing(block(1));
        if (list) {
            editing.createList(QTextListFormat::ListDisc);
        } else {
            QTextBlockFormat format;
            format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
            // Merging sets the page break policy alone and leaves the block's other properties in
            // place.
            editing.mergeBlockFormat(format);
        }
        EXPECT_TRUE(cleanup_changes(document(), whole(), true, true).empty());
    }
}

TEST_F(SpacingCleanupTest, TablesStayWholeAroundEmptyParagraphs) {
    model::ProjectRecord project = evrelle::testing::table_record({{"rows", 2}, {"columns", 2}});
    // A second table right after the first: Qt keeps an empty paragraph between them.
    const Json after = project.blocks.back();
    // The record's closing block is taken off and put back after the second table, so the document
    // still ends as the record did.
    project.blocks.erase(project.blocks.end() - 1);
    for (const Json& cell : evrelle::testing::table_blocks({{"rows", 1}, {"columns", 2}})) project.blocks.push_back(cell);
    project.blocks.push_back(after);
    install(project);
    // Checked before the edits, because the rest relies on there being two tables and on front()
    // being the 2 by 2 one.
    ASSERT_EQ(model::tables(document()).size(), 2u);
    // An empty paragraph directly before the first table, and an empty cell.
    QTextCursor editing(block(0));
    editing.movePosition(QTextCursor::EndOfBlock);
    editing.insertBlock();
    // Cell indexes start at 0, so this is the last cell of the first table. Its text is removed
    // but its block remains, which makes it look like any other empty paragraph to a careless
    // scan.
    QTextCursor cell = model::tables(document()).front()->cellAt(1, 1).firstCursorPosition();
    cell.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cell.removeSelectedText();
    const QString before = lines();

    const std::vector<SpacingChange> changes = cleanup_changes(document(), whole(), true, true);
    // The streamed message is evaluated only when the expectation fails, so front() is not called
    // on the empty list.
    EXPECT_TRUE(changes.empty()) << changes.size() << " changes, the first at " << changes.front().start;
    core->cleanup().apply_changes(changes);
    EXPECT_EQ(lines(), before);
    ASSERT_EQ(model::tables(document()).size(), 2u);
    // Unchanged text does not prove that the table structure survived, so the document is also
    // captured and validated as a record.
    EXPECT_NO_THROW(model::validate(model::capture(document(), core->project())));
}

// Removing the empty paragraph joins blocks, and a joined block has only one format. It must be
// that of the heading, not that of the paragraph which went.
TEST_F(SpacingCleanupTest, TheFollowingParagraphKeepsItsFormatAndIdentityAndOneUndoRestoresAll) {
    model::ProjectRecord project = model::new_project();
    project.blocks.push_back(paragraph_block(QStringLiteral("First  paragraph ")));
    project.blocks.push_back(paragraph_block(QString()));
    project.blocks.push_back(paragraph_block(QStringLiteral("Centred  heading"), Json{{"alignment", int(Qt::AlignHCenter)}}));
    install(project);
    const QString id = block(2).blockFormat().property(model::slot::BLOCK_ID).toString();
    const Qt::Alignment alignment = block(2).blockFormat().alignment();
    // Without this, two missing identities would compare equal further down.
    ASSERT_FALSE(id.isEmpty());
    const QString before = lines();

    ASSERT_TRUE(core->cleanup().apply_changes(cleanup_changes(document(), whole(), true, true)));
    EXPECT_EQ(lines(), "First paragraph\nCentred heading");
    // The heading was block 2 and is block 1 now that the empty paragraph is gone.
    EXPECT_EQ(block(1).blockFormat().property(model::slot::BLOCK_ID).toString(), id);
    EXPECT_EQ(block(1).blockFormat().alignment(), alignment);
    EXPECT_NO_THROW(model::validate(model::capture(document(), core->project())));

    // A single call brings back the spaces inside the paragraphs, the one at the end and the empty
    // paragraph together.
    core->undo();
    EXPECT_EQ(lines(), before);
}

// The scan itself is still allowed on a read-only manuscript; it is apply_changes() that refuses
// and returns false, as it does for an empty list.
TEST_F(SpacingCleanupTest, ReadOnlyChangesNothing) {
    install(make_record(1, 2));
    fill({"a  b"});
    core->set_read_only(true);
    EXPECT_FALSE(core->cleanup().apply_changes(cleanup_changes(document(), whole())));
    EXPECT_EQ(lines(), "a  b");
}

}  // namespace
}  // namespace evrelle::editor::testing
