/*
 * Paints the panel from back to front, so each layer shows through the ones above it. One palette
 * test picks the dark or light colours for the whole paint. Curve heights and widths are fractions
 * of the panel's size, so the shapes stretch with it. The scaled artwork is kept between paints
 * and made again only when the size needed to cover the panel changes.
 */
#include "workspace/toolbar_backdrop.h"

#include <QColor>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <algorithm>
#include <cmath>

namespace evrelle::workspace {

namespace {

// `edge` is the height of the curve at both sides and `centre` its height in the middle, as
// fractions of the panel's height measured from the top. The two colours are the ends of a
// vertical gradient.
struct Ribbon {
    double edge;
    double centre;
    QColor top;
    QColor bottom;
};

// The area's upper edge: two cubic halves meeting in the middle at height `centre`.
QPainterPath ribbon_curve(double width, double height, double edge, double centre) {
    const double e = edge * height;
    const double c = centre * height;
    QPainterPath path(QPointF(0, e));
    // At 1000 × 100 with edge 0.5 and centre 0.9 this half runs from (0, 50) to (500, 90) with the
    // controls (170, 56) and (280, 90). The second half mirrors it. The controls beside the middle
    // share its height, so the halves join without a kink.
    path.cubicTo(QPointF(0.17 * width, e + 0.06 * height), QPointF(0.28 * width, c), QPointF(0.5 * width, c));
    path.cubicTo(QPointF(0.72 * width, c), QPointF(0.83 * width, e + 0.06 * height), QPointF(width, e));
    return path;
}

}  // namespace

ToolbarBackdrop::ToolbarBackdrop(const QString& artwork_path, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("toolbarBackdrop"));
    // Qt does not erase the panel before painting, so paintEvent() has to cover every pixel; its
    // first fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    // A missing or unreadable file leaves the pixmap null; the panel then paints without it.
    artwork_.load(artwork_path);
}

bool ToolbarBackdrop::dark() const { return palette().color(QPalette::Window).lightness() < 110; }

void ToolbarBackdrop::paintEvent(QPaintEvent*) {
    const bool is_dark = dark();
    const double width = std::max(1, this->width());
    const double height = std::max(1, this->height());
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    const QRectF all(0, 0, width, height);
    painter.fillRect(all, QColor(is_dark ? "#241f1c" : "#f4f1ed"));

    if (!artwork_.isNull()) {
        // Artwork of 400 × 100 on a 1000 × 200 panel becomes 1000 × 250 and is drawn 25 px above
        // the top. The test compares this covering size, so a change to 1000 × 240 reuses the same
        // pixmap.
        const QSize cover = artwork_.size().scaled(QSize(int(width), int(height)), Qt::KeepAspectRatioByExpanding);
        if (scaled_.size() != cover)
            scaled_ = artwork_.scaled(QSize(int(width), int(height)), Qt::KeepAspectRatioByExpanding,
                                      Qt::SmoothTransformation);
        const QPixmap& scaled = scaled_;
        painter.setOpacity(is_dark ? 0.08 : 0.1);
        // Centred; the excess is cut off evenly (the offset rounds down).
        const auto offset = [](int room, int size) { return int(std::floor((room - size) / 2.0)); };
        painter.drawPixmap(QPoint(offset(int(width), scaled.width()), offset(int(height), scaled.height())), scaled);
        // Without this reset the veil and the ribbons would be painted at the artwork's low
        // opacity too.
        painter.setOpacity(1.0);
    }

    QLinearGradient veil(0, 0, 0, height);
    if (is_dark) {
        veil.setColorAt(0.0, QColor(36, 31, 28, 226));
        veil.setColorAt(0.55, QColor(39, 34, 31, 232));
        veil.setColorAt(1.0, QColor(43, 37, 33, 238));
    } else {
        veil.setColorAt(0.0, QColor(255, 253, 250, 224));
        veil.setColorAt(0.55, QColor(250, 247, 242, 230));
        veil.setColorAt(1.0, QColor(244, 239, 233, 236));
    }
    painter.fillRect(all, veil);

    painter.setRenderHint(QPainter::Antialiasing);
    const Ribbon dark_ribbons[] = {{0.5, 0.9, QColor(255, 205, 91, 24), QColor(255, 205, 91, 9)},
                                   {0.61, 0.94, QColor(246, 133, 24, 22), QColor(246, 133, 24, 8)},
                                   {0.72, 0.975, QColor(219, 73, 0, 17), QColor(219, 73, 0, 6)}};
    const Ribbon light_ribbons[] = {{0.49, 0.89, QColor(255, 199, 68, 42), QColor(255, 199, 68, 12)},
                                    {0.6, 0.935, QColor(255, 143, 22, 35), QColor(255, 143, 22, 10)},
                                    {0.71, 0.972, QColor(216, 67, 0, 24), QColor(216, 67, 0, 7)}};
    for (const Ribbon& ribbon : is_dark ? dark_ribbons : light_ribbons) {
        QPainterPath area = ribbon_curve(width, height, ribbon.edge, ribbon.centre);
        area.lineTo(width, height);
        area.lineTo(0, height);
        area.closeSubpath();
        // The curve never rises above its height at the sides, so a gradient that starts there
        // spans the whole area.
        QLinearGradient fill(0, ribbon.edge * height, 0, height);
        fill.setColorAt(0, ribbon.top);
        fill.setColorAt(1, ribbon.bottom);
        painter.fillPath(area, fill);
    }

    painter.setPen(QPen(is_dark ? QColor(255, 224, 160, 38) : QColor(255, 240, 205, 95), 1));
    painter.setBrush(Qt::NoBrush);
    // The hairlines follow the upper edges of the second and third light ribbons; the dark ribbons
    // start a hundredth of the height lower at the sides.
    painter.drawPath(ribbon_curve(width, height, 0.6, 0.935));
    painter.drawPath(ribbon_curve(width, height, 0.71, 0.972));

    // Smoothing would spread the one-pixel boundary line over two rows.
    painter.setRenderHint(QPainter::Antialiasing, false);
    QColor boundary = palette().color(QPalette::Midlight);
    boundary.setAlpha(115);
    painter.setPen(QPen(boundary, 1));
    painter.drawLine(QPointF(0, this->height() - 1), QPointF(this->width(), this->height() - 1));
}

}  // namespace evrelle::workspace
