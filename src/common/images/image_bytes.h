#pragma once

#include <QByteArray>

class QImage;

namespace evrelle::pictures {

// A picture as the PNG bytes the program publishes and fingerprints: the toolkit's PNG writer with
// its default settings, so the same pixels always give the same bytes. Throws Error "An image
// could not be prepared for publication." for a null picture or one the writer refuses. Each
// picture (by its cache key) is encoded once; later calls get the kept bytes.
QByteArray image_bytes(const QImage& image);
// Whether the picture's PNG bytes are kept, so that `image_bytes` costs nothing.
bool has_image_bytes(const QImage& image);

}  // namespace evrelle::pictures
