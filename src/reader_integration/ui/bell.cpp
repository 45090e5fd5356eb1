/*
 * Paints a tool button that carries the unread count as a round badge. set_count stores a changed
 * count and leaves the rest to show_count, which renews the tooltip and accessible name and asks
 * for a repaint; paintEvent then reads the stored count.
 */
#include "reader_integration/ui/bell.h"

#include "theme/icons.h"
#include "theme/style_tokens.h"

#include <QColor>
#include <QFont>
#include <QPainter>

namespace evrelle::reader {

QString bell_label(int count) {
    if (count == 0) return QStringLiteral("Reader feedback");
    return QStringLiteral("Reader feedback · %1 unread").arg(count);
}

QString bell_badge_text(int count) { return count < 10 ? QString::number(count) : QStringLiteral("9+"); }

NotificationBell::NotificationBell(QWidget* parent) : QToolButton(parent) {
    setFixedSize(BELL_WIDTH, BELL_HEIGHT);
    setIcon(workspace::icon(QStringLiteral("bell")));
    setFocusPolicy(Qt::StrongFocus);
    // Sets the tooltip and accessible name for zero here, because set_count(0) on a new bell
    // returns early.
    show_count();
}

void NotificationBell::set_count(int count) {
    // Every reader pass sets the count: an unchanged one leaves the button unpainted.
    if (count == unread_) return;
    unread_ = count;
    show_count();
}

void NotificationBell::show_count() {
    const QString label = bell_label(unread_);
    setToolTip(label);
    setAccessibleName(label);
    update();
}

void NotificationBell::paintEvent(QPaintEvent* event) {
    QToolButton::paintEvent(event);
    if (unread_ == 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // One pixel is left free at the right: at a width of 40 the badge starts at x = 40 - 1 - 16 =
    // 23.
    const QRectF badge(width() - 1 - BELL_BADGE, 0, BELL_BADGE, BELL_BADGE);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(QString::fromLatin1(workspace::AUTHOR_ACCENT)));
    painter.drawEllipse(badge);
    QFont font = painter.font();
    font.setBold(true);
    font.setPointSize(7);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(badge, Qt::AlignCenter, bell_badge_text(unread_));
}

}  // namespace evrelle::reader

#include "moc_bell.cpp"
