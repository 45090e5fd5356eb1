/*
 * Maps the bounding box of the paint engine's system clip back through the inverted device
 * transform, giving callers one rectangle to test against.
 */
#include "layout/paint_reach.h"

#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QTransform>

namespace evrelle::layout {

std::optional<QRectF> reached_by_paint(QPainter& painter) {
    const QPaintEngine* engine = painter.paintEngine();
    const QRegion reached = engine ? engine->systemClip() : QRegion();
    bool invertible = false;
    const QTransform back = painter.deviceTransform().inverted(&invertible);
    // An empty clip counts as no limit, not as nothing to paint.
    if (reached.isEmpty() || !invertible) return std::nullopt;
    return back.mapRect(QRectF(reached.boundingRect()));
}

}  // namespace evrelle::layout
