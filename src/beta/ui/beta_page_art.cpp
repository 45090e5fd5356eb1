/*
 * Builds plain-text labels, fixed-size icons and drop shadows for the beta pages, and paints the
 * intro panel's bands. Nothing is shared between calls: the caller places each new widget and may
 * restyle it afterwards.
 */
#include "beta/ui/beta_page_art.h"

#include "beta/beta_art.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

namespace evrelle::beta::beta_art {

QLabel* label(const QString& text, int size, bool muted) {
    auto* result = new QLabel(text);
    result->setTextFormat(Qt::PlainText);
    result->setWordWrap(true);
    result->setStyleSheet(QStringLiteral("QLabel { color: %1; font-size: %2px; font-weight: %3; }")
                              .arg(QLatin1String(muted ? MUTED_COLOR : TEXT_COLOR))
                              .arg(size)
                              .arg(size >= 18 ? 600 : 400));
    return result;
}

QGraphicsDropShadowEffect* shadow(QWidget* widget, qreal blur, qreal y) {
    // The effect belongs to `widget` and goes with it. A widget holds one graphics effect, so a
    // second call replaces the first and leaves the earlier pointer dangling.
    auto* effect = new QGraphicsDropShadowEffect(widget);
    effect->setBlurRadius(blur);
    effect->setOffset(0, y);
    effect->setColor(SHADOW_COLOR);
    widget->setGraphicsEffect(effect);
    return effect;
}

QLabel* icon(const QString& kind, int size, bool soft) {
    auto* result = new QLabel;
    result->setFixedSize(size, size);
    result->setPixmap(QPixmap::fromImage(icon_image(kind, size, soft)));
    return result;
}

BetaIntroPanel::BetaIntroPanel(QWidget* parent) : QFrame(parent) {}

void BetaIntroPanel::paintEvent(QPaintEvent* event) {
    // The frame draws its background and border first; painted afterwards, they would cover the
    // bands.
    QFrame::paintEvent(event);
    QPainter painter(this);
    paint_intro_bands(painter, size());
}

}  // namespace evrelle::beta::beta_art
