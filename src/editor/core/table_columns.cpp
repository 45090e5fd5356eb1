/*
 * Turns a pointer drag on a table's column divider or right edge into new column widths or a new
 * table width. A body point is matched to the nearest column boundary, worked out from the frame
 * rectangle and the column weights, and the match keeps the widths of that moment. The drag stores
 * this match, and every move computes from it and not from the previous move, so rounding does not
 * build up. All moves go through one writer that joins them into one undo step.
 */
#include "editor/core/table_columns.h"

#include "editor/core/editing_core.h"
#include "layout/book_layout.h"
#include "model/mapping/tables.h"

#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace evrelle::editor {

namespace {

// 24 body pixels is the narrowest a dragged column gets.
constexpr double MIN_COLUMN_PIXELS = 24;

// Without exactly one constraint per column, the columns count as equal. The floor of 0.0001 keeps
// a zero width from putting two boundaries on the same spot.
std::vector<double> column_weights(const QTextTable& table) {
    const QList<QTextLength> constraints = table.format().columnWidthConstraints();
    if (constraints.size() != table.columns()) return std::vector<double>(size_t(table.columns()), 1.0);
    std::vector<double> weights;
    for (const QTextLength& constraint : constraints) weights.push_back(std::max(0.0001, constraint.rawValue()));
    return weights;
}

double weight_total(const std::vector<double>& weights) {
    const double total = std::accumulate(weights.begin(), weights.end(), 0.0);
    return total == 0 ? 1 : total;
}

}  // namespace

QRectF table_frame_rect(const layout::Geometry& geometry, QTextTable& table, double text_width) {
    QRectF rect = geometry.frameBoundingRect(&table);
    const Qt::Alignment alignment = table.format().alignment() & Qt::AlignHorizontal_Mask;
    const double left = alignment == Qt::AlignRight     ? text_width - rect.width()
                        : alignment == Qt::AlignHCenter ? (text_width - rect.width()) / 2
                                                        : 0.0;
    // The cell's inset is the same across and down but for a fraction of a border.
    const double inset = rect.left() - left;
    // In a text area of 600, a centred table 300 wide has its left at 150; a reported left of 158
    // gives an inset of 8, so the frame moves 8 left and 8 up.
    if (inset > 0) rect.translate(-inset, -inset);
    return rect;
}

// Zoom 2 gives 5 body pixels; zoom 5 would give 2 and is raised to 4.
double TableColumns::grab_tolerance(double zoom) { return std::max(4.0, 10.0 / std::max(0.01, zoom)); }

std::optional<TableResizeTarget> TableColumns::target(const QPointF& body, int position, double zoom) const {
    if (core_.read_only()) return std::nullopt;
    QTextDocument& document = *core_.document();
    QTextCursor at(&document);
    at.setPosition(std::clamp(position, 0, std::max(0, document.characterCount() - 1)));
    QTextTable* table = at.currentTable();
    if (!table) table = core_.cursor().currentTable();
    if (!table) return std::nullopt;

    const QRectF rect = table_frame_rect(core_.page_layout().geometry(), *table, document.pageSize().width());
    if (rect.width() <= 0) return std::nullopt;
    const double tolerance = grab_tolerance(zoom);
    if (body.y() < rect.top() - tolerance || body.y() > rect.bottom() + tolerance) return std::nullopt;

    // The boundary right of each column; the table's left edge is never one.
    const std::vector<double> weights = column_weights(*table);
    const double total = weight_total(weights);
    double sum = 0, nearest = std::numeric_limits<double>::infinity();
    int found = -1;
    for (size_t i = 0; i < weights.size(); ++i) {
        sum += weights[i];
        // Weights 1, 1, 2 in a frame 400 wide put the boundaries 100, 200 and 400 from its left.
        const double distance = std::abs(body.x() - (rect.left() + rect.width() * sum / total));
        if (distance < nearest) {  // the lower index wins a tie
            nearest = distance;
            found = int(i);
        }
    }
    if (found < 0 || nearest > tolerance) return std::nullopt;
    const bool edge = found == int(weights.size()) - 1;
    return TableResizeTarget{table, edge ? TableResizeTarget::Kind::table : TableResizeTarget::Kind::column, found,
                             body.x(), rect.width(), weights};
}

void TableColumns::begin(const TableResizeTarget& target) {
    core_.end_typing_undo_group();
    if (core_.read_only() || !target.table) return;
    resize_ = target;
    // With no depth recorded, the first change of this drag opens a new undo step and does not
    // join an older one.
    undo_steps_.reset();
}

void TableColumns::update(double body_x) {
    if (!resize_ || !resize_->table) return;
    const TableResizeTarget& drag = *resize_;
    const double delta = body_x - drag.start_x;
    const double frame_width = std::max(1.0, drag.frame_width);

    if (drag.kind == TableResizeTarget::Kind::table) {
        const double text_width = std::max(1.0, core_.document()->pageSize().width());
        // A table 300 wide in a text area of 600, dragged 60 to the right, becomes 60 percent
        // wide.
        const double percent = std::clamp((drag.frame_width + delta) * 100 / text_width, 10.0, 100.0);
        write([percent](QTextTable& table) {
            QTextTableFormat format = table.format();
            format.setWidth(QTextLength(QTextLength::PercentageLength, percent));
            table.setFormat(format);
        });
        return;
    }

    // Only the two columns beside the divider change, from their widths at the press.
    std::vector<double> weights = drag.weights;
    const size_t d = size_t(drag.divider);
    if (d + 1 >= weights.size()) return;
    const double total = weight_total(weights);
    const double pair = weights[d] + weights[d + 1];
    const double minimum = std::max(0.5, total * MIN_COLUMN_PIXELS / frame_width);
    // Weights 25, 25, 50 in a frame of 400 have a minimum of 6. Dragging the first divider 40
    // right moves 10 units and gives 35 and 15; dragging it 100 right stops at 44 and 6.
    double left = std::max(minimum, std::min(weights[d] + delta * total / frame_width, pair - minimum));
    double right = pair - left;
    // Reached when the pair cannot hold two minimums: a pair of 10 with minimum 6 ends as 4 and 6.
    // A pair no larger than one minimum leaves nothing for the left column, and the move is
    // dropped below.
    if (right < minimum) {
        right = minimum;
        left = pair - right;
    }
    if (left <= 0 || right <= 0) return;
    weights[d] = left;
    weights[d + 1] = right;
    write([&weights](QTextTable& table) { model::set_widths(table, weights); });
}

void TableColumns::write(const std::function<void(QTextTable&)>& change) {
    QTextDocument& document = *core_.document();
    // Each change is laid out at once (an open edit block would hold the table's reflow back until
    // the release); the changes after the first join it, unless another edit came between.
    const int before = document.availableUndoSteps();
    const bool join = undo_steps_ && *undo_steps_ == before;
    QTextCursor cursor(&document);
    if (join)
        cursor.joinPreviousEditBlock();
    else
        cursor.beginEditBlock();
    change(*resize_->table);
    cursor.endEditBlock();
    const int after = document.availableUndoSteps();
    // A first change that adds no undo step records nothing, so the next move does not join a step
    // made before the drag.
    if (join || after > before) undo_steps_ = after;
}

void TableColumns::finish() {
    if (!resize_) return;
    forget();
    core_.repaginate();
    core_.cursor_updated();
}

void TableColumns::forget() {
    resize_.reset();
    undo_steps_.reset();
}

}  // namespace evrelle::editor
