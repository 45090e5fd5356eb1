/*
 * Builds a w:tbl from a table description and returns its cells by row and column for the caller
 * to fill. export_table first settles the column widths, then maps every covered grid position to
 * its cell, and last walks the grid row by row, with cell_properties writing each cell's settings.
 * Returned cells hold only their properties, and Word requires a paragraph in every cell, so the
 * caller has to add content to each of them. The result points into the tree under `body` and is
 * valid only as long as those elements stay in place.
 */
#include "word/docx_tables.h"

#include "word/docx_runs.h"

#include <algorithm>
#include <array>
#include <vector>

namespace evrelle::word {

namespace {

int whole_member(const Json& object, const char* key, int fallback) {
    return int(whole(member_number(object, key, fallback)));
}

// A width entry [kind, value]: kind 2 is per cent, anything else fixed twips.
std::pair<int, double> width_entry(const Json& entry) {
    // A malformed entry counts as a fixed width of 0, which export_table treats as no width given.
    if (!entry.is_array() || entry.size() < 2) return {1, 0};
    return {int(json_number(entry[0]).value_or(1)), json_number(entry[1]).value_or(0)};
}

QString bare(const QString& color) { return color.startsWith(QLatin1Char('#')) ? color.mid(1) : color; }

// `merge` is null for a cell that spans no rows. The order of the children, and of the edges in
// EDGES, is the schema's.
void cell_properties(Element& properties, const Json& cell, const Json& spec, double width, int span,
                     const char* merge) {
    properties.add("tcW").set("type", QStringLiteral("dxa")).set("w", whole(width));
    if (span > 1) properties.add("gridSpan").set("val", span);
    if (merge) properties.add("vMerge").set("val", QLatin1StringView(merge));
    static constexpr std::array<const char*, 4> EDGES{"top", "left", "bottom", "right"};
    Element& borders = properties.add("tcBorders");
    for (const char* name : EDGES) {
        const Json& edge = json_member(cell, name, null_json());
        // The edge's own border comes first, then the table's, then 0. An edge set to 0 therefore
        // stays bare in a bordered table.
        const double border = json_number(json_member(edge, "border", null_json())).value_or(member_number(spec, "border", 0));
        const int style = int(member_number(edge, "style", 3));
        Element& line = borders.add(name);
        line.set("val", border == 0   ? QStringLiteral("nil")
                        : style == 1  ? QStringLiteral("dotted")
                        : style == 2  ? QStringLiteral("dashed")
                        : style == 4  ? QStringLiteral("double")
                                      : QStringLiteral("single"));
        // Borders come in twips and Word wants eighths of a point: 20 becomes 8. The floor of 2 is
        // a quarter point, the thinnest line Word takes.
        line.set("sz", std::max(2LL, whole(border * 8 / 20)));
        line.set("color", bare(json_text(edge, "color", QStringLiteral("#606060"))));
    }
    if (const QString background = json_text(cell, "background"); !background.isEmpty())
        properties.add("shd").set("fill", bare(background)).set("val", QStringLiteral("clear"));
    Element& margins = properties.add("tcMar");
    for (const char* name : EDGES) {
        const Json& edge = json_member(cell, name, null_json());
        // Padding falls back in the same way, ending at 60 twips, or 3 points.
        const double padding = json_number(json_member(edge, "padding", null_json())).value_or(member_number(spec, "padding", 60));
        margins.add(name).set("w", whole(padding)).set("type", QStringLiteral("dxa"));
    }
    const int vertical = int(member_number(cell, "vertical", 4));
    properties.add("vAlign").set("val", vertical == 3   ? QStringLiteral("center")
                                        : vertical == 5 ? QStringLiteral("bottom")
                                                        : QStringLiteral("top"));
}

}  // namespace

TableCells export_table(Element& body, const Json& spec) {
    // At least one row and one column keep the division by `columns` and the clamp of the span
    // valid.
    const int rows = std::max(1, whole_member(spec, "rows", 1));
    const int columns = std::max(1, whole_member(spec, "columns", 1));
    const double available = member_number(spec, "_available", 9360);
    const auto [width_kind, width_value] = width_entry(json_member(spec, "width", null_json()));
    const double padding = member_number(spec, "padding", 60);

    Element& table = body.add("tbl");
    Element& properties = table.add("tblPr");
    // Word counts "pct" widths in fiftieths of a per cent, so 50 per cent is written as 2500.
    if (width_kind == 2)
        properties.add("tblW").set("type", QStringLiteral("pct")).set("w", whole(width_value * 50));
    else
        properties.add("tblW").set("type", QStringLiteral("dxa")).set("w", whole(width_value));
    const int alignment = whole_member(spec, "alignment", 1);
    properties.add("jc").set("val", alignment == 4   ? QStringLiteral("center")
                                    : alignment == 2 ? QStringLiteral("right")
                                                     : QStringLiteral("left"));
    // A fixed layout stops Word from resizing the columns to their contents.
    properties.add("tblLayout").set("type", QStringLiteral("fixed"));
    Element& margins = properties.add("tblCellMar");
    for (const char* side : {"top", "left", "bottom", "right"})
        margins.add(side).set("w", whole(padding)).set("type", QStringLiteral("dxa"));

    // With 9360 twips available, 50 per cent gives 4680; a fixed width of 0 takes all that is
    // available.
    const double total = width_kind == 2 ? available * width_value / 100 : (width_value != 0 ? width_value : available);
    std::vector<double> widths;
    const Json& entries = json_member(spec, "widths", null_json());
    if (entries.is_array())
        for (const Json& entry : entries) {
            const auto [kind, value] = width_entry(entry);
            // A column's percentage is of the table's width, not the page's: 25 per cent of 4680
            // is 1170.
            widths.push_back(kind == 2 ? value * total / 100 : value);
        }
    double sum = 0;
    for (double value : widths) sum += value;
    // The grid walk indexes `widths` by column, so the count must match. Otherwise, or when the
    // sum is 0, the columns share the width equally: 9360 over 3 columns gives 3120 each.
    if (int(widths.size()) != columns || sum == 0) widths.assign(size_t(columns), total / columns);
    Element& grid = table.add("tblGrid");
    for (double value : widths) grid.add("gridCol").set("w", whole(value));

    // Each covered grid position points at the cell that covers it.
    std::map<std::pair<int, int>, const Json*> origin_of;
    const Json& cells = json_member(spec, "cells", null_json());
    if (cells.is_array())
        for (const Json& cell : cells) {
            const int row = whole_member(cell, "row", 0), column = whole_member(cell, "column", 0);
            const int row_span = std::max(1, whole_member(cell, "rowSpan", 1));
            const int column_span = std::max(1, whole_member(cell, "columnSpan", 1));
            // A cell at row 0, column 1 spanning 2 by 2 claims (0,1), (0,2), (1,1) and (1,2).
            // Where cells overlap, the later one in the array wins; positions outside the grid are
            // stored but not looked up.
            for (int r = row; r < row + row_span; ++r)
                for (int c = column; c < column + column_span; ++c) origin_of[{r, c}] = &cell;
        }

    // A position no cell covers is written from this empty object, so it takes the table's border
    // and padding and is still returned to the caller.
    static const Json empty = Json::object();
    const int header_rows = whole_member(spec, "headerRows", 0);
    TableCells result;
    for (int row = 0; row < rows; ++row) {
        Element& line = table.add("tr");
        // Word repeats rows marked this way at the top of each page the table runs onto.
        if (row < header_rows) line.add("trPr").add("tblHeader");
        for (int column = 0; column < columns;) {
            const auto covered = origin_of.find({row, column});
            const Json& cell = covered != origin_of.end() ? *covered->second : empty;
            const int origin_row = covered != origin_of.end() ? whole_member(cell, "row", row) : row;
            // The span is cut to the columns left in the row: a span of 5 at column 2 of 4 becomes
            // 2.
            const int span = std::clamp(whole_member(cell, "columnSpan", 1), 1, columns - column);
            double width = 0;
            for (int c = column; c < column + span; ++c) width += widths[size_t(c)];
            const char* merge = nullptr;
            // Word has no row span as such: the top cell says "restart", and each row below
            // repeats the cell with "continue".
            if (whole_member(cell, "rowSpan", 1) > 1) merge = origin_row == row ? "restart" : "continue";
            Element& element = line.add("tc");
            cell_properties(element.add("tcPr"), cell, spec, width, span, merge);
            // Only the top cell of a vertical merge goes to the caller; the ones below get the
            // empty paragraph Word needs.
            if (origin_row == row) result[{row, column}] = &element;
            else element.add("p");
            column += span;
        }
    }
    return result;
}

}  // namespace evrelle::word
