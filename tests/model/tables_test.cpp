// Tables: records described from and built into the document, border presets, population,
// capture, the round trip through a package, and validation.
#include "records_fixture.h"

#include "common/error.h"
#include "common/ids.h"
#include "model/mapping/block_steps.h"
#include "model/mapping/document.h"
#include "model/mapping/document_format.h"
#include "model/mapping/tables.h"
#include "model/record/project.h"
#include "model/record/table_records.h"
#include "model/record/table_widths.h"
#include "model/storage/package.h"
#include "support/test_support.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <functional>
#include <gtest/gtest.h>

using namespace evrelle;
using namespace evrelle::model;
using evrelle::testing::paragraph_of;

namespace {

// Exercises tables through their whole life: a JSON spec is built into a QTextDocument, described
// back as JSON, filled from project blocks, captured into blocks again, saved to a package and
// validated. Lengths in the records are twips, 15 to a pixel, while the toolkit works in pixels,
// so many expected numbers differ by that factor. A table has no record of its own: its paragraphs
// carry a table id and cell position, and the first of them also carries the spec. Later tests
// cover how columns of equal width are fitted to their content.
Json side(int border, int style, const char* color) { return {{"border", border}, {"style", style}, {"color", color}}; }

// Every cell of a grid in the form describe writes, with a merged cell `merged` (row, column,
// rowSpan, columnSpan) and the positions it covers left out.
Json described_cells(int rows, int columns, std::array<int, 4> merged = {0, 0, 1, 1}) {
    Json cells = Json::array();
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const bool inside = row >= merged[0] && row < merged[0] + merged[2] && column >= merged[1] &&
                                column < merged[1] + merged[3];
            // The default merge is a 1 by 1 cell at (0, 0), which covers nothing else, so the full
            // grid is written. With {0, 0, 1, 2} the position (0, 1) is inside but not top-left
            // and gets no record.
            const bool top_left = row == merged[0] && column == merged[1];
            if (inside && !top_left) continue;
            // Values vary with the position, so a cell or side described in the wrong place shows
            // up in the comparison. Border widths are multiples of 15 twips, whole pixels, and so
            // survive the conversion both ways.
            Json cell = {{"row", row},
                         {"column", column},
                         {"rowSpan", top_left ? merged[2] : 1},
                         {"columnSpan", top_left ? merged[3] : 1},
                         {"vertical", (row + column) % 7},
                         {"top", side(15 * row, 3, "#606060")},
                         {"bottom", side(0, (row + column) % 11, "#000000")},
                         {"left", side(30, 2, "#a0b0c0")},
                         {"right", side(15, 4, "#606060")}};
            if (column == 1) cell["background"] = "#ffeecc";
            // Padding belongs to a single side and is written only where set; one row with it and
            // the others without covers both forms.
            if (row == 1) cell["left"]["padding"] = 120;
            cells.push_back(cell);
        }
    }
    return cells;
}

// Every field besides the grid size differs from the default checked further down, so one that was
// dropped on the way could not pass unnoticed. The widths mix the three QTextLength types: 1 fixed
// in twips, 2 percentage, 0 variable. The merge over (0, 1) leaves 11 cell records of the 12
// positions.
Json full_spec() {
    return {{"rows", 3},
            {"columns", 4},
            {"width", {2, 80}},
            {"widths", Json::array({{1, 1440}, {2, 25}, {0, 0}, {2, 35.5}})},
            {"alignment", 4},
            {"padding", 90},
            {"spacing", 15},
            {"border", 30},
            {"borderStyle", 4},
            {"borderColor", "#112233"},
            {"collapse", false},
            {"headerRows", 1},
            {"cells", described_cells(3, 4, {0, 0, 1, 2})}};
}

// A document with the text area of a 600 px wide body and nothing else.
struct Page {
    // The document must be declared before the cursor, since members are initialised in this order
    // and the cursor takes its address.
    QTextDocument document;
    QTextCursor cursor{&document};
    Page() {
        // Without a margin the text area is exactly the page width, so a table of 50 percent lays
        // out at 300 px.
        document.setDocumentMargin(0);
        document.setPageSize(QSizeF(600, 800));
    }
    QTextTable* build(const Json& spec) { return construct(cursor, spec); }
};

