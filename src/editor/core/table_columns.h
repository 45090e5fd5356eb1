#pragma once

#include "layout/geometry.h"

#include <QPointF>
#include <QRectF>
#include <QPointer>
#include <QTextTable>
#include <functional>
#include <optional>
#include <vector>

namespace evrelle::editor {

class EditingCore;

// What a press on a table's column divider or right edge takes hold of.
struct TableResizeTarget {
    enum class Kind { column, table };

    QPointer<QTextTable> table;
    Kind kind = Kind::column;     // a divider between two columns, or the table's right edge
    int divider = 0;              // the column whose right edge was grabbed
    double start_x = 0;           // body x of the pointer when the target was found
    double frame_width = 0;       // the table's width in body pixels then
    std::vector<double> weights;  // one per column then
};

// The rectangle of a table of the document's root frame in body coordinates. The toolkit reports
// a table's frame moved right and down by its first cell's border and padding; the frame itself
// stands where the table's alignment puts it in the text area, so dividers computed from it meet
// the lines the author sees.
QRectF table_frame_rect(const layout::Geometry& geometry, QTextTable& table, double text_width);

// Resizing a table's columns, or the table's width, by dragging a column divider or the table's
// right edge. Each move writes the widths at once, so the table reflows under the pointer, and
// the moves of one drag join into a single undo step.
class TableColumns {
public:
    explicit TableColumns(EditingCore& core) : core_(core) {}

    // The grab distance in body pixels: ten screen pixels, but never under four body pixels.
    static double grab_tolerance(double zoom);

    // The divider or right edge within reach of a body point, on the table at document position
    // `position`, else on the caret's table; none when read-only or nothing is within reach.
    std::optional<TableResizeTarget> target(const QPointF& body, int position, double zoom) const;

    void begin(const TableResizeTarget& target);
    // Follows the pointer to body x, always measured from where the drag began.
    void update(double body_x);
    // Ends the drag, repaginates and updates the caret; nothing without a drag.
    void finish();
    // Drops the drag without touching the document (the manuscript it was on is being replaced).
    void forget();

    bool resizing() const { return resize_.has_value(); }
    const std::optional<TableResizeTarget>& resize() const { return resize_; }

private:
    void write(const std::function<void(QTextTable&)>& change);

    EditingCore& core_;
    std::optional<TableResizeTarget> resize_;
    std::optional<int> undo_steps_;  // the undo depth after this drag's last change
};

}  // namespace evrelle::editor
