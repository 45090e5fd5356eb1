/*
 * Turns tables of a document into JSON records and back, and sizes their columns. describe reads a
 * table's format and its cells; construct checks a record, inserts the table and then applies the
 * cell records one by one. Both directions go through the same list of cell sides and the same
 * length pairs, with fixed lengths in twips in the record and in document units in the formats.
 * Fitting to content measures the cells that stand in a single column, replaces the column
 * constraints and keeps the given widths in a property of the table format, from which describe
 * takes them.
 */
#include "model/mapping/tables.h"

#include "model/mapping/document_format.h"
#include "model/mapping/image_document.h"
#include "model/record/table_records.h"
#include "model/record/table_widths.h"

#include <QColor>
#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextImageFormat>
#include <QTextTable>
#include <algorithm>
#include <cmath>
#include <optional>

namespace evrelle::model {

namespace {

// The four sides of a cell, in record order, with the cell-format properties that carry them.
struct Side {
    const char* key;
    int border, style, brush, padding;
};
// borders() pairs this array by index with its own outer flags, so the order here and there must
// stay the same.
constexpr Side SIDES[] = {
    {"top", QTextFormat::TableCellTopBorder, QTextFormat::TableCellTopBorderStyle,
     QTextFormat::TableCellTopBorderBrush, QTextFormat::TableCellTopPadding},
    {"bottom", QTextFormat::TableCellBottomBorder, QTextFormat::TableCellBottomBorderStyle,
     QTextFormat::TableCellBottomBorderBrush, QTextFormat::TableCellBottomPadding},
    {"left", QTextFormat::TableCellLeftBorder, QTextFormat::TableCellLeftBorderStyle,
     QTextFormat::TableCellLeftBorderBrush, QTextFormat::TableCellLeftPadding},
    {"right", QTextFormat::TableCellRightBorder, QTextFormat::TableCellRightBorderStyle,
     QTextFormat::TableCellRightBorderBrush, QTextFormat::TableCellRightPadding},
};

const QColor BORDER_COLOR(QStringLiteral("#606060"));
constexpr int SOLID = QTextFrameFormat::BorderStyle_Solid;

QString colour_text(const QBrush& brush) { return brush.color().name(QColor::HexRgb); }

// Whole amounts stay integers, so that a stored [2, 100] is written back as it was read.
Json amount(double value) {
    // 100.0 becomes 100 and 2.5 stays as it is. The limit of 1e15 keeps the cast in range, and
    // infinity and NaN fail the first test.
    if (std::isfinite(value) && std::trunc(value) == value && std::abs(value) < 1e15) return static_cast<long long>(value);
    return value;
}

double number(const Json& record, const char* key, double fallback) {
    return json_number(json_member(record, key, null_json())).value_or(fallback);
}

int whole(const Json& record, const char* key, int fallback) {
    const std::optional<double> value = json_number(json_member(record, key, null_json()));
    // Truncates toward zero (2.9 gives 2, -2.9 gives -2) and clamps before the cast, because
    // converting a double beyond the int range is undefined.
    return value && std::isfinite(*value) ? int(std::clamp(std::trunc(*value), -1e9, 1e9)) : fallback;
}

// The fallback may itself be invalid: format_cell passes an empty QColor to learn that no
// background is given.
QColor colour(const Json& record, const char* key, const QColor& fallback) {
    const QColor parsed = QColor::fromString(json_text(record, key, {}));
    return parsed.isValid() ? parsed : fallback;
}

QTextFrameFormat::BorderStyle border_style(const Json& record, const char* key) {
    const int style = whole(record, key, SOLID);
    return QTextFrameFormat::BorderStyle(style >= QTextFrameFormat::BorderStyle_None &&
                                                 style <= QTextFrameFormat::BorderStyle_Outset
                                             ? style
                                             : SOLID);
}

Json cell_record(const QTextTableCell& cell) {
    const QTextTableCellFormat format = cell.format().toTableCellFormat();
    Json record = {{"row", cell.row()},
                   {"column", cell.column()},
                   {"rowSpan", cell.rowSpan()},
                   {"columnSpan", cell.columnSpan()},
                   {"vertical", int(format.verticalAlignment())}};
    if (format.background().style() != Qt::NoBrush) record["background"] = to_std(colour_text(format.background()));
    for (const Side& side : SIDES) {
        Json entry = {{"border", twips(format.doubleProperty(side.border))},
                      {"style", format.intProperty(side.style)},
                      {"color", to_std(colour_text(format.brushProperty(side.brush)))}};
        // Only a padding of the cell's own; the table's padding covers the rest.
        if (format.hasProperty(side.padding)) entry["padding"] = twips(format.doubleProperty(side.padding));
        record[side.key] = std::move(entry);
    }
    return record;
}

// Expects row, column and spans that fit the table; construct has them checked by TableGrid
// beforehand.
void format_cell(QTextTable& table, const Json& record) {
    const int row = whole(record, "row", 0);
    const int column = whole(record, "column", 0);
    const int row_span = whole(record, "rowSpan", 1);
    const int column_span = whole(record, "columnSpan", 1);
    // Merging comes first, so the cell fetched below is the merged one and its format covers the
    // whole span.
    if (row_span > 1 || column_span > 1) table.mergeCells(row, column, row_span, column_span);

    QTextTableCell cell = table.cellAt(row, column);
    QTextTableCellFormat format = cell.format().toTableCellFormat();
    const int vertical = whole(record, "vertical", QTextCharFormat::AlignTop);
    format.setVerticalAlignment(QTextCharFormat::VerticalAlignment(
        vertical >= QTextCharFormat::AlignNormal && vertical <= QTextCharFormat::AlignBaseline ? vertical
                                                                                              : QTextCharFormat::AlignTop));
    if (const QColor background = colour(record, "background", QColor()); background.isValid())
        format.setBackground(background);
    static const Json no_side = Json::object();
    for (const Side& side : SIDES) {
        const Json& entry = json_member(record, side.key, no_side);
        format.setProperty(side.border, units(number(entry, "border", 0)));
        format.setProperty(side.style, int(border_style(entry, "style")));
        format.setProperty(side.brush, QBrush(colour(entry, "color", BORDER_COLOR)));
        if (const std::optional<double> padding = json_number(json_member(entry, "padding", null_json())))
            format.setProperty(side.padding, units(*padding));
    }
    cell.setFormat(format);
}

}  // namespace

// Looks only at direct children of the root frame; a table inside another table or frame is not
// listed.
std::vector<QTextTable*> tables(const QTextDocument& doc) {
    std::vector<QTextTable*> found;
    for (QTextFrame* frame : doc.rootFrame()->childFrames())
        if (auto* table = qobject_cast<QTextTable*>(frame)) found.push_back(table);
    return found;
}

// In row order, each merged cell once. cellAt gives the spanning cell for every position it
// covers, so for a cell at (0, 0) spanning two columns, the position (0, 1) reports column 0 and
// is passed over.
std::vector<QTextTableCell> cells(const QTextTable& table) {
    std::vector<QTextTableCell> found;
    for (int row = 0; row < table.rows(); ++row) {
        for (int column = 0; column < table.columns(); ++column) {
            const QTextTableCell cell = table.cellAt(row, column);
            if (cell.isValid() && cell.row() == row && cell.column() == column) found.push_back(cell);
        }
    }
    return found;
}

// A pair of type number and value: a quarter of the width is [2, 25], a fixed length is [1,
// twips].
Json length_data(const QTextLength& length) {
    if (length.type() == QTextLength::FixedLength) return Json::array({1, twips(length.rawValue())});
    return Json::array({int(length.type()), amount(length.rawValue())});
}

// The inverse of length_data. A malformed pair gives the default length, which is variable; a type
// other than 1 and 2 is variable too but keeps its size.
QTextLength length(const Json& value) {
    if (!value.is_array() || value.size() != 2) return {};
    const std::optional<double> type = json_number(value[0]);
    const std::optional<double> size = json_number(value[1]);
    if (!type || !size || !std::isfinite(*size)) return {};
    if (*type == 1) return QTextLength(QTextLength::FixedLength, units(*size));
    if (*type == 2) return QTextLength(QTextLength::PercentageLength, *size);
    return QTextLength(QTextLength::VariableLength, *size);
}

// As long as the constraints equal the ones the last fit wrote, they are derived and the saved
// given widths count. Once set_widths or another edit changes them, they differ from the saved fit
// and are the given widths themselves.
QList<QTextLength> given_widths(const QTextTableFormat& format) {
    const QList<QTextLength> constraints = format.columnWidthConstraints();
    if (format.hasProperty(slot::TABLE_FITTED_WIDTHS) && format.lengthVectorProperty(slot::TABLE_FITTED_WIDTHS) == constraints)
        return format.lengthVectorProperty(slot::TABLE_GIVEN_WIDTHS);
    return constraints;
}

Json describe(const QTextTable& table) {
    const QTextTableFormat format = table.format();
    Json widths = Json::array();
    for (const QTextLength& constraint : given_widths(format)) widths.push_back(length_data(constraint));
    Json cell_records = Json::array();
    for (const QTextTableCell& cell : cells(table)) cell_records.push_back(cell_record(cell));
    return {{"rows", table.rows()},
            {"columns", table.columns()},
            {"width", length_data(format.width())},
            {"widths", std::move(widths)},
            {"alignment", format.alignment().toInt()},
            {"padding", twips(format.cellPadding())},
            {"spacing", twips(format.cellSpacing())},
            {"border", twips(format.border())},
            {"borderStyle", int(format.borderStyle())},
            {"borderColor", to_std(colour_text(format.borderBrush()))},
            {"collapse", format.borderCollapse()},
            {"headerRows", format.headerRowCount()},
            {"cells", std::move(cell_records)}};
}

// Inserts at the cursor, which Qt then leaves at the start of the first cell. The grid is built
// before anything is inserted, so a refused record leaves the document untouched.
QTextTable* construct(QTextCursor& cursor, const Json& spec) {
    // A record validation refuses (dimensions, spans, overlaps) is refused here too, with its message.
    const TableGrid grid(spec);

    QTextTableFormat format;
    format.setWidth(spec.contains("width") ? length(spec["width"]) : QTextLength(QTextLength::PercentageLength, 100));
    if (const Json& widths = json_member(spec, "widths", null_json()); widths.is_array()) {
        QList<QTextLength> constraints;
        // A malformed entry still takes its place as a variable column, so the widths after it
        // stay with their columns.
        for (const Json& width : widths) constraints.push_back(length(width));
        format.setColumnWidthConstraints(constraints);
    }
    format.setAlignment(Qt::Alignment::fromInt(whole(spec, "alignment", Qt::AlignLeft)));
    format.setCellPadding(units(number(spec, "padding", 60)));
    format.setCellSpacing(units(number(spec, "spacing", 0)));
    format.setBorder(units(number(spec, "border", 0)));
    format.setBorderStyle(border_style(spec, "borderStyle"));
    format.setBorderBrush(colour(spec, "borderColor", BORDER_COLOR));
    const Json& collapse = json_member(spec, "collapse", null_json());
    format.setBorderCollapse(collapse.is_boolean() ? collapse.get<bool>() : true);
    format.setHeaderRowCount(std::clamp(whole(spec, "headerRows", 0), 0, grid.rows()));

    QTextTable* table = cursor.insertTable(grid.rows(), grid.columns(), format);
    if (const Json& records = json_member(spec, "cells", null_json()); records.is_array())
        for (const Json& record : records) format_cell(*table, record);
    return table;
}

// Takes "all", "outer" or "inner"; any other mode hides every border. The thickness is set as it
// is, without a conversion from twips.
void borders(QTextTable& table, const QString& mode, double thickness, QTextFrameFormat::BorderStyle style) {
    QTextTableFormat format = table.format();
    // The table's own border goes, so that the cell sides alone decide what is drawn.
    format.setBorder(0);
    table.setFormat(format);
    const bool all = mode == QLatin1String("all");
    const bool outer_only = mode == QLatin1String("outer");
    const bool inner_only = mode == QLatin1String("inner");
    for (QTextTableCell cell : cells(table)) {
        // Spans count: in a table of 3 rows, a cell at row 1 spanning 2 rows gives 1 + 2 = 3 and
        // so touches the bottom.
        const bool outer[4] = {cell.row() == 0, cell.row() + cell.rowSpan() == table.rows(), cell.column() == 0,
                               cell.column() + cell.columnSpan() == table.columns()};
        QTextTableCellFormat cell_format = cell.format().toTableCellFormat();
        for (int i = 0; i < 4; ++i) {
            const bool visible = all || (outer_only && outer[i]) || (inner_only && !outer[i]);
            cell_format.setProperty(SIDES[i].border, visible ? thickness : 0.0);
            cell_format.setProperty(SIDES[i].style, int(style));
            cell_format.setProperty(SIDES[i].brush, QBrush(BORDER_COLOR));
        }
        cell.setFormat(cell_format);
    }
}

// Takes widths in any unit, as only their ratio matters: 1 and 3 become 25 and 75 percent.
void set_widths(QTextTable& table, const std::vector<double>& widths) {
    double total = 0;
    for (double width : widths) total += width;
    // Avoids a division by zero; all-zero widths then give each column 0 percent.
    if (total == 0) total = 1;
    QList<QTextLength> constraints;
    for (double width : widths) constraints.push_back(QTextLength(QTextLength::PercentageLength, width * 100 / total));
    QTextTableFormat format = table.format();
    format.setColumnWidthConstraints(constraints);
    table.setFormat(format);
}

// Gives the format the table should get, or nothing when its columns are not to be fitted or
// already fit. The table itself is not changed.
std::optional<QTextTableFormat> fitted_format(const QTextTable& table) {
    const QTextDocument* document = table.document();
    QTextTableFormat format = table.format();
    const int columns = table.columns();
    const double text_width = std::max(1.0, document->pageSize().width());
    const QTextLength table_length = format.width();
    // A table at 50 percent on a page 600 wide measures 300; one of variable width is taken at the
    // full page width.
    const double table_width = table_length.type() == QTextLength::VariableLength ? text_width
                                                                                   : std::max(1.0, table_length.value(text_width));
    // Starts from the given widths and not from an earlier fit, so fitting again after an edit
    // does not build on derived numbers.
    const QList<QTextLength> given = given_widths(format);
    // Columns with no widths at all are the toolkit's to size, which it does by their content too.
    if (given.size() != columns) return std::nullopt;
    std::vector<std::optional<double>> widths(size_t(std::max(0, columns)));
    for (int c = 0; c < columns; ++c)
        if (given[c].type() != QTextLength::VariableLength && given[c].rawValue() > 0) widths[size_t(c)] = given[c].value(table_width);
    // Goes on only when widths_alike accepts the columns with 0.5 and the first one has a width;
    // other tables keep their widths.
    if (!widths_alike(widths, 0.5) || !widths.front()) return std::nullopt;

    const double padding = format.cellPadding();
    // The floor for an empty column: a padding of 4 gives 2 * 4 + 12 = 20.
    std::vector<ColumnNeed> needs(size_t(columns), {2 * padding + 12, 2 * padding + 12});
    const auto* pictures = qobject_cast<const ImageDocument*>(document);
    for (const QTextTableCell& cell : cells(table)) {
        // A cell across several columns has no single column to charge its content to.
        if (cell.columnSpan() > 1) continue;
        ColumnNeed& need = needs[size_t(cell.column())];
        for (QTextBlock block = document->findBlock(cell.firstPosition()); block.isValid() && block.position() <= cell.lastPosition();
             block = block.next()) {
            // Beside the padding, a line gives up the paragraph's indents and a pixel for rounding.
            const QTextBlockFormat paragraph = block.blockFormat();
            // Padding 4, left margin 10 and first-line indent 20 give 8 + 10 + 20 + 1 = 39; a
            // hanging (negative) indent adds nothing.
            const double edges = 2 * padding + paragraph.leftMargin() + paragraph.rightMargin() + std::max(0.0, paragraph.textIndent()) + 1;
            double line = 0;
            const auto end_line = [&] {
                need.most = std::max(need.most, line + edges);
                line = 0;
            };
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                if (!fragment.isValid()) continue;
                const QTextCharFormat look = fragment.charFormat();
                if (look.isImageFormat()) {
                    const QTextImageFormat image = look.toImageFormat();
                    const double shown = pictures ? pictures->shown_size(image, fragment.position()).width() : image.width();
                    need.least = std::max(need.least, shown + edges);
                    // Neighbouring images of the same format share a fragment, one character each,
                    // so 3 images of 100 add 300 to the line, while the least width needs room for
                    // only one of them.
                    line += shown * fragment.length();
                    continue;
                }
                const QFontMetricsF metrics(look.font().resolve(document->defaultFont()));
                const QStringList lines = fragment.text().split(QChar(QChar::LineSeparator));
                for (qsizetype i = 0; i < lines.size(); ++i) {
                    // A separator ends the line before it; the last part stays open for the next
                    // fragment.
                    if (i > 0) end_line();
                    line += metrics.horizontalAdvance(lines[i]);
                    // The widest piece plus the edges sets the least width, as a narrower column
                    // would have to break inside it.
                    for (const QString& piece : unbreakable_pieces(lines[i]))
                        need.least = std::max(need.least, metrics.horizontalAdvance(piece) + edges);
                }
            }
            end_line();
        }
    }
    const std::vector<double> fitted = content_widths(needs, table_width);
    double total = 0;
    for (const double width : fitted) total += width;
    QList<QTextLength> shown;
    // Percentages of the sum: 100 and 300 become 25 and 75. The small floor guards against a sum
    // of 0.
    for (const double width : fitted) shown.push_back(QTextLength(QTextLength::PercentageLength, width * 100 / std::max(total, 1e-9)));
    // Widths as they are already leave the table's layout (and the undo history) alone.
    const QList<QTextLength> current = format.columnWidthConstraints();
    // The tolerance of 0.01 takes up rounding, so a repeated fit of the same content reports no
    // change.
    const bool same = current.size() == shown.size() &&
                      std::equal(current.begin(), current.end(), shown.begin(), [](const QTextLength& a, const QTextLength& b) {
                          return a.type() == b.type() && std::abs(a.rawValue() - b.rawValue()) < 0.01;
                      });
    if (same) return std::nullopt;
    format.setProperty(slot::TABLE_GIVEN_WIDTHS, given);
    // Must hold exactly what the constraints get below, because given_widths compares the two
    // lists.
    format.setProperty(slot::TABLE_FITTED_WIDTHS, shown);
    format.setColumnWidthConstraints(shown);
    return format;
}

bool fit_columns_to_content(QTextTable& table) {
    const std::optional<QTextTableFormat> format = fitted_format(table);
    if (format) table.setFormat(*format);
    return format.has_value();
}

}  // namespace evrelle::model