TEST(TableModel, DescribeGivesBackTheSpecItWasBuiltFrom) {
    Page minimal;
    // The second spec is itself a description of a table built from rows and columns alone, which
    // shows that the filled-in defaults can be built from again without change.
    const Json defaults = describe(*minimal.build({{"rows", 2}, {"columns", 3}}));
    for (const Json& spec : {full_spec(), defaults}) {
        SCOPED_TRACE(spec.dump());
        Page page;
        EXPECT_EQ(describe(*page.build(spec)), spec);
    }
}

TEST(TableModel, RowsAndColumnsAloneTakeTheDefaults) {
    Page page;
    QTextTable* table = page.build({{"rows", 2}, {"columns", 3}});
    ASSERT_NE(table, nullptr);
    // Construction leaves the cursor in the first cell, so text inserted next lands inside the
    // table.
    EXPECT_EQ(page.cursor.currentTable(), table);
    EXPECT_EQ(table->cellAt(page.cursor).row(), 0);
    const QTextTableFormat format = table->format();
    EXPECT_EQ(format.width(), QTextLength(QTextLength::PercentageLength, 100));
    // 4 px is the 60 twips of the description below.
    EXPECT_DOUBLE_EQ(format.cellPadding(), 4.0);

    Json described = describe(*table);
    const Json cells = described["cells"];
    // The cells are taken out so that the table's own fields can be compared as one object and the
    // cells checked one by one.
    described.erase("cells");
    EXPECT_EQ(described, Json({{"rows", 2}, {"columns", 3}, {"width", {2, 100}}, {"widths", Json::array()},
                               {"alignment", 1}, {"padding", 60}, {"spacing", 0}, {"border", 0}, {"borderStyle", 3},
                               {"borderColor", "#606060"}, {"collapse", true}, {"headerRows", 0}}));
    // The cells keep the toolkit's own cell formats: no borders, no background, no padding.
    ASSERT_EQ(cells.size(), 6u);
    for (const Json& cell : cells) {
        EXPECT_EQ(cell["vertical"], 0);
        EXPECT_FALSE(cell.contains("background"));
        for (const char* key : {"top", "bottom", "left", "right"}) EXPECT_EQ(cell[key], side(0, 0, "#000000"));
    }
}

TEST(TableModel, LengthsConvertThroughTwips) {
    struct Case {
        Json width;
        QTextLength length;
        double laid_out;
    };
    // A fixed width converts by the factor 15: 7200 twips are 480 px. Percentages pass through
    // unscaled, fractions included, and are taken of the 600 px page: 12.5 gives 75 px.
    for (const Case& c : {Case{{1, 7200}, QTextLength(QTextLength::FixedLength, 480), 480},
                          Case{{2, 50}, QTextLength(QTextLength::PercentageLength, 50), 300},
                          Case{{2, 12.5}, QTextLength(QTextLength::PercentageLength, 12.5), 75}}) {
        SCOPED_TRACE(c.width.dump());
        EXPECT_EQ(length(c.width), c.length);
        EXPECT_EQ(length_data(c.length), c.width);
        Page page;
        QTextTable* table = page.build({{"rows", 1}, {"columns", 2}, {"width", c.width}});
        EXPECT_DOUBLE_EQ(page.document.documentLayout()->frameBoundingRect(table).width(), c.laid_out);
        EXPECT_EQ(describe(*table)["width"], c.width);
    }
    // 0.7 px is 10.5 twips and is stored as 10: lengths in twips are whole numbers, and this half
    // does not go up.
    EXPECT_EQ(length_data(QTextLength(QTextLength::FixedLength, 0.7)), Json::array({1, 10}));
    // Data that is no pair of type and value yields a default length instead of an error.
    EXPECT_EQ(length(Json("wide")), QTextLength());
}

