#include "support/test_support.h"

#include "common/error.h"
#include "common/fonts/fonts.h"
#include "common/paths.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QTest>

namespace evrelle::testing {

QString error_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& error) {
        return error.message();
    }
    return QStringLiteral("(no error)");
}

void ensure_bundled_fonts() {
    static bool done = [] {
        fonts::register_bundled_fonts(asset_path(QStringLiteral("fonts")));
        return true;
    }();
    (void)done;
}

bool wait_until(const std::function<bool()>& done, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds) QTest::qWait(5);
    return done();
}

QByteArray read_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray solid_png(int width, int height, unsigned rgb) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor::fromRgb(QRgb(0xff000000u | rgb)));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void write_bytes(const QString& path, const QByteArray& data) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size())
        throw Error(QStringLiteral("test could not write %1").arg(path));
}

QString find_tool(const QString& name) { return QStandardPaths::findExecutable(name); }

}  // namespace evrelle::testing
