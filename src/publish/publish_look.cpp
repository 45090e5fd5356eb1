#include "publish/publish_look.h"

#include "theme/author_theme.h"

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QVBoxLayout>

namespace evrelle::publish {

namespace {

QPixmap icon_pixmap(const QString& kind, qreal ratio) {
    QPixmap pixmap(QSize(24, 24) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor("#b9501b"), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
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
    } else {
        painter.drawRoundedRect(QRectF(5, 3, 14, 18), 2, 2);
        painter.drawLine(QPointF(8, 3), QPointF(8, 21));
        painter.drawLine(QPointF(11, 8), QPointF(16, 8));
        painter.drawLine(QPointF(11, 11), QPointF(16, 11));
    }
    return pixmap;
}

}  // namespace

QLabel* section_icon(const QString& kind, QWidget* parent) {
    auto* icon = new QLabel(parent);
    icon->setFixedSize(24, 24);
    icon->setPixmap(icon_pixmap(kind, icon->devicePixelRatioF()));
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

}  // namespace evrelle::publish
