// Tables in print: columns as the manuscript sizes them (scaled down to the text block when
// wider), cell text in the body face a step smaller and wrapped, the manuscript's rules or the
// edition's own, rows kept whole on a page unless one is taller than a page, the header rows
// repeated on every page the table runs across and the caption kept with the table.
#include "publishing/print/table_shape.h"

#include "common/code_font.h"
#include "common/error.h"
#include "common/text.h"
#include "model/record/style_registry.h"
#include "model/record/table_widths.h"
#include "publishing/print/hyphenation.h"
#include "publishing/print/values.h"

#include <QFontMetricsF>
#include <QRegularExpression>
#include <QTextCharFormat>
#include <QTextLine>
#include <QTextOption>
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace evrelle::publishing {

namespace {

using namespace print_values;
// Heights are sums of many doubles, so the page-fit checks allow this much overshoot; without it a
// row that exactly fills the page could be pushed to the next by a rounding error.
constexpr double TABLE_SLACK = 0.01;
// QTextLayout ends a line at this character, which lets several paragraphs share one layout. It is
// one UTF-16 unit long, and the format offsets count on that.
constexpr char16_t CELL_LINE_BREAK = 0x2028;
const QColor EDITION_RULE(0x20, 0x20, 0x20);

// A step smaller than the body text, never below 7 points.
double cell_points(double body_points) { return std::max(7.0, body_points - 2); }

// A twip is 1/1440 inch, so dividing by 15 gives units of 1/96 inch: 1440 twips become 96 units.
double twips_to_units(double twips) { return twips / 15; }

QString table_source(const Element& element) { return element.source ? element.source->block_id : element.id; }

// Reads a border record. A missing or non-positive width, or style 0, returns the default side,
// whose width 0 means no rule to the drawing code.
TableSide side_of(const Json& record) {
    TableSide side;
    const double twips = json_number(json_member(record, "border", null_json())).value_or(0);
    const int style = int(json_number(json_member(record, "style", null_json())).value_or(3));
    if (twips <= 0 || style == 0) return side;
    // Hairlines are raised to half a unit: 6 twips would give 0.4 and become 0.5.
    side.width = std::max(0.5, twips_to_units(twips));
    side.color = QColor(json_text(record, "color", QStringLiteral("#606060")));
    // A colour text that QColor cannot parse would leave an invalid colour, so the edition's grey
    // takes its place.
    if (!side.color.isValid()) side.color = EDITION_RULE;
    // Style 1 is dotted and 2 dashed; any other number, the default 3 included, draws a solid
    // rule.
    side.style = style == 1 ? Qt::DotLine : style == 2 ? Qt::DashLine : Qt::SolidLine;
    return side;
}

// Character formats of runs laid end to end from `start`, separated by one unit each.
void add_formats(const Json& runs, int start, QList<QTextLayout::FormatRange>& formats, bool preserve_fonts) {
    // The offsets are right only if the runs' texts, joined in order, equal the paragraph's text.
    // A run that is not an object adds no length, just as hyphenated_cell leaves it out of the
    // text it rebuilds.
    if (!runs.is_array()) return;
    for (const Json& run : runs) {
        if (!run.is_object()) continue;
        // Layout format ranges count UTF-16 units, so a character outside the basic plane takes
        // two.
        const int length = utf16_length(json_text(run, "text"));
        QTextCharFormat range;
        if (truthy(run, "italic")) range.setFontItalic(true);
        if (truthy(run, "bold")) range.setFontWeight(QFont::Bold);
        if (truthy(run, "underline")) range.setFontUnderline(true);
        if (truthy(run, "strike")) range.setFontStrikeOut(true);
        const QString vertical = json_text(run, "vertical");
        if (vertical == QLatin1String("subscript")) range.setVerticalAlignment(QTextCharFormat::AlignSubScript);
        else if (vertical == QLatin1String("superscript")) range.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
        // Code keeps its face whether or not other fonts are kept.
        if (model::styles::is_code_run(run)) range.setFontFamilies(QStringList{QString::fromLatin1(CODE_FONT_FAMILY)});
        else if (preserve_fonts)
            if (const QString font = json_text(run, "font"); !font.isEmpty()) range.setFontFamilies(QStringList{font});
        // A plain run needs no range, but `start` still moves past it below, or the formats of
        // later runs would slide to the left.
        if (!range.properties().isEmpty() && length > 0) formats.append({start, length, range});
        start += length;
    }
}

// Shapes paragraphs (each a map of text and runs) into one layout `width` wide, every line at the
// origin so that each placed row says where its line stands.
std::unique_ptr<QTextLayout> shape_paragraphs(const Json& paragraphs, const QFont& font, double width,
                                              Qt::Alignment alignment, bool preserve_fonts) {
    QString text;
    QList<QTextLayout::FormatRange> formats;
    for (const Json& paragraph : paragraphs) {
        // The separator goes in only once there is text before it. Paragraphs "", "A", "", "B"
        // give A, a blank line and B: the leading empty paragraph disappears while the inner one
        // keeps its line.
        if (!text.isEmpty()) text += QChar(CELL_LINE_BREAK);
        const Json& runs = json_member(paragraph, "runs", null_json());
        // Taken after the separator and before the paragraph's own text, so text.size() is exactly
        // where its first run begins.
        if (runs.is_array() && !runs.empty()) add_formats(runs, int(text.size()), formats, preserve_fonts);
        text += json_text(paragraph, "text");
    }
    // Both replacements swap one unit for one unit, so the format ranges gathered above still
    // point at the right characters.
    text.replace(QLatin1Char('\n'), QChar(CELL_LINE_BREAK));
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    auto layout = std::make_unique<QTextLayout>(text, font);
    QTextOption option(alignment);
    option.setUseDesignMetrics(true);
    // A word wider than the column is broken inside rather than running over the cell's edge. Soft
    // hyphens put in beforehand give the layout better places to break.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    layout->setFormats(formats);
    layout->beginLayout();
    for (;;) {
        QTextLine line = layout->createLine();
        if (!line.isValid()) break;
        // In a narrow column the padding can use up the whole width, leaving zero or less here;
        // one unit keeps the line width positive.
        line.setLineWidth(std::max(1.0, width));
        line.setPosition(QPointF(0, 0));
    }
    layout->endLayout();
    return layout;
}

// The first paragraph decides for the whole cell, because its paragraphs share one layout and so
// one text option. The numbers are those of Qt's alignment flags, 2 for right and 4 for centre;
// other values, or no paragraph, give left.
Qt::Alignment cell_alignment(const Json& paragraphs) {
    const Json& first = paragraphs.is_array() && !paragraphs.empty() ? paragraphs.front() : null_json();
    switch (int(json_number(json_member(first, "alignment", null_json())).value_or(0))) {
    case 2: return Qt::AlignRight;
    case 4: return Qt::AlignHCenter;
    default: return Qt::AlignLeft;
    }
}

// White space alone does not count as text. Such a cell gets no layout, takes the height of an
// empty row and does not by itself keep its column open.
bool has_text(const Json& paragraphs) {
    for (const Json& paragraph : paragraphs)
        if (!json_text(paragraph, "text").trimmed().isEmpty()) return true;
    return false;
}

// Asks only whether pictures are listed; one that later fails to decode still keeps its column in
// use.
bool has_pictures(const Json& paragraphs) {
    for (const Json& paragraph : paragraphs)
        if (const Json& pictures = json_member(paragraph, "images", null_json()); pictures.is_array() && !pictures.empty())
            return true;
    return false;
}

// A word of a cell with soft hyphens where it may break: the dictionary's points, and where the
// word is still wider than the cell, every point two letters in from either end, so that a word
// broken for want of room always shows its hyphen.
QString hyphenated_word(const QString& word, const HyphenDictionary* dictionary, const QFontMetricsF& metrics, double room) {
    // Break points are counted in code points, so a soft hyphen cannot land inside a surrogate
    // pair.
    const QList<uint> points = word.toUcs4();
    // Words of up to four characters stay whole even when they are wider than the cell.
    if (points.size() < 5) return word;
    // The set merges the dictionary's points with the emergency ones, so a point found both ways
    // gets a single soft hyphen.
    std::set<int> breaks;
    if (dictionary)
        for (const int point : break_points(*dictionary, word.toLower())) breaks.insert(point);
    // A seven-letter word too wide for the room gets points 2, 3, 4 and 5, where point 2 means a
    // soft hyphen before the third letter; two letters at least stay on either side.
    if (metrics.horizontalAdvance(word) > room)
        for (int point = 2; point <= int(points.size()) - 2; ++point) breaks.insert(point);
    if (breaks.empty()) return word;
    QString result;
    for (int i = 0; i < int(points.size()); ++i) {
        if (breaks.count(i)) result += QChar(0x00AD);
        const char32_t point = points[size_t(i)];
        result += QString::fromUcs4(&point, 1);
    }
    return result;
}

// The cell's paragraphs with soft hyphens in their words' runs (and texts made again from them).
Json hyphenated_cell(Json paragraphs, const HyphenDictionary* dictionary, const QFontMetricsF& metrics, double room) {
    // A word is an unbroken stretch of letters, so digits, punctuation and existing hyphens pass
    // through unchanged and separate the words around them.
    static const QRegularExpression word(QStringLiteral("\\p{L}+"), QRegularExpression::UseUnicodePropertiesOption);
    const auto hyphenate = [&](const QString& text) {
        QString result;
        qsizetype at = 0;
        for (auto match = word.globalMatch(text); match.hasNext();) {
            const QRegularExpressionMatch found = match.next();
            result += text.mid(at, found.capturedStart() - at) + hyphenated_word(found.captured(), dictionary, metrics, room);
            at = found.capturedEnd();
        }
        return result + text.mid(at);
    };
    // The paragraphs came in by value, so these edits reach a copy and the manuscript's own table
    // keeps its text.
    for (Json& paragraph : paragraphs) {
        Json& runs = paragraph["runs"];
        if (runs.is_array() && !runs.empty()) {
            // The text is rebuilt from the very runs that were changed. A seven-letter run with
            // four soft hyphens is now eleven units long, and with the old text the format ranges
            // of add_formats would miss their characters.
            QString text;
            for (Json& run : runs) {
                if (!run.is_object()) continue;
                // Code keeps its characters as typed.
                if (!model::styles::is_code_run(run)) run["text"] = to_std(hyphenate(json_text(run, "text")));
                text += json_text(run, "text");
            }
            paragraph["text"] = to_std(text);
        } else {
            paragraph["text"] = to_std(hyphenate(json_text(paragraph, "text")));
        }
    }
    return paragraphs;
}

// Column widths by content within `width`, by the shared rule; only cells of one column count.
std::vector<std::optional<double>> content_widths(const std::map<std::pair<int, int>, const Json*>& texts,
                                                  const std::map<std::pair<int, int>, const Json*>& records, int columns,
                                                  const QFont& font, double padding, double width) {
    const QFontMetricsF metrics(font);
    QFont bold_font = font;
    bold_font.setBold(true);
    const QFontMetricsF bold(bold_font);
    // Both needs start at the padding plus 12 units, so an empty column still asks for something:
    // with a padding of 4 that is 20 units.
    std::vector<model::ColumnNeed> needs(size_t(columns), {2 * padding + 12, 2 * padding + 12});
    for (const auto& [at, cell] : texts) {
        if (at.second >= columns) continue;
        // The text of a spanning cell can spread over several columns, so it says nothing certain
        // about the need of the first one.
        if (const auto record = records.find(at); record != records.end() && number(*record->second, "columnSpan", 1) > 1) continue;
        model::ColumnNeed& need = needs[size_t(at.second)];
        for (const Json& paragraph : json_member(*cell, "paragraphs", null_json())) {
            // The width of this paragraph set on a single line. The widest paragraph gives the
            // column's `most`, and the widest piece that cannot be broken gives its `least`.
            double whole = 0;
            for (const Json& run : json_member(paragraph, "runs", null_json())) {
                const QFontMetricsF& face = truthy(run, "bold") ? bold : metrics;
                const QString text = json_text(run, "text");
                whole += face.horizontalAdvance(text);
                for (const QString& word : model::unbreakable_pieces(text))
                    need.least = std::max(need.least, face.horizontalAdvance(word) + 2 * padding);
            }
            for (const Json& picture : json_member(paragraph, "images", null_json())) {
                // A picture may ask for at most half the table, so one large image cannot starve
                // the other columns: 3000 twips are 200 units, but a table 300 wide counts 150. A
                // picture without a width counts 48.
                const double shown = std::min(width / 2, number(picture, "width", 0) > 0 ? twips_to_units(number(picture, "width", 0)) : 48.0);
                need.least = std::max(need.least, shown + 2 * padding);
                // The larger of the two rather than their sum, since pictures stand on lines of
                // their own and not beside the text.
                whole = std::max(whole, shown);
            }
            need.most = std::max(need.most, whole + 2 * padding);
        }
    }
    const std::vector<double> widths = model::content_widths(needs, width);
    // Wrapped in optionals, all of them set, so the result can replace the manuscript's widths in
    // _shape_table directly.
    return std::vector<std::optional<double>>(widths.begin(), widths.end());
}

}  // namespace

// The cell's pictures, each as large as the manuscript shows it (its pixels at 96 per inch when it
// gives no size) but never wider than the cell nor taller than the text block, its aspect kept;
// placed by its paragraph's alignment.
void PrintLayout::_shape_cell_pictures(TableCellShape& cell, const Json& paragraphs, double inner_width) {
    // The height limit is the text block less two leadings: a block of 600 with a leading of 15
    // lets a picture be 570 high. The floor of 1 keeps the limit positive on a very small page.
    const double tallest = std::max(1.0, bottom_ - top_ - 2 * leading_);
    for (const Json& paragraph : paragraphs) {
        const Json& pictures = json_member(paragraph, "images", null_json());
        if (!pictures.is_array()) continue;
        // The paragraph is wrapped in an array to reuse cell_alignment. Each picture thus follows
        // its own paragraph, while the cell's text follows the first one.
        const Qt::Alignment alignment = cell_alignment(Json::array({paragraph}));
        for (const Json& picture : pictures) {
            // The cell stores the address of this image, so what image() returns must outlive the
            // shape and the page entries made from it.
            const QImage& decoded = image(json_text(picture, "id"));
            // Skipped before anything is stored, so the three lists below stay in step and the
            // aspect is never divided by zero.
            if (decoded.isNull() || decoded.width() <= 0 || decoded.height() <= 0) continue;
            const double shown_width = number(picture, "width", 0) > 0 ? twips_to_units(number(picture, "width", 0)) : decoded.width();
            const double aspect = double(decoded.height()) / decoded.width();
            // The tightest of three limits wins. A picture 400 by 200 in a cell 300 wide has an
            // aspect of 0.5; with 570 as the tallest the limits are 400, 300 and 1140, so it is
            // set 300 by 150.
            const double w = std::min({shown_width, std::max(1.0, inner_width), tallest / aspect});
            const double h = w * aspect;
            const double x = alignment & Qt::AlignHCenter ? (inner_width - w) / 2
                             : alignment & Qt::AlignRight ? inner_width - w
                                                          : 0;
            // The three lists grow together and must do so before any text height is added:
            // place_lines takes entry i as a picture while i is below the number of pictures.
            cell.pictures.push_back(&decoded);
            cell.picture_places.emplace_back(std::max(0.0, x), 0, w, h);
            cell.heights.push_back(h);
        }
    }
}

// Padding is not included; the row height code adds it above and below.
double TableCellShape::content_height() const {
    double sum = 0;
    for (double h : heights) sum += h;
    return sum;
}

double PrintLayout::TableShape::caption_height() const {
    double sum = 0;
    for (double h : caption_heights) sum += h;
    return sum;
}

// Rows outside the grid are ignored and a `last` before `first` gives 0. place_rows relies on that
// for the offset of its first row.
double PrintLayout::TableShape::rows_height(int first, int last) const {
    double sum = 0;
    for (int row = std::max(0, first); row <= last && row < rows; ++row) sum += row_heights[size_t(row)];
    return sum;
}

const PrintLayout::TableShape& PrintLayout::_shape_table(const Section& section, size_t index, PassState& state) {
    // Shaped once per pass and found again by the element's index. The map holds pointers, so the
    // returned reference stays good when further tables are added.
    if (const auto found = state.tables.find(index); found != state.tables.end()) return *found->second;
    const Element& element = section.elements[index];
    auto shape = std::make_unique<TableShape>();
    shape->element = &element;
    const Json& table = element.table ? *element.table : null_json();
    const Json& spec = json_member(table, "spec", null_json());
    const Json& contents = json_member(table, "cells", null_json());
    const bool preserve = truthy(setup_, "preserveSpecialFonts", true);
    const QFont font = font_for(setup_text("font"), cell_points(setup_size()));
    // The flag, not the pointer, records that the dictionary was looked for: the pointer may be
    // null, and testing it would repeat the search for each table.
    if (!cell_dictionary_loaded_) {
        cell_dictionary_ = dictionary_ ? dictionary_ : dictionary(book_.metadata.language);
        cell_dictionary_loaded_ = true;
    }

    // The grid: the spec's size, grown to hold every cell that carries text.
    int rows = std::max(0, int(number(spec, "rows", 0)));
    int columns = std::max(0, int(number(spec, "columns", 0)));
    // Both maps point into the element's own table data, which must not change while this runs.
    // When two entries name the same position, the later one wins.
    std::map<std::pair<int, int>, const Json*> records, texts;
    if (const Json& cells = json_member(spec, "cells", null_json()); cells.is_array())
        for (const Json& record : cells)
            records[{int(number(record, "row", 0)), int(number(record, "column", 0))}] = &record;
    if (contents.is_array())
        for (const Json& cell : contents) {
            const std::pair<int, int> at{std::max(0, int(number(cell, "row", 0))), std::max(0, int(number(cell, "column", 0)))};
            texts[at] = &cell;
            // A spec of two rows with text in row index 3 becomes a grid of four rows, so no text
            // falls outside it.
            rows = std::max(rows, at.first + 1);
            columns = std::max(columns, at.second + 1);
        }
    // At least one row and one column, since the clamps below need a non-negative upper bound and
    // the widths need a column to go to.
    rows = std::max(rows, 1);
    columns = std::max(columns, 1);
    shape->rows = rows;
    shape->columns = columns;
    // One row at least stays outside the header, so a table of a single row has no header.
    shape->header_rows = std::clamp(int(number(spec, "headerRows", 0)), 0, rows - 1);
    // The default of 60 twips gives 4 units, and 120 twips already reach the cap of 8.
    shape->padding = std::min(8.0, twips_to_units(number(spec, "padding", 60)));

    // Columns as the manuscript sizes them; scaled down to the text block when wider.
    const Json& width_value = json_member(spec, "width", null_json());
    // The width is a pair of type and amount: 1 for twips, 2 for a percentage of the text block. A
    // missing or malformed pair counts as 100 percent, and other types take the full text block.
    const int width_type = width_value.is_array() && width_value.size() == 2 ? int(json_number(width_value[0]).value_or(0)) : 2;
    const double width_amount =
        width_value.is_array() && width_value.size() == 2 ? json_number(width_value[1]).value_or(100) : 100;
    double table_width = width_type == 1   ? twips_to_units(width_amount)
                         : width_type == 2 ? body_width_ * std::clamp(width_amount, 1.0, 100.0) / 100
                                           : body_width_;
    // Each column is allowed 24 units even if the table then exceeds the text block: 30 columns on
    // a block of 600 make 720 here, and the scale further down brings them back to 600.
    table_width = std::clamp(table_width, 24.0 * columns, std::max(body_width_, 24.0 * columns));
    std::vector<std::optional<double>> widths(static_cast<size_t>(columns));
    if (const Json& given = json_member(spec, "widths", null_json()); given.is_array())
        for (int c = 0; c < columns && c < int(given.size()); ++c) {
            const Json& entry = given[size_t(c)];
            if (!entry.is_array() || entry.size() != 2) continue;
            const int type = int(json_number(entry[0]).value_or(0));
            const double amount = json_number(entry[1]).value_or(0);
            // The entry stays unset, like a malformed one, and later takes a share of the room
            // that is left.
            if (amount <= 0) continue;
            if (type == 1) widths[size_t(c)] = twips_to_units(amount);
            else if (type == 2) widths[size_t(c)] = table_width * amount / 100;
        }
    // A table whose columns are all alike (a table from a web page or a plain-text table comes
    // so) sizes its columns by their content within its width, as a word processor fits such a
    // table; widths set apart are the author's and stay.
    if (model::widths_alike(widths, 0.5))
        widths = content_widths(texts, records, columns, font, shape->padding, table_width);
    // Unset columns divide what the set ones leave. In a table 300 wide with one column of 200,
    // two unset ones get 50 each; if the set one takes 280 they get the floor of 24 each, and the
    // total grows to 328.
    double known = 0;
    int unknown = 0;
    for (const auto& w : widths) w ? known += *w : ++unknown;
    const double share = unknown > 0 ? std::max(24.0, (table_width - known) / unknown) : 0;
    double total = 0;
    for (auto& w : widths) {
        if (!w) w = share;
        total += *w;
    }
    // A column where no cell holds text (the empty icon column of a note box made from a web
    // page) gets no width: its share goes to the columns that hold text, so the table keeps its
    // width and no blank strip narrows the text beside it.
    std::vector<bool> used(size_t(columns), false);
    // A cell with text or a picture marks every column it spans as used, so the columns under a
    // spanning heading are kept.
    for (const auto& [at, cell] : texts) {
        const Json& paragraphs = json_member(*cell, "paragraphs", null_json());
        if (!paragraphs.is_array() || !(has_text(paragraphs) || has_pictures(paragraphs))) continue;
        const auto record = records.find(at);
        const int span = record == records.end() ? 1 : std::max(1, int(number(*record->second, "columnSpan", 1)));
        for (int c = at.second; c < std::min(columns, at.second + span); ++c) used[size_t(c)] = true;
    }
    double kept = 0;
    for (int c = 0; c < columns; ++c)
        if (used[size_t(c)]) kept += *widths[size_t(c)];
    // Widths of 100, 100 and 200 with the first column empty become 0, 133.3 and 266.7, still 400
    // in total. When no column is used at all, `kept` is 0 and the widths stay as they are, which
    // also avoids dividing by zero.
    if (kept > 0 && kept < total) {
        for (int c = 0; c < columns; ++c) widths[size_t(c)] = used[size_t(c)] ? *widths[size_t(c)] * total / kept : 0.0;
    }
    const double scale = total > body_width_ ? body_width_ / total : 1;
    // Edges are running sums, one more than there are columns, so a cell's right edge is the very
    // same number as its neighbour's left edge.
    shape->column_x.push_back(0);
    for (const auto& w : widths) shape->column_x.push_back(shape->column_x.back() + *w * scale);
    shape->width = shape->column_x.back();
    // Read as Qt alignment flags by their bits; the default 1 is left.
    const int alignment = int(number(spec, "alignment", 1));
    shape->offset = (alignment & Qt::AlignHCenter)  ? (body_width_ - shape->width) / 2
                    : (alignment & Qt::AlignRight) ? body_width_ - shape->width
                                                    : 0;

    // Cells: every top-left position of the grid, spans from the spec.
    std::vector<int> owner(size_t(rows) * size_t(columns), -1);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            // Already covered by a cell that started above or to the left, so no cell of its own
            // begins here.
            if (owner[size_t(r) * size_t(columns) + size_t(c)] >= 0) continue;
            TableCellShape cell;
            cell.row = r;
            cell.column = c;
            const auto record = records.find({r, c});
            const Json& spec_cell = record == records.end() ? null_json() : *record->second;
            // Spans are cut to the grid, which keeps the loops below and the lookup of the right
            // edge within their arrays.
            cell.row_span = std::clamp(int(number(spec_cell, "rowSpan", 1)), 1, rows - r);
            cell.column_span = std::clamp(int(number(spec_cell, "columnSpan", 1)), 1, columns - c);
            for (int rr = r; rr < r + cell.row_span; ++rr)
                for (int cc = c; cc < c + cell.column_span; ++cc)
                    owner[size_t(rr) * size_t(columns) + size_t(cc)] = int(shape->cells.size());
            cell.top = side_of(json_member(spec_cell, "top", null_json()));
            cell.bottom = side_of(json_member(spec_cell, "bottom", null_json()));
            cell.left = side_of(json_member(spec_cell, "left", null_json()));
            cell.right = side_of(json_member(spec_cell, "right", null_json()));
            cell.x = shape->column_x[size_t(c)];
            cell.width = shape->column_x[size_t(c + cell.column_span)] - cell.x;
            if (const auto text = texts.find({r, c}); text != texts.end()) {
                const Json& paragraphs = json_member(*text->second, "paragraphs", null_json());
                if (paragraphs.is_array() && !paragraphs.empty()) {
                    cell.source_id = json_text(paragraphs.front(), "id");
                    // Pictures come before the text, because their heights must be the first
                    // entries of `heights`.
                    _shape_cell_pictures(cell, paragraphs, cell.width - 2 * shape->padding);
                    if (has_text(paragraphs)) {
                        const double room = cell.width - 2 * shape->padding;
                        // Hyphenation and shaping get the same font and room, so a word judged too
                        // wide here is one the layout would really have to break. keep() takes
                        // over the layout, and the cell holds a plain pointer to it.
                        cell.layout = keep(shape_paragraphs(hyphenated_cell(paragraphs, cell_dictionary_.get(), QFontMetricsF(font), room),
                                                            font, room, cell_alignment(paragraphs), preserve));
                        for (int i = 0; i < cell.layout->lineCount(); ++i) cell.heights.push_back(cell.layout->lineAt(i).height());
                    }
                }
            }
            if (cell.source_id.isEmpty()) cell.source_id = element.source ? element.source->block_id : element.id;
            shape->cells.push_back(std::move(cell));
        }
    // The frame is put into the form of a cell side so that side_of applies the same rules to it:
    // without a border width there is no frame.
    Json frame = {{"border", json_member(spec, "border", null_json())}, {"style", 3}, {"color", "#606060"}};
    if (const Json& style = json_member(spec, "borderStyle", null_json()); !style.is_null()) frame["style"] = style;
    if (const Json& color = json_member(spec, "borderColor", null_json()); color.is_string()) frame["color"] = color;
    shape->frame = side_of(frame);
    // One visible side on any cell, or a frame, is enough to turn off the edition's own rules for
    // the whole table.
    shape->drawn_rules = shape->frame.width > 0 || std::any_of(shape->cells.begin(), shape->cells.end(), [](const TableCellShape& c) {
                             return c.top.width > 0 || c.bottom.width > 0 || c.left.width > 0 || c.right.width > 0;
                         });

    // Row heights: one line at least; a spanning cell's excess goes to its last row.
    const double one_line = QFontMetricsF(font).height();
    shape->row_heights.assign(size_t(rows), one_line + 2 * shape->padding);
    for (const TableCellShape& cell : shape->cells)
        if (cell.row_span == 1)
            shape->row_heights[size_t(cell.row)] =
                std::max(shape->row_heights[size_t(cell.row)], cell.content_height() + 2 * shape->padding);
    // Runs after the single-row cells have settled their rows, as it measures against them. With
    // two rows of 20, a cell across both with content of 50 and padding of 4 needs 58, so the last
    // row grows by 18 to 38.
    for (const TableCellShape& cell : shape->cells) {
        if (cell.row_span == 1) continue;
        const int last = cell.row + cell.row_span - 1;
        const double missing = cell.content_height() + 2 * shape->padding - shape->rows_height(cell.row, last);
        if (missing > 0) shape->row_heights[size_t(last)] += missing;
    }
    // Rows joined by a spanning cell stay together.
    for (int r = 0; r < rows;) {
        // `last` can grow while the loop runs, so chained spans end in one group: a cell over rows
        // 0 and 1 and another over rows 1 and 2 join rows 0 to 2.
        int last = r;
        for (int row = r; row <= last; ++row)
            for (const TableCellShape& cell : shape->cells)
                if (cell.row == row) last = std::max(last, cell.row + cell.row_span - 1);
        shape->groups.emplace_back(r, last);
        r = last + 1;
    }
    // The header rows end at a group's end.
    for (const auto& [first, last] : shape->groups)
        if (first < shape->header_rows && last >= shape->header_rows) shape->header_rows = last + 1 < rows ? last + 1 : 0;

    if (const Json& caption = json_member(table, "caption", null_json()); caption.is_object()) {
        // Any position other than "below", a missing one included, puts the caption above.
        shape->caption_above = json_text(caption, "position", QStringLiteral("above")) != QLatin1String("below");
        QFont caption_font = font;
        caption_font.setItalic(true);
        // The caption is shaped as a single paragraph across the finished table width, so this has
        // to follow the column work.
        shape->caption = keep(shape_paragraphs(Json::array({caption}), caption_font, shape->width, Qt::AlignLeft, preserve));
        for (int i = 0; i < shape->caption->lineCount(); ++i) shape->caption_heights.push_back(shape->caption->lineAt(i).height());
    }
    return *state.tables.emplace(index, std::move(shape)).first->second;
}

