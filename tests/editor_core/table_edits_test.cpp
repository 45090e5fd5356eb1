// The table commands in the core: inserting, each row and column command with its widths, Tab
// between cells, shading and the properties, each one undo step whose result saves and loads.
#include "core_fixture.h"

#include "editor/core/document_state.h"
#include "editor/core/special_text_commands.h"
#include "editor/core/table_edits.h"
#include "model/mapping/block_steps.h"
#include "model/mapping/document.h"
#include "model/mapping/safe_document.h"
#include "model/mapping/tables.h"
#include "model/record/table_records.h"
#include "model/storage/package.h"

#include <QTemporaryDir>
#include <QTextTable>

namespace evrelle::editor::testing {
namespace {

// Drives the table commands against a live document and checks what they leave in it, in the
// captured record and in the undo history. A test installs a record, puts the caret or a selection
// in a cell, and runs the command through the core, which acts on that cursor. Where a test uses
// expect_one_step, the command is run, saved, loaded and undone again, so the test repeats the
// command before it looks at the result. The table is looked up in the document at each use rather
// than held in the fixture, because undo and a new install can replace it.
class TableEditsTest : public CoreTest {
protected:
    // Replaces the document with one built from the spec, so a loop can call it again for a fresh
    // table in every case.
    void open(const Json& spec = {{"rows", 2}, {"columns", 2}}) { install(evrelle::testing::table_record(spec)); }
    TableEdits& tables() const { return core->table_edits(); }
    // Needs exactly one table in the document; tests that expect none ask model::tables directly.
    QTextTable& table() const {
        const std::vector<QTextTable*> found = model::tables(document());
        EXPECT_EQ(found.size(), 1u);
        return *found.front();
    }
    // Rows and columns count from zero. The cursor set here has no anchor elsewhere, so it also
    // drops any selection left by an earlier step.
    void caret_in(int row, int column) const { core->set_cursor(table().cellAt(row, column).firstCursorPosition()); }
    // The widths the table's record gives (columns alike show widths fitted to their content).
    std::vector<double> widths() const {
        std::vector<double> found;
        // rawValue gives the bare number without the length's type, so callers compare plain
        // shares such as 50 and 50.
        for (const QTextLength& length : model::given_widths(table().format())) found.push_back(length.rawValue());
        return found;
    }
    // Saves and loads the captured manuscript: every table comes back as it was described.
    void expect_round_trip() const {
        // Capturing comes first because validation, saving and loading all work on the record, not
        // on the live document. A record that fails validation ends this helper before a file is
        // written.
        const model::ProjectRecord captured = model::capture(document(), core->project());
        ASSERT_NO_THROW(model::validate(captured));
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("tables.pmq"));
        model::safe_save(path, captured);
        // Must outlive the comparison below: the tables collected from it belong to this document.
        model::SafeDocument reloaded;
        model::populate(reloaded, model::load(path));
        const std::vector<QTextTable*> before = model::tables(document());
        const std::vector<QTextTable*> after = model::tables(reloaded);
        // Equal counts are required before the loop, which uses one index for both lists.
        ASSERT_EQ(before.size(), after.size());
        for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(model::describe(*after[i]), model::describe(*before[i]));
    }
    // Runs a command, checks its round trip, and that one Undo brings back the table before it.
    void expect_one_step(const std::function<bool()>& command) {
        // The HTML carries text and formatting together, so a command that left two undo steps
        // would still differ from it after the single undo below.
        const QString before = document().toHtml();
        // A refused command ends this helper at once, so the undo below never takes back an
        // earlier, unrelated step. The calling test itself goes on.
        ASSERT_TRUE(command());
        expect_round_trip();
        document().undo();
        EXPECT_EQ(document().toHtml(), before);
    }
};

void expect_table_widths(const std::vector<double>& actual, const std::vector<double>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    // The tolerance is for shares such as 100 / 3, which have no exact binary value.
    for (size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 0.01) << "column " << i;
}

TEST_F(TableEditsTest, NewTableIsBorderedTopAlignedInTheManuscriptFontWithTheCaretInItsFirstCell) {
    install(make_record(2, 5));
    core->set_cursor(QTextCursor(block(1)));
    expect_one_step([&] { return tables().insert(4, 3); });
    // The insert above was undone by its own check, so the table is made once more and stays for
    // inspection.
    ASSERT_TRUE(tables().insert(4, 3));
    QTextTable& made = table();
    EXPECT_EQ(made.rows(), 4);
    EXPECT_EQ(made.columns(), 3);
    expect_table_widths(widths(), {100.0 / 3, 100.0 / 3, 100.0 / 3});
    // The table format itself has no border; the grid lines come from the cells' own borders,
    // checked below.
    EXPECT_EQ(made.format().border(), 0);
    EXPECT_EQ(core->cursor().position(), made.cellAt(0, 0).firstPosition());
    const QFont font = manuscript_char_format(core->project().settings).font();
    for (const QTextTableCell& cell : model::cells(made)) {
        const QTextTableCellFormat format = cell.format().toTableCellFormat();
        EXPECT_EQ(format.verticalAlignment(), QTextCharFormat::AlignTop);
        EXPECT_EQ(format.topBorder(), 1);
        EXPECT_EQ(format.rightBorder(), 1);
        const QTextBlock first = cell.firstCursorPosition().block();
        EXPECT_EQ(first.blockFormat().textIndent(), 0);
        EXPECT_EQ(first.blockFormat().lineHeight(), 100);
        EXPECT_EQ(first.charFormat().font().family(), font.family());
        // Nothing has captured the document since the second insert, so the paragraph must have
        // its id before any save.
        EXPECT_FALSE(first.blockFormat().property(model::slot::BLOCK_ID).toString().isEmpty());
    }
}

TEST_F(TableEditsTest, InsertRefusesNestingSizesOutOfRangeAndReadOnly) {
    install(make_record(1, 5));
    struct Case {
        int rows, columns;
        bool accepted;
    };
    // The cases sit on both sides of the limits: 0 and 101 rows are refused, as are 0 and 21
    // columns, while 100 by 20, the largest size, is accepted.
    for (const Case& c : {Case{0, 3, false}, {101, 3, false}, {4, 0, false}, {4, 21, false}, {100, 20, true}}) {
        // Counted before each attempt, since a refused insert must not leave even an empty step
        // for the author to undo.
        const int steps = document().availableUndoSteps();
        EXPECT_EQ(tables().insert(c.rows, c.columns), c.accepted) << c.rows << "x" << c.columns;
        if (c.accepted)
            document().undo();
        else
            EXPECT_EQ(document().availableUndoSteps(), steps);
    }
    // Inserting puts the caret into the new table's first cell, which is what makes the next
    // insert a nested one.
    ASSERT_TRUE(tables().insert(1, 1));
    EXPECT_FALSE(tables().insert(2, 2)) << "tables are never nested";
    document().undo();
    core->set_read_only(true);
    EXPECT_FALSE(tables().insert(2, 2));
    EXPECT_TRUE(model::tables(document()).empty());
}

TEST_F(TableEditsTest, InsertOnASceneBreakLeavesItFirst) {
    install(make_record(1, 5));
    core->special_text().insert_break(QStringLiteral("sceneBreak"));
    // Walks the blocks from the start to find the break wherever it was put; without one the loop
    // ends on an invalid block and the assertion stops the test.
    QTextBlock scene = document().begin();
    while (scene.isValid() && block_kind(scene) != QLatin1String("sceneBreak")) scene = scene.next();
    ASSERT_TRUE(scene.isValid());
    core->set_cursor(QTextCursor(scene));
    ASSERT_TRUE(tables().insert(2, 2));
    EXPECT_EQ(block_kind(scene), "sceneBreak");
    EXPECT_EQ(scene.text(), model::SCENE_BREAK_TEXT);
    // The table follows the break, and the paragraph the caret left it for follows the table.
    EXPECT_EQ(table().firstPosition() - 1, scene.position() + scene.length() - 1);
    // One past the table's last position lies outside its frame, in the block that follows it.
    const QTextBlock after = document().findBlock(table().lastPosition() + 1);
    EXPECT_EQ(block_kind(after), "paragraph");
    EXPECT_FALSE(QTextCursor(after).currentTable());
}

TEST_F(TableEditsTest, TabMovesBetweenCellsAndAppendsOneRowFromTheLast) {
    open();
    caret_in(0, 0);
    ASSERT_TRUE(tables().navigate());
    EXPECT_EQ(core->cursor().position(), table().cellAt(0, 1).firstPosition());
    caret_in(1, 1);
    expect_one_step([&] { return tables().navigate(); });
    // The check above undid the appended row, so the caret is put back in the last cell before Tab
    // is pressed for good.
    caret_in(1, 1);
    ASSERT_TRUE(tables().navigate());
    EXPECT_EQ(table().rows(), 3);
    EXPECT_EQ(core->cursor().position(), table().cellAt(2, 0).firstPosition());
    EXPECT_EQ(table().cellAt(2, 1).format().toTableCellFormat().verticalAlignment(), QTextCharFormat::AlignTop);

    caret_in(1, 0);
    // Passing true goes backwards: from the first cell of row 1 to the last cell of row 0.
    ASSERT_TRUE(tables().navigate(true));
    EXPECT_EQ(core->cursor().position(), table().cellAt(0, 1).firstPosition());
    caret_in(0, 0);
    ASSERT_TRUE(tables().navigate(true));
    // Going back from the first cell leaves the table for the end of the block before it, and the
    // call still reports that it handled the key.
    EXPECT_EQ(core->cursor().position(), table().firstPosition() - 1);
    EXPECT_FALSE(core->cursor().currentTable());
    EXPECT_FALSE(tables().navigate()) << "outside a table Tab is the editor's";
}

TEST_F(TableEditsTest, TabInTheLastCellAppendsNothingReadOnlyOrAtTheLimits) {
    open({{"rows", 1}, {"columns", model::MAX_TABLE_COLUMNS}});
    caret_in(0, model::MAX_TABLE_COLUMNS - 1);
    core->set_read_only(true);
    // Read-only Tab in the last cell returns true although no row is added, so the key counts as
    // handled.
    EXPECT_TRUE(tables().navigate());
    EXPECT_EQ(table().rows(), 1);
    core->set_read_only(false);
    // The column limit blocks a new column on either side, both when asked with can and when the
    // command is run, but leaves adding a row possible.
    EXPECT_FALSE(tables().can(QStringLiteral("left")));
    EXPECT_FALSE(tables().command(QStringLiteral("right")));
    EXPECT_EQ(table().columns(), model::MAX_TABLE_COLUMNS);
    EXPECT_TRUE(tables().can(QStringLiteral("below")));
}

TEST_F(TableEditsTest, RowAndColumnCommandsKeepWidthsSummingToAHundred) {
    struct Case {
        const char* name;
        int rows, columns;
        std::vector<double> widths;
    };
    // A new column starts with the width of its source and all are then scaled back: 50, 50 and 50
    // make 150, so each becomes 100 / 3. Row commands leave 50 and 50 as they were.
    const Case cases[] = {
        {"above", 3, 2, {50, 50}},
        {"below", 3, 2, {50, 50}},
        {"right", 2, 3, {100.0 / 3, 100.0 / 3, 100.0 / 3}},
        {"left", 2, 3, {100.0 / 3, 100.0 / 3, 100.0 / 3}},
        {"delete_row", 1, 2, {50, 50}},
        {"delete_column", 2, 1, {100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Opened anew for each case, because the second run of the command below leaves the table
        // changed.
        open({{"rows", 2}, {"columns", 2}, {"widths", {{2, 50}, {2, 50}}}});
        caret_in(0, 0);
        expect_one_step([&] { return tables().command(QString::fromLatin1(c.name)); });
        ASSERT_TRUE(tables().command(QString::fromLatin1(c.name)));
        EXPECT_EQ(table().rows(), c.rows);
        EXPECT_EQ(table().columns(), c.columns);
        expect_table_widths(widths(), c.widths);
    }
}

TEST_F(TableEditsTest, DeleteColumnRescalesTheRestAndNewColumnsCopyTheFirstSelected) {
    open({{"rows", 1}, {"columns", 3}, {"widths", {{2, 20}, {2, 30}, {2, 50}}}});
    caret_in(0, 1);
    ASSERT_TRUE(tables().command(QStringLiteral("delete_column")));
    // Removing 30 leaves 20 and 50, a sum of 70; dividing by 0.7 brings them to about 28.57 and
    // 71.43, in the same proportion as before.
    expect_table_widths(widths(), {20 / 0.7, 50 / 0.7});
    caret_in(0, 1);
    ASSERT_TRUE(tables().command(QStringLiteral("left")));
    // The new column copies 71.43, giving 28.57, 71.43 and 71.43, a sum of 171.43. Scaled to a
    // hundred that is 16.67, 41.67 and 41.67.
    expect_table_widths(widths(), {100.0 / 6, 250.0 / 6, 250.0 / 6});
}

// The paragraphs outside tables as a record holds them: what Delete Table must leave alone.
std::vector<Json> outside_tables(const Json& blocks) {
    // Keeps the record's order and just the four fields compared, with the id among them, so a
    // paragraph that was rebuilt with the same text still counts as different.
    std::vector<Json> kept;
    for (const Json& block : blocks)
        if (!block.contains("tableCell"))
            kept.push_back({{"id", block.at("id")}, {"type", block.at("type")}, {"paragraph", block.at("paragraph")},
                            {"runs", block.at("runs")}});
    return kept;
}

// Only the table goes: the paragraphs on either side keep their text, style and identity, stay
// two paragraphs in the saved package, and one Undo brings the table back.
TEST_F(TableEditsTest, DeleteTableKeepsTheParagraphsAroundIt) {
    const Json table = evrelle::testing::table_blocks({{"rows", 2}, {"columns", 2}});
    // The two neighbours differ in type, alignment and text, so a merge of the two or a style
    // carried from one to the other shows up in the comparison.
    const Json before = evrelle::testing::heading_block(QStringLiteral("in your head could."), 2);
    const Json after = paragraph_block(QStringLiteral("When she had finished"), {{"alignment", 4}, {"firstLine", 0}});
    const struct {
        const char* name;
        bool before, after;
    } cases[] = {{"between two paragraphs", true, true}, {"at the start", false, true}, {"at the end", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model::ProjectRecord project = model::new_project();
        project.manifest["schemaVersion"] = 2;
        if (c.before) project.blocks.push_back(before);
        for (const Json& block : table) project.blocks.push_back(block);
        if (c.after) project.blocks.push_back(after);
        install(project);
        // As the editor holds it once captured: the paragraph the toolkit keeps beside a table has an id.
        model::normalize_ids(document());
        // Setting ids must not count as something to undo: after this the deletion is the one step
        // that the undo at the end can take back.
        document().clearUndoRedoStacks();
        // Taken from the document rather than from the blocks installed, so that it includes the
        // empty paragraph kept beside a table at the start or the end.
        const std::vector<Json> expected = outside_tables(model::capture(document(), core->project()).blocks);
        const QString html = document().toHtml();

        caret_in(1, 0);
        ASSERT_TRUE(tables().command(QStringLiteral("delete_table")));
        EXPECT_TRUE(model::tables(document()).empty());
        const model::ProjectRecord captured = model::capture(document(), core->project());
        EXPECT_EQ(outside_tables(captured.blocks), expected);
        // The filter above would hide cells left behind; equal totals show that no table block
        // remains in the record.
        EXPECT_EQ(captured.blocks.size(), expected.size());
        // The caret stands where the table stood: at the start of the paragraph after it.
        EXPECT_EQ(core->cursor().block().blockNumber(), 1);
        EXPECT_EQ(core->cursor().positionInBlock(), 0);

        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("deleted.pmq"));
        model::safe_save(path, captured);
        EXPECT_EQ(outside_tables(model::load(path).blocks), expected);

        document().undo();
        EXPECT_EQ(document().toHtml(), html);
        EXPECT_EQ(model::tables(document()).size(), 1u);
    }
}

// A table the author inserts never takes the paragraph it starts apart: at a paragraph's start
// it goes before it, at its end after it, and an empty paragraph beside it only where the
// manuscript starts or ends. Delete Table then gives back exactly the paragraphs there were.
TEST_F(TableEditsTest, AnInsertedTableKeepsItsParagraphAndDeletingItRestoresTheBlocks) {
    model::ProjectRecord project = model::new_project();
    project.blocks = {paragraph_block(QStringLiteral("The Title"), {{"alignment", 4}, {"firstLine", 0}}),
                      paragraph_block(QStringLiteral("Middle words here.")),
                      paragraph_block(QStringLiteral("Last words."))};
    // The middle case splits after the six letters of "Middle", so one paragraph becomes two and
    // three become four. Between two paragraphs nothing is added, while at either end of the
    // manuscript an empty paragraph joins.
    const struct {
        const char* name;
        int block, offset;  // -1: the paragraph's end
        size_t added;       // paragraphs beside the table that were not there before
        bool whole;         // the paragraph stays whole next to the table
    } cases[] = {{"at the manuscript's start", 0, 0, 1, true},   {"at a paragraph's start", 1, 0, 0, true},
                 {"in a paragraph's middle", 1, 6, 1, false},    {"at a paragraph's end", 1, -1, 0, true},
                 {"at the manuscript's end", 2, -1, 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        install(project);
        document().clearUndoRedoStacks();
        const std::vector<Json> original = outside_tables(model::capture(document(), core->project()).blocks);
        const QString html = document().toHtml();
        const QTextBlock at = block(c.block);
        core->set_cursor(QTextCursor(at));
        // The length includes the separator, so length - 1 is the end of the text: "Last words."
        // has 11 characters and a length of 12, and the caret goes to offset 11.
        core->cursor().setPosition(at.position() + (c.offset < 0 ? at.length() - 1 : c.offset));

        ASSERT_TRUE(tables().insert(2, 2));
        const std::vector<Json> beside = outside_tables(model::capture(document(), core->project()).blocks);
        EXPECT_EQ(beside.size(), original.size() + c.added);
        if (c.whole) {
            const Json& kept = original[size_t(c.block)];
            // The whole entry is compared, so a paragraph that was cut, restyled or given a new id
            // would not be found.
            EXPECT_NE(std::find(beside.begin(), beside.end(), kept), beside.end()) << "text, look and identity stay";
        }
        for (const Json& paragraph : beside)
            EXPECT_TRUE(paragraph.contains("paragraph") && paragraph.at("paragraph").is_object());
        expect_round_trip();

        caret_in(0, 0);
        ASSERT_TRUE(tables().command(QStringLiteral("delete_table")));
        // This holds for the middle case too: the two halves must become one paragraph again under
        // its first id.
        EXPECT_EQ(outside_tables(model::capture(document(), core->project()).blocks), original);
        // Insert and delete are one step each: the first undo brings the table back, the second
        // removes it and restores the starting document.
        document().undo();
        EXPECT_EQ(model::tables(document()).size(), 1u);
        document().undo();
        EXPECT_EQ(document().toHtml(), html);
    }
}

TEST_F(TableEditsTest, MergeNeedsSeveralCellsAndSplitAMergedOne) {
    open({{"rows", 2}, {"columns", 3}});
    caret_in(0, 0);
    EXPECT_FALSE(tables().can(QStringLiteral("merge")));
    EXPECT_FALSE(tables().can(QStringLiteral("split")));
    QTextCursor range = table().cellAt(0, 0).firstCursorPosition();
    // The selection runs from cell (0, 0) to cell (1, 1) and counts as a rectangle: 4 of the 6
    // cells, without (0, 2), although that cell lies between them in the text.
    range.setPosition(table().cellAt(1, 1).firstPosition(), QTextCursor::KeepAnchor);
    core->set_cursor(range);
    ASSERT_EQ(tables().selection().cells.size(), 4u);
    expect_one_step([&] { return tables().command(QStringLiteral("merge")); });
    // The range is not set again, so this second merge relies on the selection having survived the
    // undo.
    ASSERT_TRUE(tables().command(QStringLiteral("merge")));
    caret_in(0, 0);
    EXPECT_EQ(table().cellAt(0, 0).rowSpan(), 2);
    // A plain caret is enough for splitting, as it depends on the cell's span and not on a
    // selection.
    EXPECT_TRUE(tables().can(QStringLiteral("split")));
    expect_one_step([&] { return tables().command(QStringLiteral("split")); });
    ASSERT_TRUE(tables().command(QStringLiteral("split")));
    EXPECT_EQ(table().cellAt(0, 0).columnSpan(), 1);
    // While merged, (1, 1) answers with the cell that covers it, whose row span is 2; a span of 1
    // shows that it is a cell of its own again.
    EXPECT_EQ(table().cellAt(1, 1).rowSpan(), 1);
}

// A new row or column is drawn like the one it was made from: grid lines and shading kept, in
// the editor and in what is saved.
TEST_F(TableEditsTest, NewRowsAndColumnsKeepTheBordersAndShadingOfTheirSource) {
    // The new cell is given by its place after the command. A row added above row 0 takes index 0
    // and pushes its source to 1, while a column added left of column 1 becomes column 1.
    const struct {
        const char* name;
        int row, column;
        std::function<bool(TableEdits&)> command;
        int new_row, new_column;  // a cell of the new row or column
    } cases[] = {
        {"Tab in the last cell", 1, 1, [](TableEdits& t) { return t.navigate(); }, 2, 1},
        {"row below the last", 1, 1, [](TableEdits& t) { return t.command(QStringLiteral("below")); }, 2, 1},
        {"row below inside", 0, 1, [](TableEdits& t) { return t.command(QStringLiteral("below")); }, 1, 1},
        {"row above", 0, 1, [](TableEdits& t) { return t.command(QStringLiteral("above")); }, 0, 1},
        {"column right", 1, 1, [](TableEdits& t) { return t.command(QStringLiteral("right")); }, 1, 2},
        {"column left", 1, 1, [](TableEdits& t) { return t.command(QStringLiteral("left")); }, 1, 1},
    };
    for (const auto& c : cases) {
        open({{"rows", 2}, {"columns", 2}});
        // Thickness 2 differs from the 1 that an inserted table starts with, so a new cell drawn
        // with those defaults instead of its source's borders would fail.
        model::borders(table(), QStringLiteral("all"), 2);
        caret_in(c.row, c.column);
        // Shades the caret's cell alone, which is why each case then looks at a new cell directly
        // beside it in the same row or column.
        ASSERT_TRUE(tables().shade(QStringLiteral("#e8eef4")));
        caret_in(c.row, c.column);
        ASSERT_TRUE(c.command(tables())) << c.name;
        const QTextTableCellFormat made = table().cellAt(c.new_row, c.new_column).format().toTableCellFormat();
        EXPECT_EQ(made.topBorder(), 2) << c.name;
        EXPECT_EQ(made.leftBorder(), 2) << c.name;
        EXPECT_EQ(made.background().color(), QColor(QStringLiteral("#e8eef4"))) << c.name;
        expect_round_trip();
    }
}

TEST_F(TableEditsTest, ShadingSetsAndClearsTheSelectedCells) {
    open();
    caret_in(1, 1);
    expect_one_step([&] { return tables().shade(QStringLiteral("#e8eef4")); });
    ASSERT_TRUE(tables().shade(QStringLiteral("#e8eef4")));
    EXPECT_EQ(table().cellAt(1, 1).format().background().color(), QColor(QStringLiteral("#e8eef4")));
    EXPECT_EQ(table().cellAt(0, 0).format().background().style(), Qt::NoBrush);
    // An empty optional removes the brush altogether, which is not the same as painting the cell
    // white.
    ASSERT_TRUE(tables().shade(std::nullopt));
    EXPECT_EQ(table().cellAt(1, 1).format().background().style(), Qt::NoBrush);
}

TEST_F(TableEditsTest, ReadOnlyRefusesEveryCommand) {
    open();
    caret_in(0, 0);
    core->set_read_only(true);
    for (const char* name : {"above", "below", "left", "right", "delete_row", "delete_column", "delete_table"})
        EXPECT_FALSE(tables().command(QString::fromLatin1(name))) << name;
    EXPECT_FALSE(tables().shade(QStringLiteral("#000000")));
    EXPECT_FALSE(tables().edit([] {}));
    // The freshly opened document starts with no undo steps, so zero here means that no refused
    // call opened an edit of its own.
    EXPECT_EQ(document().availableUndoSteps(), 0);
}

TEST_F(TableEditsTest, AnEditThatFailsStillClosesItsBlock) {
    open();
    caret_in(0, 0);
    // The exception must reach the caller, and the text written before it stays in the document: a
    // failed edit is closed, not rolled back.
    EXPECT_THROW(tables().edit([&] {
        core->cursor().insertText(QStringLiteral("x"));
        throw std::runtime_error("failed");
    }), std::runtime_error);
    // Were the failed edit's block still open, this shading would join it and the undo below would
    // take the x away too.
    ASSERT_TRUE(tables().shade(QStringLiteral("#102030")));
    document().undo();
    EXPECT_EQ(table().cellAt(0, 0).format().background().style(), Qt::NoBrush);
    EXPECT_TRUE(table().cellAt(0, 0).firstCursorPosition().block().text().startsWith(QLatin1Char('x')))
        << "a later edit is a step of its own";
}

TEST_F(TableEditsTest, WeightsAreOnePositiveFiniteNumberPerColumn) {
    // Weights must be above zero and at most 100000, with spaces around a number allowed and an
    // empty part refused. The texts nan and inf parse as numbers in Qt, so a successful conversion
    // alone is not enough.
    const std::pair<const char*, bool> cases[] = {
        {"1, 2, 3", true}, {"1, 2", false}, {"0, 1, 1", false}, {"-3, 1, 1", false}, {"nan, 1, 1", false},
        {"inf, 1, 1", false}, {"100001, 1, 1", false}, {"100000, 1, 1", true}, {"x, 1, 1", false},
        {"1,,1", false}, {" 0.5 ,1,1 ", true}};
    for (const auto& [text, valid] : cases)
        EXPECT_EQ(TableEdits::parse_weights(QString::fromLatin1(text), 3).has_value(), valid) << text;
}

TEST_F(TableEditsTest, PropertiesAcceptedUnchangedKeepWidthsAndApplyInOneStep) {
    open({{"rows", 2}, {"columns", 3}, {"width", {2, 80}}, {"widths", {{2, 20}, {2, 30}, {2, 50}}}, {"padding", 90}});
    caret_in(0, 0);
    const std::optional<TableEdits::Properties> shown = tables().properties();
    ASSERT_TRUE(shown);
    EXPECT_DOUBLE_EQ(shown->width, 80);
    // The record's 90 is shown as 4.5, a twentieth of it.
    EXPECT_DOUBLE_EQ(shown->padding, 4.5);
    EXPECT_EQ(shown->alignment, 1);
    EXPECT_EQ(shown->weights, "20.000, 30.000, 50.000");
    // The first argument holds the values as shown, the second those chosen; here they are equal,
    // and accepting them still succeeds.
    expect_one_step([&] { return tables().apply_properties(*shown, *shown); });

    TableEdits::Properties chosen = *shown;
    chosen.weights = QStringLiteral("1, 1, 2");
    chosen.alignment = 4;
    chosen.borders = QStringLiteral("outer");
    chosen.thickness = 1.5;
    chosen.vertical = TableEdits::BOTTOM;
    // Read before the change, from a cell without the caret, to show that the vertical alignment
    // reaches the caret's cell and not the whole table.
    const int kept = table().cellAt(1, 2).format().toTableCellFormat().verticalAlignment();
    expect_one_step([&] { return tables().apply_properties(*shown, chosen); });
    ASSERT_TRUE(tables().apply_properties(*shown, chosen));
    // The weights 1, 1 and 2 add up to 4, so the columns get 25, 25 and 50 percent.
    expect_table_widths(widths(), {25, 25, 50});
    EXPECT_EQ(table().format().alignment(), Qt::AlignHCenter);
    const QTextTableCellFormat corner = table().cellAt(0, 0).format().toTableCellFormat();
    // The chosen 1.5 arrives on the cell as 2. With outer borders the corner keeps its top line,
    // while its right side lies inside the table and gets none.
    EXPECT_DOUBLE_EQ(corner.topBorder(), 2);
    EXPECT_DOUBLE_EQ(corner.rightBorder(), 0);
    EXPECT_EQ(corner.verticalAlignment(), QTextCharFormat::AlignBottom);
    EXPECT_EQ(table().cellAt(1, 2).format().toTableCellFormat().verticalAlignment(), kept);

    chosen.weights = QStringLiteral("1, 2");
    const int steps = document().availableUndoSteps();
    // Two weights for three columns refuse the whole change: the other values are valid, yet none
    // is applied and no step is added.
    EXPECT_FALSE(tables().apply_properties(*shown, chosen));
    EXPECT_EQ(document().availableUndoSteps(), steps);
}

}  // namespace
}  // namespace evrelle::editor::testing
