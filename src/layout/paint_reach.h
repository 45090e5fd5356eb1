#pragma once

#include <QRectF>
#include <optional>

class QPainter;

namespace evrelle::layout {

// The part of the device the painter's current paint reaches, in the painter's coordinates; none
// when it reaches all of it (printers, PDF writers, images). What lies outside needs no drawing.
std::optional<QRectF> reached_by_paint(QPainter& painter);

}  // namespace evrelle::layout
