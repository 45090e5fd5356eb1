/*
 * Draws the line icons, soft shadows and small labelled widgets that the publishing screens are
 * put together from. Icons go through line_pixmap, which prepares a transparent pixmap and a pen
 * and then calls back a drawing routine; glyph and quality_icon supply that routine and the
 * colour. Shadows start at soft_shadow, which puts a SoftShadow effect on the widget; the effect
 * asks its ShadowPicture to paint, and that keeps the last blurred image and calls blurred_shadow
 * again when its inputs differ. A card joins both: an icon in its heading and a shadow round its
 * frame.
 */
#include "publish/publish_look.h"

#include "theme/author_components.h"
#include "theme/author_theme.h"

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QImage>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSizePolicy>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <map>
#include <utility>

namespace evrelle::publish {

namespace {

void draw_book(QPainter& painter) {
    painter.drawRoundedRect(QRectF(5, 3, 14, 18), 2, 2);
    painter.drawLine(QPointF(8, 3), QPointF(8, 21));
    painter.drawLine(QPointF(11, 8), QPointF(16, 8));
    painter.drawLine(QPointF(11, 11), QPointF(16, 11));
}

// Coordinates are on a 24 by 24 grid, and the caller has already set the pen and an empty brush,
// so closed shapes stay outlines. An unknown kind is not an error: it ends in the book.
void draw_glyph(QPainter& painter, const QString& kind) {
    if (kind == QLatin1String("eye")) {
        painter.drawEllipse(QRectF(3, 7, 18, 10));
        painter.drawEllipse(QPointF(12, 12), 2.5, 2.5);
    } else if (kind == QLatin1String("tag")) {
        QPainterPath tag;
        tag.moveTo(4, 4);
        tag.lineTo(12, 4);
        tag.lineTo(20, 12);
        tag.lineTo(12, 20);
        tag.lineTo(4, 12);
        tag.closeSubpath();
        painter.drawPath(tag);
        painter.drawEllipse(QPointF(8, 8), 1.5, 1.5);
    } else if (kind == QLatin1String("person")) {
        painter.drawEllipse(QPointF(12, 8), 3.6, 3.6);
        QPainterPath shoulders;
        shoulders.moveTo(5, 20);
        // The two curves mirror each other about x = 12 and meet at (12, 13.5), just below the
        // head, whose lower edge is at 8 + 3.6 = 11.6.
        shoulders.cubicTo(5, 15, 8.5, 13.5, 12, 13.5);
        shoulders.cubicTo(15.5, 13.5, 19, 15, 19, 20);
        painter.drawPath(shoulders);
    } else if (kind == QLatin1String("shield")) {
        QPainterPath shield;
        shield.moveTo(12, 3);
        shield.lineTo(19, 6);
        shield.cubicTo(19, 13, 16.5, 18, 12, 21);
        shield.cubicTo(7.5, 18, 5, 13, 5, 6);
        shield.closeSubpath();
        painter.drawPath(shield);
        painter.drawPolyline(QPolygonF({QPointF(9, 12), QPointF(11.2, 14.2), QPointF(15.2, 9.8)}));
    } else if (kind == QLatin1String("info")) {
        painter.drawEllipse(QPointF(12, 12), 8.5, 8.5);
        painter.drawLine(QPointF(12, 11), QPointF(12, 16.5));
        // A point drawn with the round-capped pen comes out as a dot as wide as the stroke, which
        // makes the dot of the "i".
        painter.drawPoint(QPointF(12, 7.8));
    } else if (kind == QLatin1String("globe")) {
        painter.drawEllipse(QPointF(12, 12), 8.5, 8.5);
        painter.drawEllipse(QRectF(8.3, 3.5, 7.4, 17));
        painter.drawLine(QPointF(3.5, 12), QPointF(20.5, 12));
        painter.drawLine(QPointF(5, 7.5), QPointF(19, 7.5));
        painter.drawLine(QPointF(5, 16.5), QPointF(19, 16.5));
    } else if (kind == QLatin1String("upload")) {
        painter.drawLine(QPointF(12, 15), QPointF(12, 4));
        painter.drawPolyline(QPolygonF({QPointF(7.5, 8.5), QPointF(12, 4), QPointF(16.5, 8.5)}));
        painter.drawPolyline(QPolygonF({QPointF(4, 14), QPointF(4, 20), QPointF(20, 20), QPointF(20, 14)}));
    } else if (kind == QLatin1String("search")) {
        painter.drawEllipse(QPointF(10.5, 10.5), 6, 6);
        painter.drawLine(QPointF(15, 15), QPointF(20, 20));
    } else {
        draw_book(painter);
    }
}

// The toolkit's drop shadow of `outline` (drawn in `size`, offset by `origin`), without the
// outline itself: blurred by the toolkit's own effect, so the shadow looks as it always did.
QImage blurred_shadow(const QPainterPath& outline, QSizeF size, QPointF origin, qreal ratio, qreal blur_radius,
                      QPointF offset, const QColor& color) {
    // The image is sized in device pixels but drawn in logical ones: a size of 124 by 74 at ratio
    // 2 gives 248 by 148 pixels.
    QImage shape((size * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    shape.setDevicePixelRatio(ratio);
    shape.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is read below.
        QPainter painter(&shape);
        painter.setRenderHint(QPainter::Antialiasing);
        // The origin is usually negative, since the shadow reaches left of and above the outline.
        // Moving by its opposite brings that corner to (0, 0) of the image; an origin of (-12,
        // -10) shifts the outline by (12, 10).
        painter.translate(-origin);
        painter.fillPath(outline, Qt::black);
    }
    QGraphicsScene scene;
    QGraphicsPixmapItem* item = scene.addPixmap(QPixmap::fromImage(shape));
    auto* effect = new QGraphicsDropShadowEffect;
    effect->setBlurRadius(blur_radius);
    effect->setOffset(offset);
    effect->setColor(color);
    // The item takes ownership of the effect and the scene owns the item, so both go when the
    // scene leaves this function.
    item->setGraphicsEffect(effect);
    QImage drawn(shape.size(), QImage::Format_ARGB32_Premultiplied);
    drawn.setDevicePixelRatio(ratio);
    drawn.fill(Qt::transparent);
    {
        QPainter painter(&drawn);
        const QRectF area(QPointF(0, 0), size);
        // Passing the same rectangle as target and source keeps the scene at its own scale and
        // cuts it to the image's area.
        scene.render(&painter, area, area);
    }
    // The scene drew the shape over its shadow: what shows through each pixel of the shape is the
    // shadow alone (nothing where the shape is opaque, which the widget covers anyway).
    for (int y = 0; y < drawn.height(); ++y) {
        auto* out = reinterpret_cast<QRgb*>(drawn.scanLine(y));
        const auto* in = reinterpret_cast<const QRgb*>(shape.constScanLine(y));
        for (int x = 0; x < drawn.width(); ++x) {
            const int cover = qAlpha(in[x]);
            // Nothing of the shape lies over this pixel, so it already holds the plain shadow.
            if (cover == 0) continue;
            // Besides clearing what the widget covers, this keeps the divisor 255 - cover below
            // from being zero.
            if (cover == 255) {
                out[x] = 0;
                continue;
            }
            // Undoes source-over blending of premultiplied values, where drawn = shape + shadow *
            // (255 - cover) / 255. With a cover of 128 and a drawn alpha of 148, the shadow's
            // alpha is (148 - 128) * 255 / 127 = 40. Clamping catches rounding that would leave
            // the byte range.
            const auto through = [&](int drawn_part, int shape_part) {
                return std::clamp((drawn_part - shape_part) * 255 / (255 - cover), 0, 255);
            };
            const int alpha = through(qAlpha(out[x]), cover);
            // A premultiplied colour channel may not exceed its alpha, and the separate integer
            // divisions could round it above, so each is capped.
            out[x] = qRgba(std::min(through(qRed(out[x]), qRed(in[x])), alpha),
                           std::min(through(qGreen(out[x]), qGreen(in[x])), alpha),
                           std::min(through(qBlue(out[x]), qBlue(in[x])), alpha), alpha);
        }
    }
    return drawn;
}

// Paints a kept shadow picture and then the widget itself. The outline is a function of the
// rectangle, so a resized widget gets a new outline on its next draw and with it a new picture.
class SoftShadow : public QGraphicsEffect {
public:
    SoftShadow(qreal blur_radius, QPointF offset, const QColor& color, std::function<QPainterPath(const QRectF&)> outline,
               QObject* parent)
        : QGraphicsEffect(parent), shadow_(blur_radius, offset, color), outline_(std::move(outline)) {}

    // The toolkit takes the effect's painting area from this, so it has to include the shadow's
    // room or the shadow would be cut at the widget's edge.
    QRectF boundingRectFor(const QRectF& rect) const override { return shadow_.bounds(rect); }

protected:
    // The source rectangle is asked for in logical coordinates to match those drawSource paints
    // in. The shadow must come first, as the widget is painted over it.
    void draw(QPainter* painter) override {
        const QRectF source = sourceBoundingRect(Qt::LogicalCoordinates);
        shadow_.paint(*painter, outline_(source), source);
        drawSource(painter);
    }

private:
    ShadowPicture shadow_;
    std::function<QPainterPath(const QRectF&)> outline_;
};

// The dot sits 3.5 below the stroke's end: a bottom of 13.5 puts it at 17. Callers must leave room
// for it inside their shape.
void exclamation(QPainter& painter, qreal top, qreal bottom) {
    painter.drawLine(QPointF(12, top), QPointF(12, bottom));
    painter.drawPoint(QPointF(12, bottom + 3.5));
}

}  // namespace

ShadowPicture::ShadowPicture(qreal blur_radius, QPointF offset, const QColor& color)
    : blur_radius_(blur_radius), offset_(offset), color_(color) {}

// Uniting with the unshifted rectangle keeps the source inside even when the offset is larger than
// the blur. For a 100 by 50 rectangle at (0, 0), blur 12 and offset (0, 2), the result runs from
// (-12, -10) to (112, 64).
QRectF ShadowPicture::bounds(const QRectF& rect) const {
    return rect.united(rect.translated(offset_).adjusted(-blur_radius_, -blur_radius_, blur_radius_, blur_radius_));
}

void ShadowPicture::paint(QPainter& painter, const QPainterPath& outline, const QRectF& source) {
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatio() : 1.0;
    // Rounding outwards to whole logical pixels keeps fractional edges of the shadow inside the
    // picture.
    const QRectF padded = bounds(source).toAlignedRect();
    // Blur, offset and colour are fixed at construction, so they need no test here. The pixel
    // ratio does, because a widget moved to another screen would otherwise show a picture of the
    // wrong sharpness.
    if (picture_.isNull() || outline != outline_drawn_ || picture_.devicePixelRatio() != ratio ||
        padded.topLeft() != origin_) {
        picture_ = blurred_shadow(outline, padded.size(), padded.topLeft(), ratio, blur_radius_, offset_, color_);
        origin_ = padded.topLeft();
        outline_drawn_ = outline;
    }
    painter.drawImage(origin_, picture_);
}

void soft_shadow(QWidget* widget, qreal blur_radius, QPointF offset, const QColor& color,
                 std::function<QPainterPath(const QRectF& rect)> outline) {
    // The widget takes ownership of the effect and deletes an earlier one, so a second call
    // replaces the first shadow.
    widget->setGraphicsEffect(new SoftShadow(blur_radius, offset, color, std::move(outline), widget));
}

QPainterPath card_outline(const QRectF& rect) {
    QPainterPath outline;
    outline.addRoundedRect(rect, 12, 12);
    return outline;
}

QPixmap line_pixmap(int size, const QColor& color, qreal ratio, const std::function<void(QPainter&)>& draw) {
    // A size of 24 at ratio 2 allocates 48 by 48 pixels, while the routine still draws in 0 to 24
    // because the ratio is set before painting.
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    draw(painter);
    painter.end();
    return pixmap;
}

QPixmap glyph(const QString& kind, const QColor& color, qreal ratio) {
    return line_pixmap(24, color, ratio, [&](QPainter& painter) { draw_glyph(painter, kind); });
}

QLabel* section_icon(const QString& kind, QWidget* parent) {
    auto* icon = new QLabel(parent);
    icon->setFixedSize(24, 24);
    // The ratio is read once, when the label is made; this function does not redraw the pixmap for
    // a later screen.
    icon->setPixmap(glyph(kind, QColor(GLYPH_COLOR), icon->devicePixelRatioF()));
    return icon;
}

std::pair<QFrame*, QVBoxLayout*> card(const QString& title, const QString& subtitle, const QString& kind,
                                      QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("WorkDetailsCard"));
    workspace::author_theme::style_surface(frame);
    auto* body = new QVBoxLayout(frame);
    body->setContentsMargins(22, 20, 22, 20);
    body->setSpacing(10);
    // Ties the frame's minimum size to its layout's, so a card is not squeezed below what its rows
    // need.
    body->setSizeConstraint(QLayout::SetMinimumSize);
    auto* heading = new QHBoxLayout;
    heading->addWidget(section_icon(kind, frame));
    auto* title_label = new QLabel(title, frame);
    title_label->setObjectName(QStringLiteral("WorkCardTitle"));
    // Plain text shows a title holding markup characters literally instead of interpreting it.
    title_label->setTextFormat(Qt::PlainText);
    title_label->setWordWrap(true);
    heading->addWidget(title_label, 1);
    body->addLayout(heading);
    auto* hint = new QLabel(subtitle, frame);
    hint->setObjectName(QStringLiteral("WorkHint"));
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);
    body->addWidget(hint);
    // The outline has to match the corners the surface style draws. As the card carries an effect,
    // the rule of soft_shadow against nesting applies to it and to the rows put in it.
    soft_shadow(frame, 12, {0, 2}, QColor(75, 47, 25, 16), card_outline);
    return {frame, body};
}

