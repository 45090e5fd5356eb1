#include "publish/check_steps/check_look.h"

#include "common/paths.h"
#include "shell/main_window.h"

#include <QDialog>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <map>

namespace evrelle::publish {
namespace {

QPixmap blank_icon(qreal ratio) {
    QPixmap pixmap(QSize(24, 24) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

void prepare(QPainter& painter, const QColor& colour) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
}

void exclamation(QPainter& painter, qreal top, qreal bottom) {
    painter.drawLine(QPointF(12, top), QPointF(12, bottom));
    painter.drawPoint(QPointF(12, bottom + 3.5));
}

bool hub_showing(const shell::MainWindow& window) {
    return window.main_workspace() && window.main_workspace()->currentWidget() &&
           window.main_workspace()->currentWidget() != static_cast<QWidget*>(window.workspace_splitter());
}

}  // namespace

QPixmap content_icon(const QString& kind, qreal ratio) {
    QPixmap pixmap = blank_icon(ratio);
    QPainter painter(&pixmap);
    prepare(painter, QColor(QStringLiteral("#b9501b")));
    if (kind == QLatin1String("shield")) {
        QPainterPath shield;
        shield.moveTo(12, 3);
        shield.lineTo(19, 6);
        shield.lineTo(19, 12);
        shield.quadTo(19, 18, 12, 21);
        shield.quadTo(5, 18, 5, 12);
        shield.lineTo(5, 6);
        shield.closeSubpath();
        painter.drawPath(shield);
        painter.drawPolyline(QPolygonF({QPointF(9, 12), QPointF(11.2, 14.2), QPointF(15.5, 9.5)}));
    } else if (kind == QLatin1String("info")) {
        painter.drawEllipse(QPointF(12, 12), 8.5, 8.5);
        painter.drawLine(QPointF(12, 11), QPointF(12, 16.5));
        painter.drawPoint(QPointF(12, 7.8));
    } else {
        painter.drawEllipse(QPointF(10.5, 10.5), 6, 6);
        painter.drawLine(QPointF(15, 15), QPointF(20, 20));
    }
    return pixmap;
}

QPixmap quality_icon(const QString& kind, qreal ratio) {
    static const std::map<QString, const char*> colours{{QStringLiteral("error"), "#b34e35"},
                                                        {QStringLiteral("warning"), "#ab711e"},
                                                        {QStringLiteral("suggestion"), "#8e793d"},
                                                        {QStringLiteral("success"), "#5e7958"},
                                                        {QStringLiteral("refresh"), "#fffdfa"}};
    const auto found = colours.find(kind);
    QPixmap pixmap = blank_icon(ratio);
    QPainter painter(&pixmap);
    prepare(painter, QColor(QLatin1String(found == colours.end() ? "#756452" : found->second)));
    if (kind == QLatin1String("warning")) {
        painter.drawPolygon(QPolygonF({QPointF(12, 3.5), QPointF(21, 19.5), QPointF(3, 19.5)}));
        exclamation(painter, 9, 13.5);
    } else if (kind == QLatin1String("suggestion")) {
        painter.drawArc(QRectF(6, 3, 12, 12), -30 * 16, 240 * 16);
        painter.drawLine(QPointF(9, 13.5), QPointF(9.5, 17));
        painter.drawLine(QPointF(15, 13.5), QPointF(14.5, 17));
        painter.drawLine(QPointF(9.5, 17), QPointF(14.5, 17));
        painter.drawLine(QPointF(10, 20), QPointF(14, 20));
    } else if (kind == QLatin1String("success")) {
        painter.drawEllipse(QPointF(12, 12), 8.5, 8.5);
        painter.drawPolyline(QPolygonF({QPointF(8, 12.2), QPointF(10.8, 15), QPointF(16, 9.2)}));
    } else if (kind == QLatin1String("refresh")) {
        painter.drawArc(QRectF(5, 5, 14, 14), 60 * 16, 280 * 16);
        painter.drawPolyline(QPolygonF({QPointF(15.2, 3.6), QPointF(15.6, 6.9), QPointF(12.3, 7.6)}));
    } else {
        painter.drawEllipse(QPointF(12, 12), 8.5, 8.5);
        exclamation(painter, 7.5, 12.5);
    }
    return pixmap;
}

QLabel* icon_label(const QPixmap& pixmap, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFixedSize(24, 24);
    label->setPixmap(pixmap);
    return label;
}

WrappedConfirmation::WrappedConfirmation(const QString& text, QWidget* parent) : QCheckBox(text, parent), full_(text) {
    const QString mark = QDir(resource_root()).filePath(QStringLiteral("publishing/resources/ui/publish-check.svg"));
    setStyleSheet(QStringLiteral("QCheckBox::indicator { width: 18px; height: 18px; }"
                                 "QCheckBox::indicator:checked { background: #b9501b; border-radius: 4px;"
                                 " image: url(%1); }")
                      .arg(mark));
}

void WrappedConfirmation::wrap() {
    const QFontMetrics metrics(font());
    const int limit = std::max(120, width() - 30);
    QStringList lines;
    QString line;
    for (const QString& word : full_.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString joined = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        if (!line.isEmpty() && metrics.horizontalAdvance(joined) > limit) {
            lines << line;
            line = word;
        } else {
            line = joined;
        }
    }
    if (!line.isEmpty()) lines << line;
    const QString wrapped = lines.join(QLatin1Char('\n'));
    if (wrapped != text()) setText(wrapped);
}

void WrappedConfirmation::resizeEvent(QResizeEvent* event) {
    QCheckBox::resizeEvent(event);
    wrap();
}

void frame_step_dialog(QDialog& dialog, shell::MainWindow& window, const QString& title, QVBoxLayout* body,
                       QWidget* content) {
    dialog.setWindowTitle(title);
    dialog.setModal(true);
    QFont font(QStringLiteral("Inter"));
    font.setPointSize(10);
    dialog.setFont(font);
    dialog.setMinimumWidth(400);
    dialog.resize(1120, 850);
    if (auto* outer = qobject_cast<QVBoxLayout*>(dialog.layout())) {
        outer->setContentsMargins(24, 22, 24, 20);
        outer->setSpacing(16);
        outer->setStretchFactor(body, 1);
    }
    if (hub_showing(window)) {
        body->addWidget(content, 1);
    } else {
        auto* scroll = new QScrollArea(&dialog);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setWidget(content);
        body->addWidget(scroll, 1);
    }
    dialog.setProperty("layoutPrepared", true);
}

}  // namespace evrelle::publish