TEST(TableModel, BorderPresetsOnTwoByTwo) {
    // Expected width of each side (top, bottom, left, right) of cell (row, column) at thickness 2.
    auto outer_sides = [](int row, int column) {
        // The order top, bottom, left, right has to match the keys array below, which is indexed
        // with the same i. Cell (0, 1), for example, has its top and right sides on the outside.
        return std::array<bool, 4>{row == 0, row == 1, column == 0, column == 1};
    };
    for (const char* mode : {"all", "outer", "inner", "none"}) {
        SCOPED_TRACE(mode);
        Page page;
        // Starts with a table border of 45 so that the check for 0 proves the preset clears it and
        // leaves the lines to the cells.
        QTextTable* table = page.build({{"rows", 2}, {"columns", 2}, {"border", 45}});
        borders(*table, QString::fromLatin1(mode), 2, QTextFrameFormat::BorderStyle_Dashed);
        const Json spec = describe(*table);
        EXPECT_EQ(spec["border"], 0);
        for (const Json& cell : spec["cells"]) {
            const auto outer = outer_sides(cell["row"], cell["column"]);
            const char* keys[] = {"top", "bottom", "left", "right"};
            for (int i = 0; i < 4; ++i) {
                const bool shown = std::string(mode) == "all" || (std::string(mode) == "outer" && outer[i]) ||
                                   (std::string(mode) == "inner" && !outer[i]);
                // A hidden side still gets the style and colour, only its width is 0. A thickness
                // of 2 px is 30 twips, and 2 is also the value of the dashed style.
                EXPECT_EQ(cell[keys[i]], side(shown ? 30 : 0, 2, "#606060")) << cell.dump();
            }
        }
    }
}

TEST(TableModel, MergedCellIsDescribedOnceAndPaddingOnlyWhereSet) {
    Page page;
    QTextTable* table = page.build({{"rows", 3},
                                    {"columns", 4},
                                    {"cells", Json::array({{{"row", 0}, {"column", 0}, {"columnSpan", 2}},
                                                           {{"row", 1}, {"column", 2}, {"right", {{"padding", 150}}}}})}});
    const Json cells = describe(*table)["cells"];
    // Twelve positions less the one covered by the merge.
    ASSERT_EQ(cells.size(), 11u);
    EXPECT_EQ(cells[0]["columnSpan"], 2);
    EXPECT_EQ(cells[1]["column"], 2) << "the covered position (0, 1) has no record";
    for (const Json& cell : cells) {
        for (const char* key : {"top", "bottom", "left"}) EXPECT_FALSE(cell[key].contains("padding"));
        const bool own = cell["row"] == 1 && cell["column"] == 2;
        // A missing padding reads as null here, so the comparison also fails if a side that was
        // never given one gains it.
        EXPECT_EQ(cell["right"].value("padding", Json()), own ? Json(150) : Json());
    }
}

TEST(TableModel, ConstructRefusesWhatValidationRefuses) {
    Page page;
    // The merged cell starts in row 1 and spans 2 rows, which would need a third row in a table of
    // two.
    for (const auto& [spec, message] :
         {std::pair<Json, const char*>{{{"rows", 0}, {"columns", 2}}, "Invalid table dimensions"},
          {{{"rows", 2}, {"columns", 2}, {"cells", Json::array({{{"row", 1}, {"column", 0}, {"rowSpan", 2}}})}},
           "Invalid merged cell"},
          {{{"columns", 2}}, "Missing table structure rows"}}) {
        // Caught by hand because the message is checked too; reaching the line after the build is
        // itself a failure.
        try {
            page.build(spec);
            ADD_FAILURE() << "built " << spec.dump();
        } catch (const Error& error) {
            EXPECT_EQ(error.message(), message);
        }
    }
    // The refusal comes before anything is inserted, so a bad spec leaves no half-built table in
    // the document.
    EXPECT_TRUE(tables(page.document).empty());
}

// ---- populate and capture ----

// A paragraph of table `table` in cell (row, column).
Json member(const QString& text, const std::string& table, int row, int column) {
    Json block = paragraph_of(text);
    block["tableCell"] = {{"tableId", table}, {"row", row}, {"column", column}};
    return block;
}

// Before, a table of the given members (the first carries `spec`), After.
ProjectRecord table_record(const Json& spec, std::vector<std::tuple<QString, int, int>> members) {
    ProjectRecord project = new_project();
    // Validation accepts tables only in schema 2.
    project.manifest["schemaVersion"] = 2;
    project.blocks.push_back(paragraph_of(QStringLiteral("Before")));
    const std::string table = to_std(uid());
    for (const auto& [text, row, column] : members) {
        project.blocks.push_back(member(text, table, row, column));
        // Two blocks means "Before" and the first member, so exactly one paragraph carries the
        // spec, as validation demands. The size has to be tested after the push.
        if (project.blocks.size() == 2) project.blocks.back()["tableSpec"] = spec;
    }
    project.blocks.push_back(paragraph_of(QStringLiteral("After")));
    return project;
}

