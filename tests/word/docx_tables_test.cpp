/*
 * Checks how tables, held in the project as flat lists of cell paragraphs, come out as Word
 * tables. table_blocks builds such a list from a spec, the test puts it into the project, and the
 * exported body is read back as a tree. The expected values cover units, fallbacks from cell to
 * table, merged cells and grid positions that the spec leaves out.
 */
#include "word/word_fixture.h"

namespace evrelle::testing {
namespace {

// The blocks of a table: one paragraph per listed cell, the first carrying the spec.
Json table_blocks(const Json& spec) {
    Json blocks = Json::array();
    // One id per call ties the members together, so two calls with the same spec give two separate
    // tables.
    const QString table = uid();
    for (const Json& cell : spec["cells"]) {
        const int row = cell["row"], column = cell["column"];
        Json member = block(Json::array({text_run(QStringLiteral("r%1c%2").arg(row).arg(column))}));
        // The spec goes on the first member only; the later ones are tied to it by their tableId.
        if (blocks.empty()) member["tableSpec"] = spec;
        member["tableCell"] = {{"tableId", to_std(table)}, {"row", row}, {"column", column}};
        blocks.push_back(member);
    }
    return blocks;
}

Json cell(int row, int column, int row_span = 1, int column_span = 1) {
    return {{"row", row}, {"column", column}, {"rowSpan", row_span}, {"columnSpan", column_span}};
}

TEST_F(WordTest, TablesKeepTheirGridSpansBordersAndMargins) {
    Json first = cell(0, 0);
    first["top"] = {{"border", 15}, {"style", 2}, {"color", "#112233"}, {"padding", 100}};
    first["background"] = "#e8e4dc";
    first["vertical"] = 3;
    // Twelve cells fill the sixteen grid positions: the cell at row 0, column 1 also covers row 1,
    // column 1, and the last one covers all of row 3, so the covered positions are not listed.
    Json cells = Json::array({first, cell(0, 1, 2, 1), cell(0, 2), cell(0, 3), cell(1, 0), cell(1, 2), cell(1, 3),
                              cell(2, 0), cell(2, 1), cell(2, 2), cell(2, 3), cell(3, 0, 1, 4)});
    const Json spec = {{"rows", 4}, {"columns", 4}, {"width", {2, 50}}, {"widths", Json::array({{2, 40}, {2, 20}, {2, 20}, {1, 936}})},
                       {"alignment", 4}, {"padding", 80}, {"border", 0}, {"headerRows", 1}, {"cells", cells}};
    project.blocks = table_blocks(spec);
    project.blocks.push_back(block(Json::array({text_run("after")})));
    const XmlNode body = exported().body();
    EXPECT_EQ(body.names(), QStringList({"w:tbl", "w:p", "w:sectPr"}));
    const XmlNode& table = body.children[0];
    const XmlNode& properties = table.child("w:tblPr");
    EXPECT_EQ(properties.names(), QStringList({"w:tblW", "w:jc", "w:tblLayout", "w:tblCellMar"}));
    EXPECT_EQ(properties.child("w:tblW").attribute("w:type"), "pct");
    // Word counts a pct width in fiftieths of a percent, so 50 % is 50 * 50 = 2500.
    EXPECT_EQ(properties.child("w:tblW").attribute("w:w"), "2500");
    EXPECT_EQ(properties.child("w:jc").attribute("w:val"), "center");
    EXPECT_EQ(properties.child("w:tblCellMar").child("w:left").attribute("w:w"), "80");
    QStringList grid;
    for (const XmlNode& column : table.child("w:tblGrid").children) grid << column.attribute("w:w");
    EXPECT_EQ(grid, QStringList({"1872", "936", "936", "936"}));  // half of 9360: 40 %, 20 %, 20 %, fixed

    const std::vector<const XmlNode*> rows = table.all("w:tr");
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_TRUE(rows[0]->child("w:trPr").has("w:tblHeader"));
    EXPECT_FALSE(rows[1]->has("w:trPr"));
    // The header row starts with its w:trPr, so its first cell is children[1]. Rows without one
    // start with the cell itself, which shifts the indices used further down.
    const XmlNode& origin = rows[0]->children[1];
    EXPECT_EQ(origin.child("w:tcPr").names(),
              QStringList({"w:tcW", "w:tcBorders", "w:shd", "w:tcMar", "w:vAlign"}));
    const XmlNode& top = origin.child("w:tcPr").child("w:tcBorders").child("w:top");
    EXPECT_EQ(top.attribute("w:val"), "dashed");
    // A width of 15 twentieths of a point is 0.75 point, and w:sz counts eighths of a point: 15 *
    // 8 / 20 = 6.
    EXPECT_EQ(top.attribute("w:sz"), "6");
    EXPECT_EQ(top.attribute("w:color"), "112233");
    const XmlNode& left = origin.child("w:tcPr").child("w:tcBorders").child("w:left");
    // The cell sets no left border, so the table's border of 0 applies: it is written as nil, yet
    // still with a size and a colour.
    EXPECT_EQ(left.attribute("w:val"), "nil");
    EXPECT_EQ(left.attribute("w:sz"), "2");
    EXPECT_EQ(left.attribute("w:color"), "606060");
    EXPECT_EQ(origin.child("w:tcPr").child("w:tcMar").child("w:top").attribute("w:w"), "100");
    // Only the top padding is the cell's own; the left one falls back to the table's 80.
    EXPECT_EQ(origin.child("w:tcPr").child("w:tcMar").child("w:left").attribute("w:w"), "80");
    EXPECT_EQ(origin.child("w:tcPr").child("w:vAlign").attribute("w:val"), "center");
    EXPECT_EQ(origin.child("w:tcPr").child("w:shd").attribute("w:fill"), "e8e4dc");
    EXPECT_EQ(origin.all_text(), "r0c0");

    // The cell spanning two rows: restart, then continue with one empty paragraph.
    const XmlNode& restart = rows[0]->children[2];
    EXPECT_EQ(restart.child("w:tcPr").child("w:vMerge").attribute("w:val"), "restart");
    EXPECT_EQ(restart.all_text(), "r0c1");
    const XmlNode& continued = rows[1]->children[1];
    EXPECT_EQ(continued.child("w:tcPr").child("w:vMerge").attribute("w:val"), "continue");
    EXPECT_EQ(continued.names(), QStringList({"w:tcPr", "w:p"}));
    EXPECT_TRUE(continued.child("w:p").children.empty());

    // The last row is one cell across the four columns.
    ASSERT_EQ(rows[3]->children.size(), 1u);
    EXPECT_EQ(rows[3]->children[0].child("w:tcPr").child("w:gridSpan").attribute("w:val"), "4");
    // The merged cell is as wide as the columns it spans: 1872 + 3 * 936 = 4680.
    EXPECT_EQ(rows[3]->children[0].child("w:tcPr").child("w:tcW").attribute("w:w"), "4680");
    EXPECT_EQ(rows[3]->children[0].all_text(), "r3c0");
}

TEST_F(WordTest, AdjacentTablesAndUndefinedCellsStayWordTables) {
    // A grid position no cell names still gets a cell with a paragraph.
    const Json spec = {{"rows", 1}, {"columns", 2}, {"cells", Json::array({cell(0, 0)})}};
    // The two tables follow each other with no block between them, so only their ids keep them
    // apart.
    project.blocks = table_blocks(spec);
    for (const Json& member : table_blocks(spec)) project.blocks.push_back(member);
    const XmlNode body = exported().body();
    EXPECT_EQ(body.names(), QStringList({"w:tbl", "w:tbl", "w:sectPr"}));
    // The braced list copies both nodes. The pointers in cells therefore point into the loop's own
    // copy, which lives until the loop ends.
    for (const XmlNode& table : {body.children[0], body.children[1]}) {
        const std::vector<const XmlNode*> cells = table.all("w:tc");
        ASSERT_EQ(cells.size(), 2u);
        EXPECT_TRUE(cells[1]->has("w:p"));
        // Without a width in the spec the table gets an absolute one, and its two columns share
        // the 9360 of the text area: 4680 each.
        EXPECT_EQ(table.child("w:tblPr").child("w:tblW").attribute("w:type"), "dxa");
        EXPECT_EQ(table.child("w:tblGrid").children[0].attribute("w:w"), "4680");
    }
}

}  // namespace
}  // namespace evrelle::testing
