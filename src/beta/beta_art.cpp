/*
 * Draws line icons and wave-shaped colour bands with QPainter. icon_image sets up a transparent
 * picture, the scale of a 40-unit grid and the pen, then glyph picks shapes by name and adds them
 * with the pen and brush it finds. paint_intro_bands works on a painter the caller supplies and
 * restores its state, and intro_image runs it over an empty picture.
 */
#include "beta/beta_art.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

namespace evrelle::beta::beta_art {

namespace {

void book(QPainter& p) {
    p.drawRoundedRect(QRectF(10, 8, 21, 25), 2, 2);
    p.drawLine(QPointF(15, 8), QPointF(15, 33));
    p.drawLine(QPointF(19, 15), QPointF(27, 15));
    p.drawLine(QPointF(19, 20), QPointF(25, 20));
}

// Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock.
void arc(QPainter& p, const QRectF& box, int start, int span) { p.drawArc(box, start * 16, span * 16); }

// The second figure is open towards the first: its head arc runs from -80 degrees, just right of
// the bottom, counter-clockwise through the right side to 150, and its shoulder is only the upper
// right quarter.
void readers(QPainter& p) {
    p.drawEllipse(QRectF(12, 9, 8, 8));
    arc(p, QRectF(8, 20, 17, 16), 0, 180);
    arc(p, QRectF(24, 11, 7, 7), -80, 230);
    arc(p, QRectF(24, 22, 9, 12), 0, 90);
}

void glyph(QPainter& p, const QString& kind) {
    if (kind == QLatin1String("left")) {
        p.drawLine(QPointF(24, 10), QPointF(16, 20));
        p.drawLine(QPointF(16, 20), QPointF(24, 30));
    } else if (kind == QLatin1String("right")) {
        p.drawLine(QPointF(16, 10), QPointF(24, 20));
        p.drawLine(QPointF(24, 20), QPointF(16, 30));
    } else if (kind == QLatin1String("readers")) {
        readers(p);
    } else if (kind == QLatin1String("add")) {
        readers(p);
        p.drawLine(QPointF(29, 7), QPointF(29, 15));
        p.drawLine(QPointF(25, 11), QPointF(33, 11));
    } else if (kind == QLatin1String("comment")) {
        p.drawRoundedRect(QRectF(9, 10, 23, 17), 4, 4);
        p.drawLine(QPointF(14, 27), QPointF(14, 32));
        p.drawLine(QPointF(14, 32), QPointF(21, 27));
        p.drawLine(QPointF(14, 16), QPointF(26, 16));
        p.drawLine(QPointF(14, 21), QPointF(23, 21));
    } else if (kind == QLatin1String("progress")) {
        p.drawLine(QPointF(10, 9), QPointF(10, 31));
        p.drawLine(QPointF(10, 31), QPointF(32, 31));
        p.drawLine(QPointF(16, 23), QPointF(16, 27));
        p.drawLine(QPointF(22, 18), QPointF(22, 27));
        p.drawLine(QPointF(28, 12), QPointF(28, 27));
    } else if (kind == QLatin1String("info")) {
        p.drawEllipse(QRectF(8, 8, 24, 24));
        p.drawPoint(QPointF(20, 14));
        p.drawLine(QPointF(20, 19), QPointF(20, 26));
    } else if (kind == QLatin1String("book-readers")) {
        book(p);
        // The filled circle, 25 to 33 across, hides the part of the book's right edge at x = 31
        // that would run through the head. Clearing the brush returns to plain outlines.
        p.setBrush(QColor("#fff9f1"));
        p.drawEllipse(QRectF(25, 24, 8, 8));
        p.setBrush(Qt::NoBrush);
        arc(p, QRectF(21, 33, 16, 10), 0, 180);
    } else {
        book(p);
    }
}

}  // namespace

QImage icon_image(const QString& kind, int size, bool soft) {
    QImage image(2 * size, 2 * size, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // At size 36 the picture has 72 pixels a side but 36 logical units, so the factor 36 / 40 =
    // 0.9 makes the 40-unit grid fill it exactly.
    p.scale(size / 40.0, size / 40.0);
    if (soft) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(SOFT_COLOR));
        p.drawEllipse(QRectF(0, 0, 40, 40));
    }
    p.setPen(QPen(QColor(STROKE_COLOR), 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    glyph(p, kind);
    return image;
}

QColor bottom_color(const Band& band) {
    QColor color = band.color;
    color.setAlpha(band.color.alpha() / 2);
    return color;
}

void paint_intro_bands(QPainter& painter, const QSize& size) {
    const double w = size.width();
    const double h = size.height();
    // Pairs with the restore below; without it the clip, pen and brush set here would stay on the
    // caller's painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, w, h).adjusted(1, 1, -1, -1), 13, 13);
    painter.setClipPath(clip);
    painter.setPen(Qt::NoPen);
    for (const Band& band : INTRO_BANDS) {
        // y grows downwards: on a panel 100 high the first band starts at 68, dips to 94 in the
        // middle and climbs back to 68. The control points on either side of the middle share its
        // height, so the two curves join without a kink.
        QPainterPath path(QPointF(0, h * band.edge));
        path.cubicTo(QPointF(0.17 * w, h * (band.edge + 0.06)), QPointF(0.28 * w, h * band.centre),
                     QPointF(0.5 * w, h * band.centre));
        path.cubicTo(QPointF(0.72 * w, h * band.centre), QPointF(0.83 * w, h * (band.edge + 0.06)),
                     QPointF(w, h * band.edge));
        path.lineTo(w, h);
        path.lineTo(0, h);
        path.closeSubpath();
        QLinearGradient gradient(0, h * band.edge, 0, h);
        gradient.setColorAt(0, band.color);
        gradient.setColorAt(1, bottom_color(band));
        painter.setBrush(gradient);
        painter.drawPath(path);
    }
    painter.restore();
}

QImage intro_image(const QSize& size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint_intro_bands(painter, size);
    return image;
}

}  // namespace evrelle::beta::beta_art