// The texts of the paragraphs of one cell, in order.
QStringList cell_texts(const QTextTable& table, int row, int column) {
    const QTextTableCell cell = table.cellAt(row, column);
    QStringList texts;
    // Walks by position: a block belongs to the cell while it starts no later than the cell's last
    // position. An empty cell still holds one block and gives one empty text.
    for (QTextBlock block = table.document()->findBlock(cell.firstPosition());
         block.isValid() && block.position() <= cell.lastPosition(); block = block.next())
        texts << block.text();
    return texts;
}

class TablePopulate : public ::testing::Test {
protected:
    // Runs once ahead of the suite's tests, because some of them compare laid-out columns with
    // measured text.
    static void SetUpTestSuite() { evrelle::testing::ensure_bundled_fonts(); }
    // A new fixture object is made for each test, so each starts with an empty document.
    QTextDocument doc;
};

TEST_F(TablePopulate, CellsHoldTheirParagraphsAndCaptureWritesMembership) {
    const ProjectRecord project = table_record(
        {{"rows", 2}, {"columns", 2}},
        {{"A1", 0, 0}, {"A2", 0, 0}, {"B", 0, 1}, {"C", 1, 0}, {"D", 1, 1}});
    populate(doc, project);
    ASSERT_EQ(tables(doc).size(), 1u);
    const QTextTable& table = *tables(doc).front();
    EXPECT_EQ(cell_texts(table, 0, 0), QStringList({"A1", "A2"}));
    EXPECT_EQ(cell_texts(table, 1, 1), QStringList({"D"}));
    EXPECT_EQ(doc.findBlock(table.firstPosition() - 1).text(), "Before");
    EXPECT_EQ(doc.findBlock(table.lastPosition() + 1).text(), "After");
    // "Before", five members and "After": building and filling leave no stray empty paragraph
    // behind, in the cells or around the table.
    EXPECT_EQ(doc.blockCount(), 7);

    const ProjectRecord captured = capture(doc, project);
    EXPECT_EQ(captured.manifest["schemaVersion"], 2);
    ASSERT_EQ(captured.blocks.size(), 7u);
    // Capture does not keep the table id it was given; it names the table after the id of its
    // first paragraph.
    const std::string first_id = captured.blocks[1]["id"];
    const std::pair<int, int> cells[] = {{0, 0}, {0, 0}, {0, 1}, {1, 0}, {1, 1}};
    for (int i = 0; i < 5; ++i) {
        const Json& block = captured.blocks[size_t(i) + 1];
        EXPECT_EQ(block["tableCell"], Json({{"tableId", first_id}, {"row", cells[i].first}, {"column", cells[i].second}}));
        // Only the first member carries the structure; a second copy could contradict it.
        EXPECT_EQ(block.contains("tableSpec"), i == 0);
    }
    EXPECT_EQ(captured.blocks[1]["tableSpec"], describe(table));
    EXPECT_FALSE(captured.blocks[0].contains("tableCell"));
    EXPECT_FALSE(captured.blocks[6].contains("tableCell"));
    EXPECT_NO_THROW(validate(captured));
}

TEST_F(TablePopulate, RoundTripThroughAPackageChangesNoBlock) {
    // Only three of the 11 cells have a paragraph in the record, and (0, 2) lies directly beside
    // the merged cell. The remaining cells are left empty and must come through the round trip as
    // well.
    const ProjectRecord project = table_record(full_spec(), {{"head", 0, 0}, {"wide", 0, 2}, {"deep", 2, 3}});
    populate(doc, project);
    const ProjectRecord captured = capture(doc, project);
    std::vector<Json> described;
    for (QTextTable* table : tables(doc)) described.push_back(describe(*table));
    EXPECT_EQ(described, std::vector<Json>{full_spec()});
    const QString text = doc.toPlainText();

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tables.pmq"));
    safe_save(path, captured);
    const ProjectRecord loaded = load(path);
    QTextDocument again;
    populate(again, loaded);
    const ProjectRecord recaptured = capture(again, loaded);
    // Compares whole blocks, ids included. The table id is stable from here on because it is taken
    // from the first paragraph's id, which the package keeps.
    EXPECT_EQ(recaptured.blocks, captured.blocks);
    std::vector<Json> described_again;
    for (QTextTable* table : tables(again)) described_again.push_back(describe(*table));
    EXPECT_EQ(described_again, described);
    EXPECT_EQ(again.toPlainText(), text);
}

