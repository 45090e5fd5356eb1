/*
 * Turns a chosen file into an image or a refusal, and encodes images as the avatar's JPEG URL or
 * the banner's PNG file. It works on QImage and keeps no state between calls, so choose_image can
 * run it on a worker thread.
 */
#include "author_hub/pages/identity_images.h"

#include "common/atomic_file.h"
#include "common/error.h"
#include "common/images/pictures.h"

#include <QBuffer>
#include <QByteArray>
#include <QPainter>

namespace evrelle::author_hub {

namespace {

// No 40-megapixel picture in the formats we take comes near this; a larger file is refused unread.
constexpr qint64 MAX_PICTURE_BYTES = 512LL * 1024 * 1024;

QByteArray encoded(const QImage& image, const char* format, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // An empty array stands for a failed encoding; write_banner checks for it.
    if (!image.save(&buffer, format, quality)) return {};
    return bytes;
}

}  // namespace

ChosenPicture read_author_picture(const QString& path) {
    const pictures::FileRules rules{MAX_PICTURE_BYTES, {"png", "jpeg", "webp"}, 0};
    pictures::Decoded decoded = pictures::decode_file(path, rules);
    if (decoded.problem == pictures::Problem::too_large) return {{}, QString::fromUtf8(TOO_LARGE)};
    if (!decoded.ok()) return {{}, QString::fromUtf8(UNREADABLE)};
    return {std::move(decoded.image), {}};
}

QString avatar_data_url(const QImage& image) {
    // A 4000 x 3000 picture becomes 512 x 384 and then 256 x 192; the shorter side isn't padded,
    // so the result need not be square.
    const QImage fitted = image.scaled(512, 512, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                              .scaled(256, 256, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // JPEG has no transparency: transparent parts show white rather than black.
    QImage flat(fitted.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, fitted);
    // Painting must end before the image is encoded, while the painter object itself still exists.
    painter.end();
    return QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(encoded(flat, "JPEG", 85).toBase64());
}

void write_banner(const QString& path, const QImage& image) {
    const QByteArray bytes = encoded(image, "PNG", -1);
    // Checked before writing, so a failed encoding can't replace the old banner with an empty
    // file.
    if (bytes.isEmpty()) throw Error(QString::fromUtf8(NOT_SAVED));
    try {
        write_file_atomically(path, bytes);
    } catch (const Error&) {
        throw Error(QString::fromUtf8(NOT_SAVED));
    }
}

}  // namespace evrelle::author_hub
