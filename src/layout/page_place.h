#pragma once

#include <QPointF>
#include <QRectF>

namespace evrelle::layout {

// A point on a page: the zero-based physical page index and page pixels from the paper's corner.
struct PagePoint {
    int page = 0;
    QPointF point;
};

// A rectangle on a page, in page pixels.
struct PageRect {
    int page = 0;
    QRectF rect;
};

}  // namespace evrelle::layout
