#pragma once

#include <QByteArray>

class QImage;

namespace evrelle::pictures {

// A picture as the PNG bytes the program publishes and fingerprints: the toolkit's PNG writer with
// its default settings, so the same pixels always give the same bytes. Throws Error "An image
// could not be prepared for publication." for a null picture or one the writer refuses.
QByteArray image_bytes(const QImage& image);

}  // namespace evrelle::pictures
