/*
 * Paints a page's shadow and paper, and later its outline, by copying two cached pixmaps.
 * draw_under refreshes the cache and has to come first for a given sheet: draw_outline only reads
 * it and draws nothing when size, radius or ratio differ. Both place their copy through the same
 * rounding, so the outline lies exactly on the paper.
 */
#include "editor/page_sheets.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <cmath>

namespace evrelle::editor {

namespace {

const QColor SHADOW(20, 28, 32, 22);
const QColor OUTLINE(96, 106, 112, 55);
// Room around the sheet for the shadow (2 pixels wide, 3 down) and the outline's half pixel.
constexpr int MARGIN = 6;

// Where the pixmap's top left goes for a sheet: pages land on whole pixels.
QPointF corner(const QRectF& sheet) {
    return QPointF(std::round(sheet.left()) - MARGIN, std::round(sheet.top()) - MARGIN);
}

QPixmap blank(const QSizeF& size, double ratio) {
    // The pixmap is sized in device pixels, with one more each way so that rounding cannot cut off
    // an edge. A sheet of 100 by 150 at ratio 1.5 gives 168 by 243, so 169 by 244.
    QPixmap pixmap((QSizeF(size.width() + 2 * MARGIN, size.height() + 2 * MARGIN) * ratio).toSize() + QSize(1, 1));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

}  // namespace

void PageSheets::prepare(const QSizeF& size, double radius, const QColor& paper, double ratio) {
    if (size == size_ && radius == radius_ && paper.rgba() == paper_ && ratio == ratio_) return;
    size_ = size;
    radius_ = radius;
    paper_ = paper.rgba();
    ratio_ = ratio;
    const QRectF sheet(QPointF(MARGIN, MARGIN), size);

    under_ = blank(size, ratio);
    {
        QPainter painter(&under_);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(SHADOW);
        // Grown by 2 and moved down 3, the shadow ends 2 pixels beyond the sides and 5 below the
        // bottom, which fits the margin of 6.
        painter.drawRoundedRect(sheet.adjusted(-2, -2, 2, 2).translated(0, 3), radius + 0.7, radius + 0.7);
        QPainterPath outline;
        outline.addRoundedRect(sheet, radius, radius);
        painter.fillPath(outline, paper);
    }
    outline_ = blank(size, ratio);
    {
        QPainter painter(&outline_);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(OUTLINE, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(sheet, radius, radius);
    }
}

void PageSheets::draw_under(QPainter& painter, const QRectF& sheet, double radius, const QColor& paper, double ratio) {
    prepare(sheet.size(), radius, paper, ratio);
    painter.drawPixmap(corner(sheet), under_);
}

void PageSheets::draw_outline(QPainter& painter, const QRectF& sheet, double radius, double ratio) {
    if (outline_.isNull() || sheet.size() != size_ || radius != radius_ || ratio != ratio_) return;
    const QPointF at = corner(sheet);
    const double width = outline_.width() / ratio;
    const double height = outline_.height() / ratio;
    // The four bands that hold the outline and its rounded corners.
    const double band = MARGIN + radius + 1;
    const QRectF bands[] = {QRectF(0, 0, width, band), QRectF(0, height - band, width, band),
                            QRectF(0, band, band, height - 2 * band), QRectF(width - band, band, band, height - 2 * band)};
    for (const QRectF& part : bands) {
        if (part.width() <= 0 || part.height() <= 0) continue;
        // The source rectangle counts device pixels and the target logical ones: at ratio 2 a band
        // 11 high is read from 22 rows.
        const QRectF source(part.topLeft() * ratio, part.size() * ratio);
        painter.drawPixmap(part.translated(at), outline_, source);
    }
}

}  // namespace evrelle::editor
