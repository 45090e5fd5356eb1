/*
 * Places grab squares around a box, finds the one under a point, and turns a drag into a new angle
 * or rectangle. The list box_handles builds is what box_handle_at searches, and the letters in the
 * name found there tell resize_box which edges move. No state is kept between calls, so the caller
 * supplies the geometry and rotation each time.
 */
#include "layout/text_box_handles.h"

#include "layout/text_box.h"

#include <QTransform>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace evrelle::layout {

BoxHandles box_handles(const QRectF& rect, double rotation) {
    const QTransform turn = transform(rect, rotation);
    const double middle = rect.center().x();
    // The rotate point is offset before turning, so it stays beyond the box's own top edge at any
    // angle.
    const std::pair<const char*, QPointF> points[] = {
        {"nw", rect.topLeft()},
        {"n", {middle, rect.top()}},
        {"ne", rect.topRight()},
        {"e", {rect.right(), rect.center().y()}},
        {"se", rect.bottomRight()},
        {"s", {middle, rect.bottom()}},
        {"sw", rect.bottomLeft()},
        {"w", {rect.left(), rect.center().y()}},
        {"rotate", {middle, rect.top() - BOX_ROTATE_HANDLE_DISTANCE}},
    };
    BoxHandles handles;
    handles.reserve(std::size(points));
    for (const auto& [name, point] : points) {
        // Only the centre is turned. The square stays upright, so the hit test can use a plain
        // rectangle.
        const QPointF at = turn.map(point);
        handles.emplace_back(QString::fromLatin1(name), QRectF(at.x() - BOX_HANDLE_SIZE / 2, at.y() - BOX_HANDLE_SIZE / 2,
                                                               BOX_HANDLE_SIZE, BOX_HANDLE_SIZE));
    }
    return handles;
}

std::optional<QString> box_handle_at(const BoxHandles& handles, const QPointF& point) {
    const double reach = BOX_HANDLE_REACH;
    // Each zone is 16 wide (10 plus 3 on both sides). On a small box zones overlap and the earlier
    // handle wins.
    for (const auto& [name, square] : handles)
        if (square.adjusted(-reach, -reach, reach, reach).contains(point)) return name;
    return std::nullopt;
}

double box_rotation_angle(const QPointF& centre, const QPointF& pointer, bool snap) {
    const QPointF vector = pointer - centre;
    // With y growing downwards, straight above gives -90 + 90 = 0 and straight right gives 0 + 90
    // = 90.
    double angle = std::atan2(vector.y(), vector.x()) * 180 / std::numbers::pi + 90;
    if (snap) angle = std::nearbyint(angle / 15) * 15;
    angle = std::fmod(angle, 360.0);
    if (angle < 0) angle += 360;
    // Adding 360 to a tiny negative angle can round to exactly 360, which must become 0.
    return angle >= 360 ? 0 : angle;
}

BoxGeometry resize_box(const BoxGeometry& old, double rotation, const QString& handle, const QPointF& delta,
                       double min_size, double max_size) {
    const double old_left = old.x, old_top = old.y;
    const double old_right = old.x + old.width, old_bottom = old.y + old.height;
    double left = old_left, top = old_top, right = old_right, bottom = old_bottom;
    // Needs min_size <= max_size, as std::clamp requires. Pass edge or corner names only: "rotate"
    // also holds an e.
    if (handle.contains(QLatin1Char('w'))) left = std::clamp(old_left + delta.x(), old_right - max_size, old_right - min_size);
    if (handle.contains(QLatin1Char('e'))) right = std::clamp(old_right + delta.x(), old_left + min_size, old_left + max_size);
    if (handle.contains(QLatin1Char('n'))) top = std::clamp(old_top + delta.y(), old_bottom - max_size, old_bottom - min_size);
    if (handle.contains(QLatin1Char('s'))) bottom = std::clamp(old_bottom + delta.y(), old_top + min_size, old_top + max_size);

    // The centre moves by the shift in the box's axes, turned onto the page.
    const QPointF old_centre((old_left + old_right) / 2, (old_top + old_bottom) / 2);
    // Dragging e by 20 on a 100 x 50 box at the origin, turned 90 degrees, gives a shift of (10,
    // 0), turned to (0, 10). The result is x -10, y 10, width 120, and the w edge stays put.
    const QPointF shift = QPointF((left + right) / 2, (top + bottom) / 2) - old_centre;
    QTransform turn;
    turn.rotate(std::isfinite(rotation) ? rotation : 0);
    const QPointF centre = old_centre + turn.map(shift);
    const double width = right - left, height = bottom - top;
    return {centre.x() - width / 2, centre.y() - height / 2, width, height};
}

}  // namespace evrelle::layout
