#pragma once
// A table of the book shaped for print: column geometry, each cell's text shaped once, the rules
// the manuscript draws and the rows' heights; and the state of one pagination pass, which holds
// the shaped tables. Private to the print layout's files.
#include "publishing/print/print_layout.h"

#include <QColor>
#include <QTextLayout>
#include <map>
#include <memory>
#include <vector>

namespace evrelle::publishing {

// One side of a cell: no rule when width is 0.
struct TableSide {
    double width = 0;
    QColor color;
    Qt::PenStyle style = Qt::SolidLine;
};

struct TableCellShape {
    int row = 0, column = 0, row_span = 1, column_span = 1;
    QString source_id;               // the cell's first paragraph's block
    QTextLayout* layout = nullptr;   // owned by the layout; null for a cell without text
    // The cell's pictures stacked above its text, each its own line: the first entries of
    // `heights` are theirs, then the text's line heights.
    std::vector<const QImage*> pictures;
    std::vector<QRectF> picture_places;  // from the cell's inner left edge and the picture's line top
    std::vector<double> heights;
    TableSide top, bottom, left, right;
    double x = 0, width = 0;         // from the table's left edge
    double content_height() const;
};

struct PrintLayout::TableShape {
    const Element* element = nullptr;
    int rows = 0, columns = 0, header_rows = 0;
    double width = 0;                // the table's width
    double offset = 0;               // from the text block's left edge
    double padding = 0;
    std::vector<double> column_x;    // left edge of each column, columns + 1 entries
    std::vector<TableCellShape> cells;               // row-major order of their top-left positions
    std::vector<double> row_heights;
    std::vector<std::pair<int, int>> groups;         // [first, last] rows kept together by row spans
    TableSide frame;                 // the table's own outer border
    bool drawn_rules = false;        // false: the edition's own rules (above, under the header, below)
    QTextLayout* caption = nullptr;
    std::vector<double> caption_heights;
    bool caption_above = true;

    double caption_height() const;
    double rows_height(int first, int last) const;  // inclusive
    double header_height() const { return header_rows > 0 ? rows_height(0, header_rows - 1) : 0; }
};

struct PrintLayout::Prepared {
    const Element* element = nullptr;
    QTextLayout* layout = nullptr;
    double indent = 0;
    std::vector<double> heights;
    DropCap cap;
    bool heading = false;
    bool keep_with_next = false;
    bool keep_together = false;
};

struct PrintLayout::PassState {
    double y = 0;
    bool page_break = false;
    bool scene_break = false;
    bool placed_text = false;
    std::map<size_t, Prepared> prepared;
    std::map<size_t, std::unique_ptr<TableShape>> tables;
};

}  // namespace evrelle::publishing
