#pragma once

#include <QString>
#include <QTextTableCell>
#include <functional>
#include <optional>
#include <vector>

class QTextBlockFormat;
class QTextCharFormat;
class QTextTable;

namespace evrelle::editor {

class EditingCore;

// The table commands of the manuscript: inserting a table, selecting it, adding and removing
// rows and columns, merging and splitting cells, shading, table properties and moving between
// cells with Tab. Each change is one undo step through `edit`; nothing changes while the core is
// read-only. A table never grows past the limits validation enforces: a command that would is
// refused without a word.
class TableEdits {
public:
    // The size a new table may have.
    static constexpr int MAX_NEW_ROWS = 100;
    static constexpr int MAX_NEW_COLUMNS = 20;
    // Vertical cell alignment values kept in a cell's format.
    static constexpr int TOP = 4;
    static constexpr int MIDDLE = 3;
    static constexpr int BOTTOM = 5;
    // A column weight may be at most this.
    static constexpr double MAX_WEIGHT = 100000;

    explicit TableEdits(EditingCore& core) : core_(core) {}

    // The table that holds the caret, or none.
    QTextTable* current_table() const;
    // Whether the table commands apply: the caret is in a table of an editable manuscript.
    bool available() const;

    // The caret's table and its selected cells: every anchor cell inside a selected cell
    // rectangle, or the caret's own cell. (none, empty) outside tables.
    struct Selection {
        QTextTable* table = nullptr;
        std::vector<QTextTableCell> cells;
    };
    Selection selection() const;

    // Runs one change as one undo step: closes the typing group, opens an edit block on the
    // caret, runs the change, closes the block even when the change throws, then repaginates,
    // updates the caret and asks for the focus. False, and nothing run, when read-only.
    bool edit(const std::function<void()>& change);

    // A new table of `rows` × `columns` at the caret; refused in a table or outside 1..100 rows,
    // 1..20 columns. The caret goes into the first cell.
    bool insert(int rows, int columns);
    // The caret's whole table becomes the selection. Not an undo step.
    bool select_table();

    // One of "above", "below", "left", "right", "delete_row", "delete_column", "delete_table",
    // "merge", "split". False when it did nothing.
    bool command(const QString& name);
    // Whether the command would act now (the menu's enabling).
    bool can(const QString& name) const;

    // Tab movement between cells; false when the caret is in no table. Forwards from the last
    // cell appends a row (not in a read-only core, nor at the limits); backwards from the first
    // cell puts the caret just before the table.
    bool navigate(bool backwards = false);

    // Sets the selected cells' background to a colour text, or clears it without one.
    bool shade(const std::optional<QString>& color);

    // What the Table Properties dialog shows and what it applies.
    struct Properties {
        double width = 100;        // percent of the text area, 5..100
        int alignment = 1;         // 1 left, 4 centre, 2 right
        double padding = 0;        // points
        int vertical = 0;          // 0 keeps each cell's, else TOP, MIDDLE or BOTTOM
        QString borders;           // empty keeps them, else "all", "outer", "inner" or "none"
        double thickness = 0.75;   // points, used only with a border preset
        QString weights;           // one weight per column, separated by commas
    };
    // The dialog's values for the caret's table; none outside a table.
    std::optional<Properties> properties() const;
    // Applies the accepted dialog as one undo step: only what differs from `initial` of width
    // and weights; alignment and padding always. False when the weights are refused.
    bool apply_properties(const Properties& initial, const Properties& chosen);
    // One finite weight in (0, MAX_WEIGHT] per column, or none.
    static std::optional<std::vector<double>> parse_weights(const QString& text, int columns);

private:
    // The caret cell's rectangle, or the selected cell rectangle: first row, rows, first column,
    // columns.
    struct Rect {
        int row = 0, rows = 1, column = 0, columns = 1;
    };
    Rect working_rect(QTextTable& table) const;
    void append_row(QTextTable& table);
    // Removes the table alone: the paragraphs on either side stay as they were.
    void remove_table(QTextTable& table);
    void place_between_paragraphs(QTextTable& table, const QTextBlockFormat& paragraph_format,
                                  const QTextCharFormat& paragraph_chars, int offset);

    EditingCore& core_;
};

}  // namespace evrelle::editor