TEST_F(TablePopulate, StyledParagraphInAMergedCellKeepsTheCell) {
    Json spec = {{"rows", 2},
                 {"columns", 2},
                 {"cells", Json::array({{{"row", 0}, {"column", 0}, {"rowSpan", 2}, {"background", "#336699"},
                                         {"top", {{"border", 45}}}}})}};
    ProjectRecord project = table_record(spec, {{"Title", 0, 0}, {"B", 0, 1}});
    // Applying a paragraph style sets character formats at the start of the cell, while the
    // background, border and span belong to the cell. Both are checked together so that neither
    // may overwrite the other.
    project.blocks[1]["paragraph"] = {{"style", "Heading 1"}};
    populate(doc, project);
    const QTextTableCell cell = tables(doc).front()->cellAt(0, 0);
    EXPECT_EQ(cell.rowSpan(), 2);
    EXPECT_EQ(cell.format().background().color(), QColor("#336699"));
    // 45 twips are 3 px.
    EXPECT_DOUBLE_EQ(cell.format().toTableCellFormat().topBorder(), 3.0);
    EXPECT_EQ(cell.firstCursorPosition().blockCharFormat().fontWeight(), QFont::Bold);
    EXPECT_EQ(cell.firstCursorPosition().block().text(), "Title");
}

TEST_F(TablePopulate, TablesBackToBackAreBuiltOneAfterTheOther) {
    ProjectRecord project = table_record({{"rows", 1}, {"columns", 2}}, {{"first", 0, 0}, {"second", 0, 1}});
    Json next = member(QStringLiteral("other"), to_std(uid()), 0, 0);
    next["tableSpec"] = {{"rows", 1}, {"columns", 1}};
    // Inserted in front of "After", so two tables with different ids follow each other with no
    // paragraph between them in the record.
    project.blocks.insert(project.blocks.end() - 1, next);
    populate(doc, project);

    const std::vector<QTextTable*> found = tables(doc);
    ASSERT_EQ(found.size(), 2u);
    // The second table must not end up nested in the last cell of the first, where the cursor
    // stands after filling it.
    EXPECT_TRUE(found[0]->childFrames().isEmpty());
    EXPECT_EQ(cell_texts(*found[0], 0, 1), QStringList({"second"}));
    EXPECT_EQ(cell_texts(*found[1], 0, 0), QStringList({"other"}));
    EXPECT_EQ(doc.findBlock(found[1]->lastPosition() + 1).text(), "After");

    // The manuscript can be saved again: a paragraph now separates the two tables.
    const ProjectRecord captured = capture(doc, project);
    EXPECT_NO_THROW(validate(captured));
    EXPECT_EQ(captured.blocks.size(), project.blocks.size() + 1);
}

TEST_F(TablePopulate, MembersOutOfCellOrderStayInTheirCells) {
    // Populating does not validate. Members are sorted into cells by their position and keep
    // record order within a cell, and a position off the grid is clamped to the nearest one: (7,
    // -3) in this 2 by 2 table becomes (1, 0).
    populate(doc, table_record({{"rows", 2}, {"columns", 2}},
                               {{"C", 1, 0}, {"A", 0, 0}, {"C2", 1, 0}, {"A2", 0, 0}, {"far", 7, -3}}));
    const QTextTable& table = *tables(doc).front();
    EXPECT_EQ(cell_texts(table, 0, 0), QStringList({"A", "A2"}));
    EXPECT_EQ(cell_texts(table, 1, 0), QStringList({"C", "C2", "far"}));
    EXPECT_EQ(doc.findBlock(table.lastPosition() + 1).text(), "After");
}