QLabel* label(const QString& text, const QString& role, QWidget* parent) {
    QLabel* made = workspace::author_theme::wrapping_label(text, role, parent);
    if (role == QLatin1String("AuthorCard")) workspace::author_theme::style_surface(made);
    return made;
}

QIcon upload_icon(const QColor& color) {
    QIcon icon;
    // One pixmap for each ratio lets the icon choose a sharp picture on normal and on high-density
    // screens.
    for (const qreal ratio : {1.0, 2.0}) icon.addPixmap(glyph(QStringLiteral("upload"), color, ratio));
    return icon;
}

QIcon continue_icon() {
    QIcon icon;
    for (const qreal ratio : {1.0, 2.0}) {
        // These coordinates are on an 18 by 18 grid, not the glyphs' 24; all three strokes end at
        // the tip (14.5, 9).
        icon.addPixmap(line_pixmap(18, Qt::white, ratio, [](QPainter& painter) {
            painter.drawLine(QPointF(3.5, 9), QPointF(14.5, 9));
            painter.drawLine(QPointF(10, 4.5), QPointF(14.5, 9));
            painter.drawLine(QPointF(10, 13.5), QPointF(14.5, 9));
        }));
    }
    return icon;
}

QPixmap content_icon(const QString& kind, qreal ratio) {
    // The kind is narrowed before glyph sees it, as glyph would draw "eye" as an eye and an
    // unknown kind as a book, where this function promises a magnifying glass.
    const bool own = kind == QLatin1String("shield") || kind == QLatin1String("info");
    return glyph(own ? kind : QStringLiteral("search"), QColor(GLYPH_COLOR), ratio);
}

