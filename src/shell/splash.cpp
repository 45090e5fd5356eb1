/*
 * Paints a fixed-size start-up picture in memory and wraps it in a splash screen that the caller
 * owns and shows. The layout uses logical units of 620 × 360, while the pixmap holds more pixels
 * on dense screens. A Qt GUI application object must exist first, because pixmaps depend on it.
 */
#include "shell/splash.h"

#include "common/paths.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <cmath>

namespace evrelle::shell {

namespace {
void draw_text(QPainter& painter, const QRect& rect, const QString& family, int points, const char* color,
               const QString& text) {
    QFont font(family);
    font.setPointSize(points);
    painter.setFont(font);
    painter.setPen(QColor(QLatin1String(color)));
    painter.drawText(rect, Qt::AlignCenter, text);
}
}  // namespace

std::unique_ptr<QSplashScreen> create_splash() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // A whole number of at least 1, also without a primary screen: 1.25 rounds to 1, while 1.5
    // rounds to 2 and gives 1240 × 720 pixels.
    const qreal ratio = screen ? std::max<qreal>(1, std::round(screen->devicePixelRatio())) : 1;
    QPixmap picture(int(620 * ratio), int(360 * ratio));
    picture.setDevicePixelRatio(ratio);
    picture.fill(QColor("#fcf8f0"));

    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.fillRect(QRect(0, 0, 620, 5), QColor("#ab4217"));
    QPixmap logo(asset_path(QStringLiteral("branding/evrelle-logo.png")));
    if (!logo.isNull()) {
        // Scaled in device pixels, then tagged with the ratio: at ratio 2 a square logo has 128
        // pixels but counts as 64 units, so it starts at x = (620 - 64) / 2 = 278.
        logo = logo.scaled(QSize(64, 64) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        logo.setDevicePixelRatio(ratio);
        const int width = int(logo.width() / ratio);
        painter.drawPixmap((620 - width) / 2, 48, logo);
    }
    draw_text(painter, QRect(30, 125, 560, 64), QStringLiteral("Georgia"), 36, "#2e2b27", QStringLiteral("Evrelle"));
    draw_text(painter, QRect(30, 191, 560, 34), QStringLiteral("Segoe UI"), 12, "#ab4217",
              QStringLiteral("From First Word to Reader"));
    painter.fillRect(QRect(245, 253, 130, 1), QColor("#e4dbce"));
    draw_text(painter, QRect(30, 269, 560, 24), QStringLiteral("Segoe UI"), 10, "#686158",
              QStringLiteral("Opening your writing space…"));
    draw_text(painter, QRect(30, 319, 560, 22), QStringLiteral("Segoe UI"), 9, "#686158",
              QStringLiteral("by Corvand Labs"));
    // Painting has to end before the pixmap is handed on.
    painter.end();

    auto splash = std::make_unique<QSplashScreen>(picture);
    splash->setAccessibleName(QStringLiteral("Evrelle is opening your writing space"));
    return splash;
}

}  // namespace evrelle::shell
