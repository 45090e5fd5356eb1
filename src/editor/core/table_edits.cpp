/*
 * Carries out the table commands on the table that holds the caret: inserting, adding and deleting
 * rows and columns, merging, shading, setting properties and moving from cell to cell. Changes to
 * the document run inside one wrapper that closes the typing undo group, makes one undo step, and
 * then repaginates and updates the caret. Inserting a table records on it how the surrounding
 * paragraph was treated, and deleting the table reads that record to put the paragraphs back.
 * Commands work out their cells or rectangle before the change starts, because the change moves
 * rows, columns and the caret.
 */
#include "editor/core/table_edits.h"

#include "common/ids.h"
#include "editor/core/document_state.h"
#include "editor/core/editing_core.h"
#include "editor/core/selection_commands.h"
#include "editor/core/typing_commands.h"
#include "model/mapping/document.h"
#include "model/mapping/document_format.h"
#include "model/mapping/tables.h"
#include "model/record/table_records.h"

#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <algorithm>
#include <cmath>

namespace evrelle::editor {
namespace {

// Pixels per point at 96 pixels to the inch: 12 points are 16 pixels.
constexpr double POINT_PIXELS = 96.0 / 72.0;

// The row count is widened to 64 bits before multiplying, so the product cannot overflow an int.
bool fits(int rows, int columns) {
    return rows >= 1 && columns >= 1 && rows <= model::MAX_TABLE_ROWS && columns <= model::MAX_TABLE_COLUMNS &&
           qint64(rows) * columns <= model::MAX_TABLE_CELLS;
}

// The cell is a handle passed by value; setting the format through the copy still changes the
// table.
void set_vertical(QTextTableCell cell, int vertical) {
    QTextTableCellFormat format = cell.format().toTableCellFormat();
    format.setVerticalAlignment(QTextCharFormat::VerticalAlignment(vertical));
    cell.setFormat(format);
}

void top_align_row(QTextTable& table, int row) {
    for (int column = 0; column < table.columns(); ++column) {
        const QTextTableCell cell = table.cellAt(row, column);
        // A merged cell is returned for every grid place it covers. Only the place where it starts
        // passes, so a cell reaching into this row from above keeps its alignment.
        if (cell.row() == row && cell.column() == column) set_vertical(cell, TableEdits::TOP);
    }
}

// The borders, shading, padding and alignment of a cell, given to a new cell made beside it.
void copy_cell_look(const QTextTableCell& from, QTextTableCell to) {
    const QTextCharFormat source = from.format();
    QTextCharFormat format = to.format();
    const auto copy = [&](int property) {
        // A property the source lacks is cleared, so the new cell does not keep a border or
        // shading its neighbour never had.
        if (source.hasProperty(property)) format.setProperty(property, source.property(property));
        else format.clearProperty(property);
    };
    // Walks the toolkit's consecutive property numbers, from the cell paddings through the border
    // widths, styles and brushes.
    for (int property = QTextFormat::TableCellTopPadding; property <= QTextFormat::TableCellRightBorderBrush; ++property)
        copy(property);
    copy(QTextFormat::BackgroundBrush);
    copy(QTextFormat::TextVerticalAlignment);
    to.setFormat(format);
}

// A new row (or column) takes the look of the row (or column) it was made from, cell by cell.
void copy_row_look(QTextTable& table, int from, int row) {
    for (int column = 0; column < table.columns(); ++column) {
        const QTextTableCell cell = table.cellAt(row, column);
        if (cell.row() == row && cell.column() == column) copy_cell_look(table.cellAt(from, column), cell);
    }
}
void copy_column_look(QTextTable& table, int from, int column) {
    for (int row = 0; row < table.rows(); ++row) {
        const QTextTableCell cell = table.cellAt(row, column);
        if (cell.row() == row && cell.column() == column) copy_cell_look(table.cellAt(row, from), cell);
    }
}

// The column width values the record gives, one per column; equal shares when they do not match.
// (Widths fitted to the content are how the table shows, not the author's: a new column joins
// the record's, and the table is fitted again.)
std::vector<double> column_widths(const QTextTable& table) {
    const QList<QTextLength> constraints = model::given_widths(table.format());
    const int count = table.columns();
    // Four columns without matching widths get 25 each. Both guards keep a table with no columns
    // from dividing by zero or asking for a negative size.
    if (constraints.size() != count) return std::vector<double>(size_t(std::max(0, count)), 100.0 / std::max(1, count));
    std::vector<double> widths;
    for (const QTextLength& length : constraints) widths.push_back(length.rawValue());
    return widths;
}

}  // namespace

QTextTable* TableEdits::current_table() const {
    return core_.cursor().currentTable();
}

bool TableEdits::available() const {
    return !core_.read_only() && current_table();
}

TableEdits::Selection TableEdits::selection() const {
    QTextTable* table = current_table();
    if (!table) return {};
    const QTextCursor& cursor = core_.cursor();
    int row = -1, rows = -1, column = -1, columns = -1;
    cursor.selectedTableCells(&row, &rows, &column, &columns);
    // The counts stay below 1 when no block of cells is selected; the caret's own cell then stands
    // for the selection. Otherwise a cell belongs if the place where it starts lies in the
    // rectangle.
    if (rows < 1 || columns < 1) return {table, {table->cellAt(cursor)}};
    Selection found{table, {}};
    for (const QTextTableCell& cell : model::cells(*table))
        if (cell.row() >= row && cell.row() < row + rows && cell.column() >= column && cell.column() < column + columns)
            found.cells.push_back(cell);
    return found;
}

// The rows and columns a command acts on: the selected cells, or else the full span of the caret's
// cell. In a cell that starts at row 1 and spans two rows this is rows 1 and 2, so a row added
// below goes in at index 3.
TableEdits::Rect TableEdits::working_rect(QTextTable& table) const {
    Rect rect;
    core_.cursor().selectedTableCells(&rect.row, &rect.rows, &rect.column, &rect.columns);
    if (rect.rows >= 1 && rect.columns >= 1) return rect;
    const QTextTableCell cell = table.cellAt(core_.cursor());
    return {cell.row(), cell.rowSpan(), cell.column(), cell.columnSpan()};
}

bool TableEdits::edit(const std::function<void()>& change) {
    if (core_.read_only()) return false;
    core_.end_typing_undo_group();
    // The block is the document's: closing it on a copy holds even when the change moves the caret.
    QTextCursor block = core_.cursor();
    block.beginEditBlock();
    // An exception must not leave the edit block open, since the document would hold back its
    // layout until the block closed. The block is closed first and the exception passed on.
    try {
        change();
    } catch (...) {
        block.endEditBlock();
        throw;
    }
    block.endEditBlock();
    // Pages are computed only after the block has closed, when the layout knows the change. The
    // result is true whenever the change ran, even if it altered nothing.
    core_.repaginate();
    core_.cursor_updated();
    emit core_.focusRequested();
    return true;
}

// Refuses when the caret is already in a table, so this command does not nest tables.
bool TableEdits::insert(int rows, int columns) {
    if (core_.read_only() || current_table() || rows < 1 || rows > MAX_NEW_ROWS || columns < 1 ||
        columns > MAX_NEW_COLUMNS)
        return false;
    return edit([&] {
        QTextCursor& caret = core_.cursor();
        // Setting the position without keeping the anchor drops the selection; the selected text
        // stays in the document.
        caret.setPosition(caret.position());
        core_.typing().leave_scene_marker();
        Json widths = Json::array();
        for (int i = 0; i < columns; ++i) widths.push_back({2, 100.0 / columns});
        const QTextBlock paragraph = caret.block();
        // The formats and the caret's offset are read before the table is built, because building
        // it splits this paragraph.
        const QTextBlockFormat paragraph_format = paragraph.blockFormat();
        const QTextCharFormat paragraph_chars = paragraph.charFormat();
        const int offset = caret.positionInBlock();
        QTextCursor cursor = caret;
        QTextTable* table = model::construct(cursor, {{"rows", rows}, {"columns", columns}, {"widths", widths}});
        model::borders(*table, QStringLiteral("all"));
        const QTextCharFormat text = manuscript_char_format(core_.project().settings);
        for (QTextTableCell cell : model::cells(*table)) {
            set_vertical(cell, TOP);
            QTextCursor first = cell.firstCursorPosition();
            // Each cell's first paragraph gets an id of its own.
            first.setBlockFormat(model::block_format(
                {{"id", to_std(uid())}, {"type", "paragraph"}, {"paragraph", {{"firstLine", 0}, {"lineSpacing", 100}}}}));
            model::set_block_char_format(first, text, table->cellAt(first));
        }
        place_between_paragraphs(*table, paragraph_format, paragraph_chars, offset);
        // This comes last because placing the table between its paragraphs can move the caret out
        // to the paragraph after it.
        core_.set_cursor(table->cellAt(0, 0).firstCursorPosition());
    });
}

namespace {

// Whether a paragraph lies in the manuscript's own flow (not in a table), so a table may touch it.
bool flowing(const QTextBlock& block) { return block.isValid() && !QTextCursor(block).currentTable(); }

// Takes the cursor by value, so the caller's cursor stays where it is. Both formats replace the
// old ones and are not merged into them.
void set_formats(QTextCursor at, const QTextBlockFormat& format, const QTextCharFormat& characters) {
    at.setBlockFormat(format);
    at.setBlockCharFormat(characters);
}

}  // namespace

// The toolkit splits the caret's paragraph around a new table and leaves the part after it
// unformatted. A table at a paragraph's start goes before the paragraph, which keeps its text,
// look and identity; at its end it goes after it; in the middle the rest continues after the
// table as Return would continue it. An empty paragraph is kept beside the table only where the
// toolkit needs one (the manuscript's start and end, next to another table); Delete Table takes
// those and the split away again.
void TableEdits::place_between_paragraphs(QTextTable& table, const QTextBlockFormat& paragraph_format,
                                          const QTextCharFormat& paragraph_chars, int offset) {
    QTextDocument& doc = *core_.document();
    // The positions just outside the table's first and last ones lie in the paragraphs around it,
    // so these are the two parts of the split paragraph.
    QTextBlock before = doc.findBlock(table.firstPosition() - 1);
    QTextBlock after = doc.findBlock(table.lastPosition() + 1);
    QString placement;
    if (offset == 0) {
        // With the caret at the start, the whole text has ended up after the table, so that part
        // takes back the paragraph's own formats.
        set_formats(QTextCursor(after), paragraph_format, paragraph_chars);
        const QTextBlock previous = before.previous();
        if (flowing(previous)) {
            // The paragraph before ends at the table: the empty one the toolkit made between goes.
            const QTextBlockFormat format = previous.blockFormat();
            const QTextCharFormat characters = previous.charFormat();
            QTextCursor join(previous);
            join.movePosition(QTextCursor::EndOfBlock);
            // Deleting the separator at the end of the previous paragraph pulls the empty one into
            // it. The formats were saved first and are set again, because the joined paragraph
            // could otherwise take those of the empty one.
            join.deleteChar();
            set_formats(join, format, characters);
        } else {
            // At the manuscript's start or right after another table the empty paragraph has to
            // stay. It gets a fresh format, since the original one now belongs to the paragraph
            // after the table.
            set_formats(QTextCursor(before), fresh_block_format(QStringLiteral("paragraph")),
                        manuscript_char_format(core_.project().settings));
            placement = QStringLiteral("before");
        }
    } else if (after.text().isEmpty()) {
        const QTextBlock next = after.next();
        // The caret was at the paragraph's end, so the part after the table is empty. If ordinary
        // text follows, the empty part is deleted into it and that text keeps its own formats.
        if (flowing(next)) {
            const QTextBlockFormat format = next.blockFormat();
            const QTextCharFormat characters = next.charFormat();
            QTextCursor join(after);
            join.deleteChar();
            set_formats(join, format, characters);
        } else {
            // The caret is put into the paragraph after the table before continue_after runs, and
            // the character format is set after it so that the original paragraph's has the last
            // word.
            core_.set_cursor(QTextCursor(after));
            core_.typing().continue_after(before);
            QTextCursor(after).setBlockCharFormat(paragraph_chars);
            placement = QStringLiteral("after");
        }
    } else {
        core_.set_cursor(QTextCursor(after));
        core_.typing().continue_after(before);
        QTextCursor(after).setBlockCharFormat(paragraph_chars);
        placement = QStringLiteral("split");
    }
    // No placement means the table stands between two paragraphs that were already separate, so
    // deleting it has nothing extra to take away.
    if (placement.isEmpty()) return;
    QTextTableFormat format = table.format();
    format.setProperty(model::slot::TABLE_PLACEMENT, placement);
    table.setFormat(format);
}

bool TableEdits::select_table() {
    if (!core_.selection().select_current_table()) return false;
    emit core_.focusRequested();
    return true;
}

bool TableEdits::can(const QString& name) const {
    if (!available()) return false;
    QTextTable& table = *current_table();
    // Adding is allowed only while the enlarged table still fits the row, column and cell limits.
    if (name == QLatin1String("above") || name == QLatin1String("below")) return fits(table.rows() + 1, table.columns());
    if (name == QLatin1String("left") || name == QLatin1String("right")) return fits(table.rows(), table.columns() + 1);
    if (name == QLatin1String("merge")) return selection().cells.size() > 1;
    if (name == QLatin1String("split")) {
        const std::vector<QTextTableCell> cells = selection().cells;
        return std::any_of(cells.begin(), cells.end(),
                           [](const QTextTableCell& cell) { return cell.rowSpan() > 1 || cell.columnSpan() > 1; });
    }
    return name == QLatin1String("delete_row") || name == QLatin1String("delete_column") ||
           name == QLatin1String("delete_table");
}

bool TableEdits::command(const QString& name) {
    if (!can(name)) return false;
    QTextTable* table = current_table();
    // The rectangle is fixed before the edit starts, as inserting or removing cells would change
    // what the selection reports.
    const Rect rect = working_rect(*table);
    return edit([&] {
        if (name == QLatin1String("above")) {
            table->insertRows(rect.row, 1);
            // Inserting at this index pushed the original row down by one, so its look is read
            // from the next index.
            copy_row_look(*table, rect.row + 1, rect.row);
            top_align_row(*table, rect.row);
        } else if (name == QLatin1String("below")) {
            const int index = rect.row + rect.rows;
            // A rectangle that reaches the last row has no row below it to insert before, so the
            // new row is appended.
            if (index >= table->rows())
                append_row(*table);
            else {
                table->insertRows(index, 1);
                copy_row_look(*table, index - 1, index);
                top_align_row(*table, index);
            }
        } else if (name == QLatin1String("left") || name == QLatin1String("right")) {
            const int index = name == QLatin1String("left") ? rect.column : rect.column + rect.columns;
            // The widths are read while their count still matches the columns; after the insertion
            // they would fall back to equal shares. With 20, 30, 50 and the caret in the second
            // column, adding to the right gives 20, 30, 30, 50.
            std::vector<double> widths = column_widths(*table);
            const double copied = widths.empty() ? 1 : widths[size_t(std::min(rect.column, int(widths.size()) - 1))];
            widths.insert(widths.begin() + std::min<ptrdiff_t>(index, ptrdiff_t(widths.size())), copied);
            table->insertColumns(index, 1);
            copy_column_look(*table, name == QLatin1String("left") ? index + 1 : index - 1, index);
            model::set_widths(*table, widths);
        } else if (name == QLatin1String("delete_row")) {
            table->removeRows(rect.row, rect.rows);
        } else if (name == QLatin1String("delete_column")) {
            const QList<QTextLength> constraints = model::given_widths(table->format());
            const int count = table->columns();
            // Removing every column removes the table itself, and the table must not be touched
            // after that. Otherwise the remaining columns keep their given widths: 20, 30, 50
            // without the second column leaves 20, 50.
            const bool remain = rect.columns < count;
            table->removeColumns(rect.column, rect.columns);
            if (remain && constraints.size() == count) {
                std::vector<double> widths;
                for (int i = 0; i < count; ++i)
                    if (i < rect.column || i >= rect.column + rect.columns) widths.push_back(constraints[i].rawValue());
                model::set_widths(*table, widths);
            }
        } else if (name == QLatin1String("delete_table")) {
            remove_table(*table);
        } else if (name == QLatin1String("merge")) {
            table->mergeCells(core_.cursor());
        } else if (name == QLatin1String("split")) {
            const QTextTableCell cell = table->cellAt(core_.cursor());
            table->splitCell(cell.row(), cell.column(), 1, 1);
        }
    });
}

void TableEdits::remove_table(QTextTable& table) {
    QTextDocument& doc = *core_.document();
    // The table's opening mark ends the paragraph before it, so removing the table alone would
    // join that paragraph with the one after it. Both are put back as they were, unless the
    // table was inserted into one paragraph or beside an empty one made for it, which goes.
    const QTextBlock before = doc.findBlock(table.firstPosition() - 1);
    const QTextBlock after = doc.findBlock(table.lastPosition() + 1);
    const QTextBlockFormat before_format = before.blockFormat(), after_format = after.blockFormat();
    const QTextCharFormat before_chars = before.charFormat(), after_chars = after.charFormat();
    // The placement, the formats and the emptiness of both neighbours have to be read now; the
    // removal destroys the table and joins the two paragraphs.
    const QString placement = table.format().stringProperty(model::slot::TABLE_PLACEMENT);
    const bool before_empty = before.text().isEmpty(), after_empty = after.text().isEmpty();
    QTextCursor cursor(&doc);
    // The range takes in the table's opening and closing marks, so the whole frame goes and not
    // just the text of its cells.
    cursor.setPosition(table.firstPosition() - 1);
    cursor.setPosition(table.lastPosition() + 1, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    // The two parts came from one paragraph, or the one after was only a filler that is still
    // empty, so the joined paragraph takes the format from before the table. A filler the author
    // has since typed into is kept as a paragraph by the last branch.
    if (placement == QLatin1String("split") || (placement == QLatin1String("after") && after_empty)) {
        set_formats(cursor, before_format, before_chars);
    } else if (placement == QLatin1String("before") && before_empty) {
        set_formats(cursor, after_format, after_chars);
    } else {
        // The toolkit keeps whichever format it likes on the joined paragraph; each half gets its own.
        cursor.insertBlock(after_format, after_chars);
        set_formats(QTextCursor(cursor.block().previous()), before_format, before_chars);
    }
    core_.set_cursor(cursor);
}

void TableEdits::append_row(QTextTable& table) {
    table.appendRows(1);
    // After appending, the former last row is second from the end and gives the new row its look.
    copy_row_look(table, table.rows() - 2, table.rows() - 1);
    top_align_row(table, table.rows() - 1);
}

// Moves the caret to the next or previous cell in the order model::cells lists them. It returns
// false only when the caret is outside a table; inside one it returns true even if the caret could
// not move.
bool TableEdits::navigate(bool backwards) {
    QTextTable* table = current_table();
    if (!table) return false;
    core_.end_typing_undo_group();
    const QTextTableCell cell = table->cellAt(core_.cursor());
    const std::vector<QTextTableCell> order = model::cells(*table);
    const auto at = std::find(order.begin(), order.end(), cell);
    if (backwards) {
        QTextCursor target(core_.document());
        // From the first cell the caret leaves the table for the end of the paragraph before it. A
        // cell not found in the list is treated the same way, which keeps std::prev within bounds.
        if (at == order.begin() || at == order.end())
            target.setPosition(table->firstPosition() - 1);
        else
            target = std::prev(at)->firstCursorPosition();
        core_.set_cursor(target);
        core_.cursor_updated();
        return true;
    }
    // The last cell is recognised by ending where the table ends. Moving on from it adds a row and
    // puts the caret in its first cell; the edit wrapper updates the caret there.
    if (cell.lastPosition() == table->lastPosition()) {
        // The new row is one undo step; a read-only pane or a table at its limits gets none.
        if (!core_.read_only() && fits(table->rows() + 1, table->columns()))
            edit([&] {
                append_row(*table);
                core_.set_cursor(table->cellAt(table->rows() - 1, 0).firstCursorPosition());
            });
        return true;
    }
    if (at != order.end() && std::next(at) != order.end()) {
        core_.set_cursor(std::next(at)->firstCursorPosition());
        core_.cursor_updated();
    }
    return true;
}

bool TableEdits::shade(const std::optional<QString>& color) {
    if (!available()) return false;
    // One cell without a selection, else all selected cells. No colour removes the background
    // property and does not paint the cell white.
    const std::vector<QTextTableCell> cells = selection().cells;
    return edit([&] {
        for (QTextTableCell cell : cells) {
            QTextTableCellFormat format = cell.format().toTableCellFormat();
            if (color)
                format.setBackground(QColor(*color));
            else
                format.clearBackground();
            cell.setFormat(format);
        }
    });
}

std::optional<TableEdits::Properties> TableEdits::properties() const {
    QTextTable* table = current_table();
    if (!table) return std::nullopt;
    const QTextTableFormat format = table->format();
    Properties shown;
    const QTextLength width = format.width();
    const double text_width = core_.document()->pageSize().width();
    // Widths are shown as a percentage of the text area: a fixed width of 300 in an area of 600
    // shows as 50. A table with neither kind of width keeps the default of Properties.
    if (width.type() == QTextLength::PercentageLength)
        shown.width = std::min(100.0, width.rawValue());
    else if (width.type() == QTextLength::FixedLength && text_width > 0)
        shown.width = std::min(100.0, width.rawValue() * 100 / text_width);
    const Qt::Alignment horizontal = format.alignment() & Qt::AlignHorizontal_Mask;
    // An alignment other than centre or right is shown as left.
    shown.alignment = horizontal == Qt::AlignHCenter || horizontal == Qt::AlignRight ? int(horizontal) : int(Qt::AlignLeft);
    // The format holds pixels and the properties show points: 8 pixels become 6.
    shown.padding = format.cellPadding() / POINT_PIXELS;
    const QList<QTextLength> constraints = format.columnWidthConstraints();
    QStringList weights;
    // Three decimals make equal thirds read "33.333, 33.333, 33.333". apply_properties compares
    // this text to see whether the widths were edited, so unchanged text leaves the exact widths
    // alone.
    for (int i = 0; i < table->columns(); ++i)
        weights << (constraints.size() == table->columns() ? QString::number(constraints[i].rawValue(), 'f', 3)
                                                           : QStringLiteral("1"));
    shown.weights = weights.join(QStringLiteral(", "));
    return shown;
}

// Reads "2, 1, 1" as three weights for three columns. A trailing comma yields an empty piece,
// which is not a number, so the whole text is rejected, as it is when the count differs from the
// columns.
std::optional<std::vector<double>> TableEdits::parse_weights(const QString& text, int columns) {
    std::vector<double> weights;
    for (const QString& piece : text.split(QLatin1Char(','))) {
        bool ok = false;
        const double value = piece.trimmed().toDouble(&ok);
        // The number parser also accepts "inf" and "nan", so finiteness is tested separately.
        if (!ok || !std::isfinite(value) || value <= 0 || value > MAX_WEIGHT) return std::nullopt;
        weights.push_back(value);
    }
    if (int(weights.size()) != columns) return std::nullopt;
    return weights;
}

bool TableEdits::apply_properties(const Properties& initial, const Properties& chosen) {
    QTextTable* table = current_table();
    if (!table || core_.read_only()) return false;
    std::optional<std::vector<double>> weights;
    if (chosen.weights != initial.weights) {
        // The text is parsed before the edit opens, so a wrong entry returns false with the
        // document untouched and no undo step made.
        weights = parse_weights(chosen.weights, table->columns());
        if (!weights) return false;
    }
    const std::vector<QTextTableCell> cells = selection().cells;
    return edit([&] {
        QTextTableFormat format = table->format();
        // An unchanged width is not written, so a fixed width does not turn into a percentage just
        // because another property was applied.
        if (chosen.width != initial.width)
            format.setWidth(QTextLength(QTextLength::PercentageLength, std::clamp(chosen.width, 5.0, 100.0)));
        format.setAlignment(Qt::Alignment::fromInt(chosen.alignment));
        // Padding is held between 0 and 36 points, at most 48 pixels.
        format.setCellPadding(std::clamp(chosen.padding, 0.0, 36.0) * POINT_PIXELS);
        table->setFormat(format);
        // The weights go in after setFormat, because the format copied above still carries the old
        // column widths and would put them back.
        if (weights) model::set_widths(*table, *weights);
        if (!chosen.borders.isEmpty())
            model::borders(*table, chosen.borders, std::clamp(chosen.thickness, 0.25, 6.0) * POINT_PIXELS);
        // Zero leaves the vertical alignment of the cells alone; any other value goes to the cells
        // selected when the command began.
        if (chosen.vertical != 0)
            for (const QTextTableCell& cell : cells) set_vertical(cell, chosen.vertical);
    });
}

}  // namespace evrelle::editor