// What must stand together where a table starts: a caption above it, the header rows and the
// first rows after them.
double PrintLayout::table_opening_height(const TableShape& shape) const {
    double height = shape.caption_above ? shape.caption_height() : 0;
    height += shape.header_height();
    for (const auto& [first, last] : shape.groups)
        if (first >= shape.header_rows) {
            // Just the first group after the header counts; later groups find their own page in
            // _place_table.
            height += shape.rows_height(first, last);
            break;
        }
    // With a single group the caption below must fit on the same page from the start. With more
    // groups, the last one reserves the room for it.
    if (!shape.caption_above && shape.groups.size() <= 1) height += shape.caption_height();
    // An opening taller than the page is cut to the page height, so a table that begins at the top
    // of a page counts as fitting.
    return std::min(height, bottom_ - top_);
}

void PrintLayout::_place_table(const Section& section, size_t index, PassState& state) {
    const Element& element = section.elements[index];
    const TableShape& shape = _shape_table(section, index, state);
    const double gap = 0.5 * leading_;

    // A break asked for on a page that is still empty is dropped, or it would leave a blank page
    // behind.
    if ((state.page_break || element.break_before) && pages_.back().holds_content()) new_page(section, state);
    state.page_break = false;
    // An ornament is set only if it fits with one leading to spare; otherwise the blank leading
    // alone marks the scene break.
    if (state.scene_break) {
        const QString scene = setup_text("sceneBreak", QStringLiteral("Whitespace"));
        state.y += leading_;
        if (scene != QLatin1String("Whitespace") && state.y + ornament_height(scene) + leading_ < bottom_)
            state.y = _place_ornament(pages_.back(), scene, state.y, QStringLiteral("scene")) + leading_;
        state.scene_break = false;
    }
    if (state.y > top_ + TABLE_SLACK) state.y += gap;
    // At the top of a page there is nothing to gain from another one, so the table starts there
    // however tall its opening is.
    if (state.y + table_opening_height(shape) > bottom_ + TABLE_SLACK && state.y > top_ + TABLE_SLACK) new_page(section, state);

    // Worked out again at each call, because the left edge depends on the page's number and the
    // table may since have moved on to another page.
    const auto table_left = [&] { return left(pages_.back().logical_number) + shape.offset; };
    const auto place_caption = [&] {
        PrintPage& page = pages_.back();
        for (int i = 0; i < int(shape.caption_heights.size()); ++i) {
            page.rows.push_back({element.id, table_source(element), element.kind, shape.caption, i, table_left(), state.y,
                                 shape.caption_heights[size_t(i)], 0});
            state.y += shape.caption_heights[size_t(i)];
        }
    };
    if (shape.caption && shape.caption_above) {
        place_caption();
        state.y += 0.25 * leading_;
    }

    // One page's part of the table: the rectangles of the cells placed on it, for the rules.
    struct Placed {
        const TableCellShape* cell;
        QRectF rect;
    };
    std::vector<Placed> placed;
    // Taken after a caption above, so the rules and the frame enclose the rows alone.
    double part_top = state.y;
    // Tells whether rows beyond the repeated header stand on this page. It allows a move to the
    // next page, and lets the tall-row loop see when it must force a line.
    bool body_on_page = false;

    const auto place_lines = [&](const TableCellShape& cell, int from, int to, double y) {
        PrintPage& page = pages_.back();
        const int pictures = int(cell.pictures.size());
        for (int i = from; i < to; ++i) {
            const double x = table_left() + cell.x + shape.padding;
            if (i < pictures) {
                page.images.push_back({element.id, QRectF(cell.picture_places[size_t(i)].translated(x, y)), cell.pictures[size_t(i)]});
            } else {
                page.rows.push_back({element.id, cell.source_id, element.kind, cell.layout, i - pictures, x, y,
                                     cell.heights[size_t(i)], 0});
            }
            y += cell.heights[size_t(i)];
        }
    };
    const auto place_rows = [&](int first, int last) {
        // The top is held fixed so that each cell is placed from the same point; state.y moves on
        // once, after the last cell.
        const double top = state.y;
        for (const TableCellShape& cell : shape.cells) {
            if (cell.row < first || cell.row > last) continue;
            const double y = top + shape.rows_height(first, cell.row - 1);
            // A spanning cell covers the rows it shares with this call, cut at `last`.
            const double height = shape.rows_height(cell.row, std::min(last, cell.row + cell.row_span - 1));
            placed.push_back({&cell, QRectF(table_left() + cell.x, y, cell.width, height)});
            place_lines(cell, 0, int(cell.heights.size()), y + shape.padding);
        }
        state.y = top + shape.rows_height(first, last);
    };
    // Draws the rules for the part between part_top and state.y on the current page. It must
    // therefore run before new_page, which changes both the page and the position.
    const auto close_part = [&] {
        PrintPage& page = pages_.back();
        const double x0 = table_left(), x1 = x0 + shape.width;
        if (!shape.drawn_rules) {
            const auto rule = [&](double y, double width) { page.rules.push_back({QLineF(x0, y, x1, y), width, EDITION_RULE}); };
            rule(part_top, 1);
            // next_part sets the header again at the top of each later part, so this line falls
            // under it on every page.
            if (shape.header_rows > 0) rule(part_top + shape.header_height(), 0.5);
            rule(state.y, 1);
        } else {
            const auto draw = [&](const TableSide& side, QLineF line) {
                if (side.width > 0) page.rules.push_back({line, side.width, side.color, side.style});
            };
            for (const Placed& each : placed) {
                const QRectF& r = each.rect;
                draw(each.cell->top, QLineF(r.topLeft(), r.topRight()));
                draw(each.cell->bottom, QLineF(r.bottomLeft(), r.bottomRight()));
                draw(each.cell->left, QLineF(r.topLeft(), r.bottomLeft()));
                draw(each.cell->right, QLineF(r.topRight(), r.bottomRight()));
            }
            // The frame is closed around each page's part, so a table that runs on has a bottom
            // edge on one page and a new top edge on the next.
            if (shape.frame.width > 0) {
                const QRectF r(x0, part_top, shape.width, state.y - part_top);
                draw(shape.frame, QLineF(r.topLeft(), r.topRight()));
                draw(shape.frame, QLineF(r.bottomLeft(), r.bottomRight()));
                draw(shape.frame, QLineF(r.topLeft(), r.bottomLeft()));
                draw(shape.frame, QLineF(r.topRight(), r.bottomRight()));
            }
        }
        // Without this the next part would draw the rules of these cells again on its own page.
        placed.clear();
    };
    const auto next_part = [&] {
        close_part();
        new_page(section, state);
        // Read after new_page and before the header is placed, so the rules of the new part
        // include the header.
        part_top = state.y;
        body_on_page = false;
        if (shape.header_rows > 0) place_rows(0, shape.header_rows - 1);
    };

    if (shape.header_rows > 0) place_rows(0, shape.header_rows - 1);
    for (size_t g = 0; g < shape.groups.size(); ++g) {
        const auto [first, last] = shape.groups[g];
        // Header groups are already on the page, placed just before this loop or by next_part.
        if (first < shape.header_rows) continue;
        const bool final_group = g + 1 == shape.groups.size();
        // The last group holds back room for a caption below, so the caption does not end up alone
        // on the next page.
        const double keep = final_group && shape.caption && !shape.caption_above ? 0.25 * leading_ + shape.caption_height() : 0;
        const double height = shape.rows_height(first, last);
        if (state.y + height + keep <= bottom_ + TABLE_SLACK) {
            place_rows(first, last);
            body_on_page = true;
            continue;
        }
        // What a fresh page offers under the repeated header. A group that fits into it moves
        // whole; a single row that does not is split by lines further down.
        const double room = bottom_ - top_ - shape.header_height();
        if (height + keep <= room + TABLE_SLACK || first != last) {
            // Whole rows move to the next page; a group no page can hold is set where it falls.
            if (body_on_page || state.y > top_ + shape.header_height() + TABLE_SLACK) next_part();
            place_rows(first, last);
            body_on_page = true;
            continue;
        }
        // A single row taller than a page: its cells' lines run on from page to page.
        std::vector<int> done(shape.cells.size(), 0);
        bool finished = false;
        while (!finished) {
            // Padding is taken off for each part, since each is drawn as a box of its own. Lines
            // of 12 on a page of 600 with a header of 20 and a padding of 4 have 572 left, so a
            // row of 100 lines splits into 47, 47 and 6.
            const double available = bottom_ - state.y - 2 * shape.padding;
            double used = 0;
            finished = true;
            const double top = state.y;
            for (size_t c = 0; c < shape.cells.size(); ++c) {
                const TableCellShape& cell = shape.cells[c];
                if (cell.row != first) continue;
                int to = done[c];
                double height_used = 0;
                // Takes entries while they fit. On a page with nothing but the header, a cell's
                // first entry is placed even if it is too tall; otherwise the loop would open new
                // pages without end.
                while (to < int(cell.heights.size()) &&
                       (height_used + cell.heights[size_t(to)] <= available + TABLE_SLACK || (to == done[c] && !body_on_page && state.y <= top_ + shape.header_height() + TABLE_SLACK))) {
                    height_used += cell.heights[size_t(to)];
                    ++to;
                }
                place_lines(cell, done[c], to, top + shape.padding);
                done[c] = to;
                // The cell that got furthest sets the height of this part for the whole row.
                used = std::max(used, height_used);
                if (to < int(cell.heights.size())) finished = false;
            }
            // When nothing fitted and lines remain, no box is recorded and the row simply starts
            // on the next page.
            if (used > 0 || finished) {
                for (const TableCellShape& cell : shape.cells)
                    if (cell.row == first)
                        placed.push_back({&cell, QRectF(table_left() + cell.x, top, cell.width, used + 2 * shape.padding)});
                state.y = top + used + 2 * shape.padding;
                body_on_page = true;
            }
            if (!finished) next_part();
        }
    }
    close_part();
    // Placed after the rules are drawn, so a caption below stands outside the frame.
    if (shape.caption && !shape.caption_above) {
        state.y += 0.25 * leading_;
        place_caption();
    }
    // Added without a page check; whatever follows compares the position with the bottom itself.
    state.y += gap;
}

}  // namespace evrelle::publishing
