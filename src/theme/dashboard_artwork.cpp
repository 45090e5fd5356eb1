#include "theme/dashboard_artwork.h"

#include "common/paths.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QLinearGradient>
#include <QMutex>
#include <QPainter>

namespace evrelle::workspace {

QStringList dashboard_asset_roots(bool packaged, const QString& executable_folder, const QString& application_root) {
    QStringList roots;
    if (packaged) roots << QDir(executable_folder).filePath(QStringLiteral("assets"));
    const QString root_assets = QDir(application_root).filePath(QStringLiteral("assets"));
    if (!roots.contains(root_assets)) roots << root_assets;
    return roots;
}

QStringList dashboard_asset_roots() {
    const QString executable_folder = resource_root();
    // The application root holds the real "assets" folder; the executable's may be a link to it.
    const QFileInfo linked(QDir(executable_folder).filePath(QStringLiteral("assets")));
    const QString canonical = linked.canonicalFilePath();
    const QString application_root = canonical.isEmpty() ? executable_folder : QFileInfo(canonical).path();
    return dashboard_asset_roots(EVRELLE_PACKAGED != 0, executable_folder, application_root);
}

std::optional<QString> dashboard_asset_path(const QString& name, const QStringList& roots) {
    const QString stem = QFileInfo(name).completeBaseName();
    if (stem.isEmpty()) return std::nullopt;
    for (const QString& root : roots) {
        const QDir folder(QDir(root).filePath(QStringLiteral("author_dashboard")));
        for (const char* extension : {".png", ".jpg", ".jpeg"}) {
            const QString path = folder.filePath(stem + QLatin1String(extension));
            if (QFileInfo(path).isFile()) return path;
        }
    }
    return std::nullopt;
}

namespace {

QImage decoded_asset(const QString& path) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    // Sixteen-bit PNGs read as 64-bit pixels, which the painter and the smooth scaling handle on a
    // slow path (a tenth of a second for the backdrop): keep the artwork in the screen's format.
    if (image.isNull()) return image;
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
}

}  // namespace

QImage load_dashboard_asset(const QString& name, const QStringList& roots) {
    const std::optional<QString> path = dashboard_asset_path(name, roots);
    if (!path) return {};
    // Every hub page and window draws the same few pictures, and decoding the backdrop costs a
    // window tens of milliseconds: a file is decoded again only when it is replaced.
    struct Decoded {
        QDateTime modified;
        qint64 size = 0;
        QImage image;
    };
    static QMutex mutex;
    static QHash<QString, Decoded> decoded;
    const QFileInfo file(*path);
    const QDateTime modified = file.lastModified();
    const qint64 size = file.size();
    const QMutexLocker lock(&mutex);
    Decoded& entry = decoded[*path];
    if (entry.image.isNull() || entry.modified != modified || entry.size != size) entry = {modified, size, decoded_asset(*path)};
    return entry.image;
}

SidebarArtwork::SidebarArtwork(QWidget* parent) : QFrame(parent), artwork_(load_dashboard_asset(QStringLiteral("sidebar_art"))) {}

void SidebarArtwork::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    if (artwork_.isNull() || width() <= 0 || height() <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSize covered = artwork_.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
    painter.drawImage(QRect(QPoint(width() - covered.width(), height() - covered.height()), covered), artwork_);
    QLinearGradient fade(0, 0, width(), 0);
    QColor colour(QString::fromLatin1(SIDEBAR_COLOUR));
    fade.setColorAt(0.0, colour);
    colour.setAlpha(0);
    fade.setColorAt(0.9, colour);
    fade.setColorAt(1.0, colour);
    painter.fillRect(rect(), fade);
}

}  // namespace evrelle::workspace

#include "moc_dashboard_artwork.cpp"