// Colour and shape are chosen separately: the map gives the colour, the chain of branches the
// shape. "error" has a colour of its own but no branch, so it shares the last shape with unknown
// kinds. A new kind needs an entry in both places.
QPixmap quality_icon(const QString& kind, qreal ratio) {
    static const std::map<QString, const char*> colours{{QStringLiteral("error"), "#b34e35"},
                                                        {QStringLiteral("warning"), "#ab711e"},
                                                        {QStringLiteral("suggestion"), "#8e793d"},
                                                        {QStringLiteral("success"), "#5e7958"},
                                                        {QStringLiteral("refresh"), "#fffdfa"}};
    const auto found = colours.find(kind);
    const QColor color(QLatin1String(found == colours.end() ? "#756452" : found->second));
    return line_pixmap(24, color, ratio, [&](QPainter& painter) {
        if (kind == QLatin1String("warning")) {
            painter.drawPolygon(QPolygonF({QPointF(12, 3.5), QPointF(21, 19.5), QPointF(3, 19.5)}));
            exclamation(painter, 9, 13.5);
        } else if (kind == QLatin1String("suggestion")) {
            // Arc angles are in sixteenths of a degree, counted anticlockwise from three o'clock.
            // This one runs from -30 to 210 degrees, leaving the bottom open for the bulb's neck.
            painter.drawArc(QRectF(6, 3, 12, 12), -30 * 16, 240 * 16);
            painter.drawLine(QPointF(9, 13.5), QPointF(9.5, 17));
            painter.drawLine(QPointF(15, 13.5), QPointF(14.5, 17));
            painter.drawLine(QPointF(9.5, 17), QPointF(14.5, 17));
            painter.drawLine(QPointF(10, 20), QPointF(14, 20));
        } else if (kind == QLatin1String("success")) {
            painter.drawEllipse(QPointF(12, 12), 8.5, 8.5);
            painter.drawPolyline(QPolygonF({QPointF(8, 12.2), QPointF(10.8, 15), QPointF(16, 9.2)}));
        } else if (kind == QLatin1String("refresh")) {
            // Runs from 60 to 340 degrees, leaving a gap of 80 degrees at the right; the arrowhead
            // sits by the 60 degree end.
            painter.drawArc(QRectF(5, 5, 14, 14), 60 * 16, 280 * 16);
            painter.drawPolyline(QPolygonF({QPointF(15.2, 3.6), QPointF(15.6, 6.9), QPointF(12.3, 7.6)}));
        } else {
            painter.drawEllipse(QPointF(12, 12), 8.5, 8.5);
            exclamation(painter, 7.5, 12.5);
        }
    });
}

QLabel* plain_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QLabel* icon_label(const QPixmap& pixmap, QWidget* parent) {
    auto* label = new QLabel(parent);
    // The pixmap is not scaled to the label, so it should measure 24 by 24 in logical pixels, as
    // those from content_icon and quality_icon do.
    label->setFixedSize(24, 24);
    label->setPixmap(pixmap);
    return label;
}

}  // namespace evrelle::publish
