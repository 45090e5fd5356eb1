#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QList>
#include <QString>
#include <optional>

// Pictures from outside the program (a chosen file, clipboard bytes, a package someone sent) are
// untrusted; every one is decoded here and nowhere else.
namespace evrelle::pictures {

// The largest picture decoded at all, checked from the header before any pixel is read.
inline constexpr qint64 MAX_PIXELS = 40'000'000;
inline constexpr int MAX_SIDE = 30'000;

enum class Problem {
    none,
    unreadable,  // not a raster format we accept, damaged or truncated
    too_large,   // over MAX_PIXELS or MAX_SIDE
};

// What the header of a picture says, without decoding its pixels.
struct Probe {
    Problem problem = Problem::unreadable;
    QByteArray format;  // "png", "jpeg", "webp", "gif", "bmp" or "tiff"
    QSize size;         // as stored
    QSize upright_size; // once its orientation tag is applied
    bool ok() const { return problem == Problem::none; }
};

// Checks the format (raster formats only: PNG, JPEG, WebP, GIF, BMP and TIFF; never SVG, which
// can read local files), the size from the header and that the data is complete.
Probe probe(const QByteArray& bytes);

// What a structural check of a PNG or JPEG finds, without decoding a pixel: for a PNG, IHDR
// first, every chunk's CRC-32 right, IEND last and whether an animation control chunk precedes the
// image data; for a JPEG, segments and scans running up to the end-of-image marker. Stricter than
// `probe`, which accepts what the decoder can read; publication wants the file itself sound.
struct Structure {
    QByteArray format;      // "png", "jpeg", or empty for anything else
    bool sound = false;
    bool animated = false;  // PNG only; Qt's reader would show the first frame as a still
    QSize size;             // PNG only: the size IHDR states
};
Structure verify_structure(const QByteArray& bytes);

struct Decoded {
    Problem problem = Problem::unreadable;
    QImage image;  // turned upright by its orientation tag
    bool ok() const { return problem == Problem::none; }
};

// Decodes a probed picture; a damaged or truncated one is refused rather than returned half grey.
// With `at_least` (upright pixels), a JPEG is decoded at the smallest of 1/8, 1/4 or 1/2 of its
// size that still covers it, for a picture shown smaller than it is; other formats at full size.
Decoded decode(const QByteArray& bytes, QSize at_least = {});

// A picture over MAX_PIXELS or MAX_SIDE decoded at the largest size within both, proportions kept,
// turned upright. The reader scales while it decodes where its format allows (JPEG, and PNG that is
// not interlaced, a row at a time), so memory stays bounded; the toolkit's readers of the others
// (interlaced PNG, GIF, BMP, WebP, TIFF) can neither scale nor clip while reading, so those are
// decoded whole only within the decoder's allocation limit and refused as `too_large` beyond it.
// A picture within the limits decodes as `decode` does.
Decoded decode_within_limits(const QByteArray& bytes);

// The stricter rules for a picture file the author picks for the screen: read from a regular file
// only, the format told by the content alone among `formats` (the decoder of any other installed
// format is never reached), and large JPEGs decoded at a reduced scale while both sides stay at
// least `reduce_to` pixels.
struct FileRules {
    qint64 max_bytes = 0;
    QList<QByteArray> formats;  // of "png", "jpeg", "webp", "bmp"
    int reduce_to = 0;          // 0: always decode at full size
};

// Reads at most `max_bytes` from `path`; nothing when it is not a regular file (a named pipe or a
// device would block or never end), is larger, or cannot be read. Never blocks on the file type.
std::optional<QByteArray> read_regular_file(const QString& path, qint64 max_bytes);

// A picture file under `rules`, turned upright; `unreadable` also for a file that breaks them.
Decoded decode_file(const QString& path, const FileRules& rules);
// The same for bytes already read (the file's size and type checked by the caller).
Decoded decode_strict(const QByteArray& bytes, const FileRules& rules);

// Pictures the account service hands over (portraits, avatars) come from other people's uploads:
// a few bytes can claim gigabytes of pixels, so the header decides before any pixel is read.
inline constexpr int MAX_SERVICE_SIDE = 4096;

// A picture from the service: PNG, JPEG, WebP or BMP by content, refused as `too_large` from its
// header when a side passes MAX_SERVICE_SIDE, a JPEG decoded at a reduced scale while both sides
// stay at least `reduce_to` pixels (0: full size). Turned upright.
Decoded decode_service_picture(const QByteArray& bytes, int reduce_to = 0);

}  // namespace evrelle::pictures
