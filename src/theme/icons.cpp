/*
 * Turns icon names into QIcons, recolouring the SVG text before it is rendered. The free function
 * `icon` creates one shared `IconCache` on first use and forwards to it; the cache answers from
 * memory or calls `load`. Its list holds the icons in order of use and its hash points into that
 * list, so both must change together. Nothing here locks, so calls must not overlap across
 * threads.
 */
#include "theme/icons.h"

#include "common/error.h"
#include "common/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <algorithm>

namespace evrelle::workspace {
namespace {

bool is_ascii_letter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool is_hex_digit(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Only colour texts that cannot leave the attribute they are written into: "#rrggbb" or a
// keyword of letters.
bool is_icon_color(const QString& color) {
    if (color.size() == 7 && color[0] == u'#')
        return std::all_of(color.begin() + 1, color.end(), [](QChar c) { return is_hex_digit(c.unicode()); });
    return !color.isEmpty() &&
           std::all_of(color.begin(), color.end(), [](QChar c) { return is_ascii_letter(c.unicode()); });
}

}  // namespace

QString command_icon(const QString& title) {
    for (const CommandIcon& row : COMMAND_ICONS)
        if (title == QString::fromUtf8(row.command)) return QString::fromLatin1(row.icon);
    return {};
}

IconCache::IconCache(QString folder, int capacity) : folder_(std::move(folder)), capacity_(capacity) {}

QIcon IconCache::icon(const QString& name, const QString& color) {
    // The colour is validated before the cache, so a refused text never becomes a key.
    if (!color.isEmpty() && !is_icon_color(color))
        throw Error(QStringLiteral("An icon color must be #rrggbb or a color name, not \"%1\".").arg(color));
    // An accepted colour holds no newline, so the last newline in the key separates name from
    // colour without ambiguity.
    const Key key = name + QLatin1Char('\n') + color;
    if (const auto found = index_.constFind(key); found != index_.constEnd()) {
        // `splice` moves the node without invalidating iterators, so the hash entry stays correct.
        order_.splice(order_.begin(), order_, found.value());
        return order_.front().icon;
    }
    // If loading throws, nothing has been stored yet and the cache is unchanged.
    const QIcon made = load(name, color);
    order_.push_front({key, made});
    index_.insert(key, order_.begin());
    // With capacity 2, loading A, B and then C drops A, unless A was requested again after B.
    while (int(order_.size()) > capacity_) {
        // The hash entry goes first, because its key is read from the node about to be destroyed.
        index_.remove(order_.back().key);
        order_.pop_back();
    }
    return made;
}

QIcon IconCache::load(const QString& name, const QString& color) const {
    const QString path = QDir(folder_).filePath(name + QStringLiteral(".svg"));
    if (color.isEmpty()) return QFileInfo::exists(path) ? QIcon(path) : QIcon();

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Cannot read the icon %1: %2").arg(path, file.errorString()));
    QByteArray svg = file.readAll();
    svg.replace(QByteArray(ICON_INK), color.toLatin1());
    QSvgRenderer renderer(svg);
    QIcon result;
    for (int size : RECOLORED_ICON_SIZES) {
        QPixmap pixmap(size, size);
        // A new pixmap's contents are undefined, so it is cleared before drawing.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, size, size));
        painter.end();
        result.addPixmap(pixmap);
    }
    return result;
}

namespace {

IconCache* program_icons = nullptr;

}  // namespace

QIcon icon(const QString& name, const QString& color) {
    if (!program_icons) {
        program_icons = new IconCache(asset_path(QStringLiteral("icons")));
        // Icons hold pixmaps and plugin engines; they go while the application still exists.
        qAddPostRoutine([] {
            delete program_icons;
            // Clearing the pointer lets a later call build a fresh cache and register its cleanup
            // again.
            program_icons = nullptr;
        });
    }
    return program_icons->icon(name, color);
}

}  // namespace evrelle::workspace
