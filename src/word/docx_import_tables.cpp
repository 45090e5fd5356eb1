/*
 * Turns a Word table into a flat run of paragraph blocks, each tagged with the cell it belongs to,
 * with the table's shape and look on the first block. The rows are gathered and measured first, so
 * the size limits are checked before any cell is built. Cells are then placed row by row, while a
 * map from position to origin lets vertical merges grow the cell above and shows which gaps need
 * an empty cell. Text comes from the shared `WordReader`, whose state runs on from cell to cell,
 * so cells must be read in document order. Capping fixed widths is a separate, later step.
 */
#include "word/docx_import_tables.h"

#include "common/error.h"
#include "common/ids.h"
#include "word/docx_import.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace evrelle::word {

namespace {

// A missing element and a missing attribute both give no value, which leaves the choice to the
// fallback handed to `bounded`.
std::optional<double> attribute_number(const XmlElement* element, QStringView name) {
    if (!element || !element->has_attribute(name)) return std::nullopt;
    return number_text(element->attribute(name));
}

// A bounded whole number of an element's `w:val` (or another attribute); the fallback when the
// element is absent.
double bounded_value(WordReader& reader, const XmlElement* element, double low, double high, double fallback,
                     QStringView name = u"val") {
    if (!element) return fallback;
    return std::nearbyint(reader.bounded(attribute_number(element, name), low, high, fallback));
}

Json edge_from(WordReader& reader, const XmlElement* element) {
    // An edge with no line still gets a full record, with width 0, so the four sides of a placed
    // cell have the same keys.
    if (!element) return {{"border", 0}, {"style", 3}, {"color", "#606060"}};
    const QString value = element->attribute(u"val", QStringLiteral("nil"));
    Json edge = Json::object();
    // Word gives border widths in eighths of a point; times 20 / 8 makes them twentieths, so
    // `sz="4"` becomes 10.
    if (value == QLatin1String("nil") || value == QLatin1String("none")) edge["border"] = 0;
    else edge["border"] = bounded_value(reader, element, 0, 96, 4, u"sz") * 20 / 8;
    // Kinds of line other than dotted, dashed and double are stored as 3, which includes Word's
    // "single".
    edge["style"] = value == QLatin1String("dotted") ? 1 : value == QLatin1String("dashed") ? 2 : value == QLatin1String("double") ? 4 : 3;
    const QString color = element->attribute(u"color");
    edge["color"] = six_hex_digits(color) ? to_std("#" + color) : std::string("#606060");
    return edge;
}

// A cell and its text while the table is being read. It stays open to change because a merge in a
// later row still raises the cell's `rowSpan`.
struct Placed {
    Json cell;
    std::vector<Json> blocks;
};

}  // namespace

