/*
 * Turns the bytes of a cover picture into Base64 JPEG text in one pass of decoding, scaling,
 * flattening onto white and encoding, and returns nothing as soon as decoding, scaling or saving
 * fails.
 */
#include "reader_integration/document/cover_preview.h"

#include "common/images/pictures.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

namespace evrelle::reader {

std::optional<QString> cover_preview(const QByteArray& data) {
    const pictures::Decoded decoded = pictures::decode(data);
    if (!decoded.ok() || decoded.image.isNull()) return std::nullopt;
    // The tighter side decides the scale: a 1000 × 1000 cover becomes 240 × 240.
    const QImage scaled = decoded.image.scaled(240, 360, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (scaled.isNull()) return std::nullopt;
    // JPEG has no transparency: its writer would turn transparent pixels black.
    QImage flat(scaled.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
        QPainter painter(&flat);
        painter.drawImage(0, 0, scaled);
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!flat.save(&buffer, "JPEG", 78)) return std::nullopt;
    return QString::fromLatin1(jpeg.toBase64());
}

}  // namespace evrelle::reader
