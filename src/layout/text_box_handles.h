#pragma once

// The handles of a selected text box and what dragging them does: plain geometry, without a
// widget. Handle squares are in viewport pixels at any zoom; box geometry is in page pixels.

#include <QPointF>
#include <QRectF>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace evrelle::layout {

// A handle's square is this wide and high; its hit zone grows it by BOX_HANDLE_REACH each side.
inline constexpr double BOX_HANDLE_SIZE = 10;
inline constexpr double BOX_HANDLE_REACH = 3;
// The rotation handle sits this far above the middle of the top edge.
inline constexpr double BOX_ROTATE_HANDLE_DISTANCE = 25;

// Named squares in hit-test order: nw, n, ne, e, se, s, sw, w, rotate.
using BoxHandles = std::vector<std::pair<QString, QRectF>>;

// The nine handles of a box shown unrotated in `rect`, each point carried through `rotation`
// (degrees, clockwise) about the rectangle's centre.
BoxHandles box_handles(const QRectF& rect, double rotation);
// The first handle whose zone holds `point`.
std::optional<QString> box_handle_at(const BoxHandles& handles, const QPointF& point);

// The rotation a drag of the rotate handle gives: 0 straight above `centre`, growing clockwise,
// in [0, 360); `snap` rounds to 15 degrees (halves to even).
double box_rotation_angle(const QPointF& centre, const QPointF& pointer, bool snap);

struct BoxGeometry {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// Resizes `old` by dragging `handle` (a name holding n, e, s or w) by `delta`, given in the
// box's own unrotated axes. Each dragged side stays within `min_size`..`max_size`, and the edge
// or corner opposite the handle keeps its place on the page, also for a rotated box.
BoxGeometry resize_box(const BoxGeometry& old, double rotation, const QString& handle, const QPointF& delta,
                       double min_size, double max_size);

}  // namespace evrelle::layout