std::vector<Json> import_table(WordReader& reader, const XmlElement& table) {
    std::vector<const XmlElement*> rows;
    bool deleted = false;
    for (const XmlElement& element : table.children) {
        if (element.name != QLatin1String("tr")) continue;
        // A row deleted in a tracked change is gone once the change is accepted.
        const XmlElement* row_properties = element.child(u"trPr");
        if (row_properties && row_properties->child(u"del")) {
            deleted = true;
            continue;
        }
        rows.push_back(&element);
    }
    // A table whose rows were all deleted yields nothing, whereas one that never had a row goes on
    // to the error below.
    if (rows.empty() && deleted) return {};
    std::vector<double> grid;
    if (const XmlElement* columns = table.child(u"tblGrid"))
        for (const XmlElement& column : columns->children)
            if (column.name == QLatin1String("gridCol")) grid.push_back(bounded_value(reader, &column, 0, 100000, 1440, u"w"));
    auto cell_properties = [](const XmlElement& cell) { return cell.child(u"tcPr"); };
    auto span_of = [&](const XmlElement& cell, double high) {
        const XmlElement* properties = cell_properties(cell);
        return bounded_value(reader, properties ? properties->child(u"gridSpan") : nullptr, 1, high, 1);
    };
    // `gridBefore` is the number of grid columns a row leaves empty before its first cell. It
    // counts towards the row's width and sets where its cells begin.
    auto before_of = [&](const XmlElement& row, double high) {
        const XmlElement* properties = row.child(u"trPr");
        return bounded_value(reader, properties ? properties->child(u"gridBefore") : nullptr, 0, high, 0);
    };
    // The declared grid may be narrower than the rows, so the widest row can raise the count: with
    // 2 grid columns and a row that skips 1 and has cells spanning 2 and 1, the table gets 4.
    double columns = double(grid.size());
    for (const XmlElement* row : rows) {
        double sum = before_of(*row, 100);
        for (const XmlElement& cell : row->children)
            if (cell.name == QLatin1String("tc")) sum += span_of(cell, 100);
        columns = std::max(columns, sum);
    }
    const double row_count = double(rows.size());
    // The product has a limit of its own: 2000 rows of 60 columns pass the first two tests but
    // make 120000 cells. The loops below visit each position, so this check has to come before
    // them.
    if (rows.empty() || columns < 1 || row_count > MAX_TABLE_ROWS || columns > MAX_TABLE_COLUMNS ||
        row_count * columns > MAX_TABLE_CELLS)
        throw Error("Word table exceeds supported dimensions");
    const int width_columns = int(columns);

    const XmlElement* properties = table.child(u"tblPr");
    const XmlElement* borders = properties ? properties->child(u"tblBorders") : nullptr;
    // Borders set on the table itself win over those of its named style, which are looked up only
    // when it has none.
    if (const XmlElement* named = properties ? properties->child(u"tblStyle") : nullptr) {
        reader.warn("conditional Word table styles");
        if (!borders) borders = reader.table_style_borders(named->attribute(u"val"));
    }
    const XmlElement* cell_margins = properties ? properties->child(u"tblCellMar") : nullptr;

    // A width is a pair of kind and value: 2 is a percentage, 1 a fixed length. Word's "pct"
    // counts fiftieths of a percent, so 2500 becomes 50. A zero width or another type keeps the
    // full 100.
    Json width = Json::array({2, 100});
    if (const XmlElement* given = properties ? properties->child(u"tblW") : nullptr) {
        const double value = bounded_value(reader, given, 0, 100000, 0, u"w");
        const QString type = given->attribute(u"type");
        if (type == QLatin1String("pct") && value != 0) width = Json::array({2, std::min(100.0, value / 50)});
        else if (type == QLatin1String("dxa") && value != 0) width = Json::array({1, value});
    }
    double sum = 0;
    for (double value : grid) sum += value;
    // A grid that does not match the column count, or that adds up to 0, is replaced by equal
    // shares, which also keeps the division below from dividing by zero. Four columns then get 25
    // each.
    if (int(grid.size()) != width_columns || sum == 0) {
        grid.assign(size_t(width_columns), 1);
        sum = columns;
    }
    Json widths = Json::array();
    for (double value : grid) widths.push_back(Json::array({2, value * 100 / sum}));
    QString alignment;
    if (const XmlElement* justification = properties ? properties->child(u"jc") : nullptr)
        alignment = justification->attribute(u"val");
    Json spec = {{"rows", rows.size()}, {"columns", width_columns}, {"width", width}, {"widths", widths},
                 {"padding", 60}, {"border", 0},
                 {"alignment", alignment == QLatin1String("center") ? 4 : alignment == QLatin1String("right") ? 2 : 1},
                 {"cells", Json::array()}};
    // The rows Word repeats at the top of each page are the table's header rows.
    int header_rows = 0;
    for (const XmlElement* row : rows) {
        const XmlElement* row_properties = row->child(u"trPr");
        const XmlElement* header = row_properties ? row_properties->child(u"tblHeader") : nullptr;
        const QString value = header ? header->attribute(u"val") : QString();
        // A bare `tblHeader` has an empty value and counts as on. The count stops at the first row
        // without the mark, so marked rows farther down are not headers.
        if (!header || value == QLatin1String("false") || value == QLatin1String("0") || value == QLatin1String("off")) break;
        ++header_rows;
    }
    // When all rows are marked, no header rows are recorded.
    if (header_rows > 0 && header_rows < int(rows.size())) spec["headerRows"] = header_rows;
    const std::string table_id = to_std(uid());

    // The map's order by row and then column is the order of the finished blocks, and `placed` is
    // walked in that order at the end.
    std::map<std::pair<int, int>, Placed> placed;         // by origin
    std::map<std::pair<int, int>, std::pair<int, int>> covered;  // position -> origin
    const int last_row = int(rows.size()) - 1;
    for (int r = 0; r <= last_row; ++r) {
        const XmlElement& row = *rows[size_t(r)];
        int column = int(before_of(row, columns));
        for (const XmlElement& element : row.children) {
            if (element.name != QLatin1String("tc") || column >= width_columns) continue;
            const XmlElement* own = cell_properties(element);
            // A span is cut at the right edge so that no cell reaches beyond the column count in
            // the spec.
            const int span = std::min(int(span_of(element, columns)), width_columns - column);
            const XmlElement* merge = own ? own->child(u"vMerge") : nullptr;
            // A `vMerge` without "restart" continues the cell above. In the first row there is
            // nothing above, so the cell is placed as an ordinary one.
            if (merge && merge->attribute(u"val") != QLatin1String("restart") && r > 0) {
                const auto above = covered.find({r - 1, column});
                if (above != covered.end()) {
                    Placed& origin = placed[above->second];
                    // `covered` leads to the origin however many rows up it lies, so a merge over
                    // three rows raises the same `rowSpan` from 1 to 2 to 3. The merge is followed
                    // only when the widths agree; otherwise the cell stands by itself.
                    if (origin.cell["columnSpan"] == span) {
                        origin.cell["rowSpan"] = origin.cell["rowSpan"].get<int>() + 1;
                        for (int c = column; c < column + span; ++c) covered[{r, c}] = above->second;
                        column += span;
                        continue;
                    }
                }
            }
            Json cell = {{"row", r}, {"column", column}, {"rowSpan", 1}, {"columnSpan", span}};
            const XmlElement* align = own ? own->child(u"vAlign") : nullptr;
            const QString vertical = align ? align->attribute(u"val") : QString();
            cell["vertical"] = vertical == QLatin1String("center") ? 3 : vertical == QLatin1String("bottom") ? 5 : 4;
            if (const XmlElement* shading = own ? own->child(u"shd") : nullptr)
                if (six_hex_digits(shading->attribute(u"fill"))) cell["background"] = to_std("#" + shading->attribute(u"fill"));
            const XmlElement* cell_borders = own ? own->child(u"tcBorders") : nullptr;
            const XmlElement* own_margins = own ? own->child(u"tcMar") : nullptr;
            const bool outer[4] = {r == 0, r == last_row, column == 0, column + span >= width_columns};
            const char16_t* names[4] = {u"top", u"bottom", u"left", u"right"};
            const char16_t* inner[4] = {u"insideH", u"insideH", u"insideV", u"insideV"};
            const char* keys[4] = {"top", "bottom", "left", "right"};
            for (int side = 0; side < 4; ++side) {
                const XmlElement* line = cell_borders ? cell_borders->child(names[side]) : nullptr;
                // The cell's own line comes first, then the table's: its outer line at the table's
                // edge, its inside line elsewhere. In a table of three rows, a cell of the middle
                // row takes `insideH` at both top and bottom.
                if (!line && borders) line = borders->child(outer[side] ? names[side] : inner[side]);
                Json edge = edge_from(reader, line);
                const XmlElement* margin = own_margins ? own_margins->child(names[side]) : nullptr;
                // Margins follow the same order, cell before table. With neither, the edge carries
                // no `padding` of its own.
                if (!margin && cell_margins) margin = cell_margins->child(names[side]);
                if (margin) edge["padding"] = bounded_value(reader, margin, 0, 1440, 60, u"w");
                cell[keys[side]] = edge;
            }
            Placed& entry = placed[{r, column}];
            entry.cell = cell;
            for (const XmlElement& content : element.children) {
                if (content.name == QLatin1String("p")) {
                    for (Json& block : reader.blocks(content)) entry.blocks.push_back(std::move(block));
                } else if (content.name == QLatin1String("tbl")) {
                    reader.warn("nested tables (text retained)");
                    // The paragraphs of an inner table are gathered at whatever depth they lie and
                    // added to this cell, since a block can name only one table cell.
                    std::vector<const XmlElement*> inner_paragraphs;
                    content.find_all(u"p", inner_paragraphs);
                    for (const XmlElement* paragraph : inner_paragraphs)
                        for (Json& block : reader.blocks(*paragraph)) entry.blocks.push_back(std::move(block));
                }
            }
            // Whatever the reader still holds back is collected before the next cell is read, so
            // the text ends up in the cell it came from.
            if (std::optional<Json> rest = reader.end_join()) entry.blocks.push_back(std::move(*rest));
            // A cell needs at least one block, because its text and position exist only as blocks
            // tagged with it.
            if (entry.blocks.empty())
                entry.blocks.push_back({{"id", to_std(uid())}, {"type", "paragraph"}, {"paragraph", {{"firstLine", 0}}},
                                        {"runs", Json::array()}});
            for (int c = column; c < column + span; ++c) covered[{r, c}] = {r, column};
            column += span;
        }
    }
    // Positions that no cell reached, from `gridBefore` or a short row, become empty cells of one
    // row and one column, so the grid has no holes.
    for (int r = 0; r <= last_row; ++r)
        for (int c = 0; c < width_columns; ++c)
            if (!covered.count({r, c})) {
                Placed& entry = placed[{r, c}];
                entry.cell = {{"row", r}, {"column", c}, {"rowSpan", 1}, {"columnSpan", 1}};
                entry.blocks.push_back({{"id", to_std(uid())}, {"type", "paragraph"}, {"paragraph", {{"firstLine", 0}}},
                                        {"runs", Json::array()}});
            }
    std::vector<Json> blocks;
    for (auto& [origin, entry] : placed) {
        spec["cells"].push_back(entry.cell);
        for (Json& block : entry.blocks) {
            block["tableCell"] = {{"tableId", table_id}, {"row", origin.first}, {"column", origin.second}};
            blocks.push_back(std::move(block));
        }
    }
    // The spec is attached last because the loop above fills its cells. There is always a first
    // block: the table has at least one row and one column, and a cell has at least one block.
    blocks.front()["tableSpec"] = spec;
    return blocks;
}

void cap_fixed_table_widths(Json& blocks, const Json& settings) {
    // A landscape page is turned, so its line runs along the stored `height`.
    const bool landscape = json_text(settings, "orientation") == QLatin1String("landscape");
    const double page = json_number(json_member(settings, landscape ? "height" : "width", null_json())).value_or(12240);
    const double text = page - json_number(json_member(settings, "inside", null_json())).value_or(0) -
                        json_number(json_member(settings, "outside", null_json())).value_or(0) -
                        json_number(json_member(settings, "gutter", null_json())).value_or(0);
    for (Json& block : blocks) {
        if (!block.contains("tableSpec")) continue;
        Json& width = block["tableSpec"]["width"];
        // Only fixed widths, kind 1, are capped; percentages already follow the page. On a page
        // 12240 wide with margins of 1440 on each side and no gutter, 10000 is cut to 9360.
        if (width.is_array() && width.size() == 2 && width[0] == 1)
            width[1] = std::min(json_number(width[1]).value_or(0), text);
    }
}

}  // namespace evrelle::word
