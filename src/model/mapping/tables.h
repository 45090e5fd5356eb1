#pragma once

// Tables in the live document: the toolkit's tables described as table records and built from
// them, border presets and column widths. The table commands of the editor build and restyle
// tables with these; populate and capture map them to and from paragraph records.

#include "common/json.h"

#include <QList>
#include <QString>
#include <QTextFormat>
#include <QTextFrameFormat>
#include <QTextLength>
#include <QTextTableCell>
#include <optional>
#include <vector>

class QTextCursor;
class QTextDocument;
class QTextTable;

namespace evrelle::model {

// The tables among the direct children of the document's root frame, in document order.
std::vector<QTextTable*> tables(const QTextDocument& doc);

// Each cell once, in row-major order of its top-left position (a merged cell only there).
std::vector<QTextTableCell> cells(const QTextTable& table);

// [type, amount] of a length: 0 variable, 1 fixed (amount in twips), 2 percentage.
Json length_data(const QTextLength& length);
// The length of [type, amount]; a variable length for anything else.
QTextLength length(const Json& value);

// The column widths a table's record gives: its constraints, or, while its columns show widths
// fitted to their content, the widths the record gave before.
QList<QTextLength> given_widths(const QTextTableFormat& format);

// The table record (`tableSpec`) of a table: every key, distances in twips. A table whose
// columns show widths fitted to their content describes the widths its record gave.
Json describe(const QTextTable& table);

// Where the record gives every column the same width (as pandoc's and plain-text tables come, and
// as Insert Table makes them), gives the columns widths that follow their content within the
// table's width, by the rule the print edition uses too; the record's widths stay what `describe`
// gives until the author sets widths. A table already fitted is fitted again to its content as it
// is now. (Columns with no widths at all the toolkit sizes by their content itself.) Whether the
// widths changed; an unchanged table is left alone. The change is the table's format change,
// an undo step of its own unless the caller joins it to one or turns undo off.
bool fit_columns_to_content(QTextTable& table);
// The format `fit_columns_to_content` gives the table; none when it leaves the table alone.
std::optional<QTextTableFormat> fitted_format(const QTextTable& table);

// Inserts a table built from a table record at the cursor and returns it; the cursor ends in the
// first cell. Missing keys take their defaults (full width, 4 px padding, no outer border, solid
// "#606060" borders, collapsed). Throws Error for a record that validation refuses.
QTextTable* construct(QTextCursor& cursor, const Json& spec);

// Applies a border preset: "all", "outer" (sides on the table's edge), "inner" or anything else
// for none; every side gets `thickness` pixels where visible, else 0, in `style` and "#606060".
// The table's own border becomes 0.
void borders(QTextTable& table, const QString& mode, double thickness = 1,
             QTextFrameFormat::BorderStyle style = QTextFrameFormat::BorderStyle_Solid);

// Sets the column width constraints to the given widths scaled to percentages that sum to 100
// (a total of 0 counts as 1), as an undoable change of the table's format.
void set_widths(QTextTable& table, const std::vector<double>& widths);

}  // namespace evrelle::model
