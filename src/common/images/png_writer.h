#pragma once

#include <QByteArray>

class QImage;

namespace evrelle::pictures {

// libdeflate's fastest level: on photos within a few per cent of zlib's default level, at a
// tenth of its time (the filters do most of the work).
inline constexpr int FASTEST_DEFLATE_LEVEL = 1;

// A picture as PNG, written by the program itself: 8 bits a channel, grey for a grey picture,
// RGBA when the picture's format has alpha (un-premultiplied), else RGB; each row filtered as
// libpng would choose (the smallest sum of absolute differences), one DEFLATE pass over all of
// it. The toolkit's writer at its defaults costs a photo about a second of processor time; this
// one a few tens of milliseconds, at about the same size. Its colour profile (when it has one) and
// resolution are kept. Deeper pictures (16 bits and floating point a channel) are left to the
// toolkit's writer at its defaults, so no precision is lost. The same pixels always give the same
// bytes. Empty when the picture is null or cannot be written. `level` is libdeflate's, 1 to 12:
// the fastest serves pictures written often; a stronger one a picture written once whose size
// counts.
QByteArray write_png(const QImage& image, int level = FASTEST_DEFLATE_LEVEL);

}  // namespace evrelle::pictures