TEST_F(TablePopulate, SchemaFollowsTheTablesAndNestingRefusesCapture) {
    const ProjectRecord project = table_record({{"rows", 1}, {"columns", 1}}, {{"only", 0, 0}});
    populate(doc, project);
    EXPECT_EQ(capture(doc, project).manifest["schemaVersion"], 2);

    QTextTable* table = tables(doc).front();
    // Inserted through the toolkit, as no record can express it; capture has to refuse it because
    // a paragraph names only one table and cell.
    table->cellAt(0, 0).firstCursorPosition().insertTable(1, 1);
    try {
        capture(doc, project);
        ADD_FAILURE() << "a table inside a table was captured";
    } catch (const Error& error) {
        EXPECT_EQ(error.message(), "Nested tables are not supported; use separate tables.");
    }

    // Removing every row deletes the table itself, and the nested one with it.
    table->removeRows(0, table->rows());
    ASSERT_TRUE(tables(doc).empty());
    const ProjectRecord without = capture(doc, project);
    // The version follows the document's present content, not the project passed in, which still
    // says 2.
    EXPECT_EQ(without.manifest["schemaVersion"], 1);
    for (const Json& block : without.blocks) EXPECT_FALSE(block.contains("tableCell"));
}

// ---- validation ----

// Columns the record gives the same width follow their content: a column of one long word takes
// what the word (after its paragraph's indent) needs, a column of a long sentence the rest; widths
// set apart are the author's. The record keeps its own widths until the author sets others.
TEST_F(TablePopulate, ColumnsLeftAlikeFollowTheirContent) {
    const QString word = QStringLiteral("Steganographically");
    const QString sentence = QStringLiteral("This long sentence keeps going so that its cell is the one that wants the room "
                                            "of the table, and it goes on well past one line of the page.");
    struct Case {
        const char* name;
        Json widths;
        // Whether the columns count as left alike and are therefore fitted.
        bool fitted;
    };
    const Case cases[] = {
        {"equal shares", Json::array({{2, 50}, {2, 50}}), true},
        {"equal fixed widths", Json::array({{1, 4680}, {1, 4680}}), true},
        {"set apart", Json::array({{2, 30}, {2, 70}}), false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Json spec = {{"rows", 2}, {"columns", 2}, {"widths", test.widths}};
        const ProjectRecord project = table_record(spec, {{word, 0, 0}, {sentence, 0, 1}, {"Tool", 1, 0}, {"A short one.", 1, 1}});
        QTextDocument document;
        populate(document, project);
        QAbstractTextDocumentLayout& layout = *document.documentLayout();
        // Asking for the size finishes the layout, so the column widths read below are final.
        layout.documentSize();
        QTextTable& table = *tables(document).front();
        // The fitted widths go into the toolkit's table format, yet the description still returns
        // the record's own; otherwise opening and saving a document would change it.
        EXPECT_EQ(describe(table)["widths"], test.widths);
        // Fitting is no edit of the author's and must not become something to undo.
        EXPECT_FALSE(document.isUndoAvailable());
        const QTextBlock word_cell = document.findBlock(table.cellAt(0, 0).firstPosition());
        const double word_column = layout.blockBoundingRect(word_cell).width();
        const double sentence_column = layout.blockBoundingRect(document.findBlock(table.cellAt(0, 1).firstPosition())).width();
        if (!test.fitted) {
            // Unequal widths stay in the format exactly as recorded.
            EXPECT_EQ(table.format().columnWidthConstraints().value(0), QTextLength(QTextLength::PercentageLength, 30));
            continue;
        }
        // The word stands whole on one line in a column not much wider than it; the sentence takes the rest.
        const double word_width = QFontMetricsF(document.defaultFont()).horizontalAdvance(word);
        EXPECT_EQ(word_cell.layout()->lineCount(), 1) << word_column << " for " << word_width;
        // The 40 px leave room for cell padding and similar extras; the sentence column gets a
        // slightly wider margin of 60 for the same reason.
        EXPECT_LT(word_column, word_width + 40);
        EXPECT_GT(sentence_column, document.pageSize().width() - word_width - 60);

        // Widths the author sets are the record's from then on.
        set_widths(table, {1, 3});
        // The weights 1 and 3 are turned into shares of their sum: 25 and 75 percent.
        EXPECT_EQ(describe(table)["widths"], Json::array({{2, 25}, {2, 75}}));
    }
}

// Fitting a filled book's tables lays nothing out: with the layout on, each table's new widths
// laid the book out as far as that table, a whole illustrated book in one turn.
TEST_F(TablePopulate, FittingTheTablesOfALongBookLaysNothingOut) {
    ProjectRecord project = table_record({{"rows", 1}, {"columns", 2}, {"widths", Json::array({{2, 50}, {2, 50}})}},
                                         {{QStringLiteral("Steganographically"), 0, 0},
                                          {QStringLiteral("This long sentence wants the room of the table."), 0, 1}});
    Json::array_t before;
    for (int i = 0; i < 600; ++i)
        before.push_back(paragraph_of(QStringLiteral("A paragraph of the long book before its table, long enough to fill "
                                                     "a line and a half of the page it stands on.")));
    Json::array_t& blocks = project.blocks.get_ref<Json::array_t&>();
    // The 600 paragraphs go in front of "Before", so laying out as far as the table would mean
    // laying out all of them.
    blocks.insert(blocks.begin(), before.begin(), before.end());
    // The layout has to exist before populating; without one attached there would be nothing for
    // the width changes to trigger.
    doc.documentLayout();  // made at once, as the editor's is
    populate(doc, project);
    QTextTable& table = *tables(doc).front();
    // Read from the format and not from laid-out rectangles, because asking the layout for a
    // rectangle would lay the text out and spoil the last check.
    const QList<QTextLength> widths = table.format().columnWidthConstraints();
    ASSERT_EQ(widths.size(), 2);
    EXPECT_LT(widths[0].rawValue(), widths[1].rawValue());
    // A text layout has no lines until it is laid out, so 0 for the paragraph just before the
    // table shows that the layout never got there.
    EXPECT_EQ(doc.findBlock(table.firstPosition() - 1).layout()->lineCount(), 0);
}

// The rule both the pages and the print edition size such columns by.
TEST(TableWidths, ContentWidthsStayWithinTheirNeedsAndFillTheWidth) {
    struct Case {
        const char* name;
        // Each need is the column's widest word, then its longest line, in the unit of the total
        // width.
        std::vector<ColumnNeed> needs;
        double width;
        std::vector<double> expected;
    };
    // In the third case the words take 40 of 100 and leave 60. The columns still want 10 and 180
    // beyond their words, so they get 60 * 10 / 190 and 60 * 180 / 190, ending near 23.2 and 76.8.
    // In the last, the first line of 10 is raised to its word of 30, and 30 to 10 shares 80 as 60
    // and 20. The results add up to the full width in each case.
    const Case cases[] = {
        {"all fit on one line: shares of the longest lines", {{10, 40}, {10, 60}}, 200, {80, 120}},
        {"not even the words fit: shares of the words", {{50, 100}, {150, 300}}, 100, {25, 75}},
        {"between: the room shared by what each still takes", {{20, 30}, {20, 200}}, 100, {20 + 10.0 * 60 / 190, 20 + 180.0 * 60 / 190}},
        {"a longest line below the widest word counts as the word", {{30, 10}, {10, 10}}, 80, {60, 20}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::vector<double> widths = content_widths(test.needs, test.width);
        ASSERT_EQ(widths.size(), test.expected.size());
        for (size_t i = 0; i < widths.size(); ++i) EXPECT_NEAR(widths[i], test.expected[i], 1e-9);
    }

    using Widths = std::vector<std::optional<double>>;
    // No width anywhere counts as alike, and so do values within the tolerance, such as 50 and
    // 50.2. A lone column without a width does not, nor does a mix of set and unset.
    EXPECT_TRUE(widths_alike(Widths{std::nullopt, std::nullopt}, 0.5));
    EXPECT_TRUE(widths_alike(Widths{50, 50.2, 50}, 0.5));
    EXPECT_FALSE(widths_alike(Widths{std::nullopt}, 0.5));
    EXPECT_FALSE(widths_alike(Widths{30, 70}, 0.5));
    EXPECT_FALSE(widths_alike(Widths{50, std::nullopt}, 0.5));

    // A no-break space joins the words either side of it.
    EXPECT_EQ(unbreakable_pieces(QStringLiteral(" a b\u00A0c\td\u2028e ")), QStringList({"a", "b\u00A0c", "d", "e"}));
}

TEST(TableValidation, EachRuleWithItsMessage) {
    const std::string table = to_std(uid());
    // Sets schema 2 so that a case fails by the rule it names and not by the schema check.
    auto record = [&](std::vector<Json> blocks) {
        ProjectRecord project = new_project();
        project.manifest["schemaVersion"] = 2;
        for (Json& block : blocks) project.blocks.push_back(std::move(block));
        return project;
    };
    // Makes the opening member of the shared table id, the one that carries the structure. Further
    // members built with the same id belong to the same table.
    auto first = [&](Json spec, int row = 0, int column = 0) {
        Json block = member(QStringLiteral("cell"), table, row, column);
        block["tableSpec"] = std::move(spec);
        return block;
    };
    auto outside = [] { return paragraph_of(QStringLiteral("text")); };
    // The cell at (0, 0) covers (0, 1), so a paragraph may stand at (0, 0), (1, 0) or (1, 1) only.
    const Json merged = {{"rows", 2}, {"columns", 2}, {"cells", Json::array({{{"row", 0}, {"column", 0}, {"columnSpan", 2}}})}};

    struct Case {
        const char* name;
        ProjectRecord project;
        const char* message;  // nullptr: passes
    };
    ProjectRecord schema_one = record({first({{"rows", 1}, {"columns", 1}})});
    schema_one.manifest["schemaVersion"] = 1;
    ProjectRecord other_table = record({first({{"rows", 1}, {"columns", 1}}), outside(), member("x", to_std(uid()), 0, 0)});
    // The second table has its own id and so needs its own structure on its first paragraph.
    other_table.blocks[2]["tableSpec"] = {{"rows", 1}, {"columns", 1}};
    // The limits are inclusive: 1000 rows by 100 columns pass, with a paragraph in the very last
    // cell (999, 99), and one more of either is refused. A table id may not return after an
    // outside paragraph, so a table's members must form one unbroken run.
    const Case cases[] = {
        {"1000 × 100", record({outside(), first({{"rows", 1000}, {"columns", 100}}, 999, 99), outside()}), nullptr},
        {"two tables apart", other_table, nullptr},
        {"1001 × 100", record({first({{"rows", 1001}, {"columns", 100}})}), "Invalid table dimensions"},
        {"no rows", record({first({{"rows", 0}, {"columns", 2}})}), "Invalid table dimensions"},
        {"101 columns", record({first({{"rows", 1}, {"columns", 101}})}), "Invalid table dimensions"},
        {"fractional rows", record({first({{"rows", 2.5}, {"columns", 1}})}), "Invalid table dimensions"},
        {"span past the last row",
         record({first({{"rows", 2}, {"columns", 1}, {"cells", Json::array({{{"row", 1}, {"column", 0}, {"rowSpan", 2}}})}})}),
         "Invalid merged cell"},
        {"two cells on one position",
         record({first({{"rows", 2}, {"columns", 2},
                        {"cells", Json::array({{{"row", 0}, {"column", 0}, {"columnSpan", 2}}, {{"row", 0}, {"column", 1}}})}})}),
         "Overlapping table cells"},
        {"paragraph at a covered position", record({first(merged), member("x", table, 0, 1)}), "Invalid cell paragraph"},
        {"paragraph outside the grid", record({first(merged), member("x", table, 2, 0)}), "Invalid cell paragraph"},
        {"paragraph at a merged cell's top-left", record({first(merged), member("x", table, 1, 1)}), nullptr},
        {"table met again", record({first({{"rows", 1}, {"columns", 1}}), outside(), member("x", table, 0, 0)}),
         "Discontinuous table"},
        {"structure outside a table", record({[] {
                                                  // Built on the spot because the helpers add a cell
                                                  // position along with a table, and this case needs a
                                                  // structure without one.
                                                  Json block = paragraph_of(QStringLiteral("text"));
                                                  block["tableSpec"] = {{"rows", 1}, {"columns", 1}};
                                                  return block;
                                              }()}),
         "Table structure has no cell"},
        {"schema 1", schema_one, "Tables require document schema 2"},
        {"first member without structure", record({member("x", table, 0, 0)}), "Missing table structure"},
        {"structure without rows", record({first({{"columns", 1}})}), "Missing table structure rows"},
        {"cell record without a row", record({first({{"rows", 1}, {"columns", 1}, {"cells", Json::array({{{"column", 0}}})}})}),
         "Missing table cell record row"},
        {"table id that is no UUID", record({member("x", "table-1", 0, 0)}), "Invalid table identifier"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.message) {
            EXPECT_NO_THROW(validate(c.project));
            continue;
        }
        try {
            // Each failing record must give exactly the expected message, so the order of the
            // checks matters wherever a record could break several rules.
            validate(c.project);
            ADD_FAILURE() << "passed";
        } catch (const Error& error) {
            EXPECT_EQ(error.message(), c.message);
        }
    }
}

}  // namespace
