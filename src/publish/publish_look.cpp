#include "publish/publish_look.h"

#include "theme/author_theme.h"

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSizePolicy>
#include <QVBoxLayout>

namespace evrelle::publish {

namespace {

void draw_book(QPainter& painter) {
    painter.drawRoundedRect(QRectF(5, 3, 14, 18), 2, 2);
    painter.drawLine(QPointF(8, 3), QPointF(8, 21));
    painter.drawLine(QPointF(11, 8), QPointF(16, 8));
    painter.drawLine(QPointF(11, 11), QPointF(16, 11));
}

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
    } else {
        draw_book(painter);
    }
}

}  // namespace

QPixmap glyph(const QString& kind, const QColor& color, qreal ratio) {
    QPixmap pixmap(QSize(24, 24) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    draw_glyph(painter, kind);
    return pixmap;
}

QLabel* section_icon(const QString& kind, QWidget* parent) {
    auto* icon = new QLabel(parent);
    icon->setFixedSize(24, 24);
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
    body->setSizeConstraint(QLayout::SetMinimumSize);
    auto* heading = new QHBoxLayout;
    heading->addWidget(section_icon(kind, frame));
    auto* title_label = new QLabel(title, frame);
    title_label->setObjectName(QStringLiteral("WorkCardTitle"));
    title_label->setTextFormat(Qt::PlainText);
    title_label->setWordWrap(true);
    heading->addWidget(title_label, 1);
    body->addLayout(heading);
    auto* hint = new QLabel(subtitle, frame);
    hint->setObjectName(QStringLiteral("WorkHint"));
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);
    body->addWidget(hint);
    auto* shadow = new QGraphicsDropShadowEffect(frame);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(75, 47, 25, 16));
    frame->setGraphicsEffect(shadow);
    return {frame, body};
}

QLabel* label(const QString& text, const QString& role, QWidget* parent) {
    auto* made = new QLabel(text, parent);
    made->setObjectName(role);
    made->setTextFormat(Qt::PlainText);
    made->setWordWrap(true);
    made->setMinimumWidth(0);
    made->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    if (role == QLatin1String("AuthorCard")) workspace::author_theme::style_surface(made);
    return made;
}

QIcon upload_icon(const QColor& color) {
    QIcon icon;
    for (const qreal ratio : {1.0, 2.0}) icon.addPixmap(glyph(QStringLiteral("upload"), color, ratio));
    return icon;
}

QIcon continue_icon() {
    QIcon icon;
    for (const qreal ratio : {1.0, 2.0}) {
        QPixmap pixmap(QSize(18, 18) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawLine(QPointF(3.5, 9), QPointF(14.5, 9));
        painter.drawLine(QPointF(10, 4.5), QPointF(14.5, 9));
        painter.drawLine(QPointF(10, 13.5), QPointF(14.5, 9));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace evrelle::publish
