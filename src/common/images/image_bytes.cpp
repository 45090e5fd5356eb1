#include "common/images/image_bytes.h"

#include "common/error.h"

#include <QBuffer>
#include <QImage>

namespace evrelle::pictures {

QByteArray image_bytes(const QImage& image) {
    const char* const unprepared = "An image could not be prepared for publication.";
    if (image.isNull()) throw Error(unprepared);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG") || bytes.isEmpty()) throw Error(unprepared);
    return bytes;
}

}  // namespace evrelle::pictures
