#pragma once
// The reading edition's cover: the chosen picture prepared once as a lossless PNG within the
// reading app's limits. The Cover step checks a cover with it, the draft sync uploads its result
// and the edition build stores it.
#include "common/reading_edition.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <optional>

namespace evrelle::publish {

using reading_edition::MAX_COVER_BYTES;
using reading_edition::MAX_COVER_PIXELS;
using reading_edition::MAX_COVER_SIDE;

inline constexpr const char* COVER_MISSING =
    "The publication cover is missing or unreadable. Choose a JPEG or PNG on the Cover step.";

// The refusal of a cover of `size` pixels ("The cover is 9,000 × 100 pixels. …"), nothing when it
// is within the pixel and side limits.
std::optional<QString> cover_size_refusal(QSize size);

// The prepared cover of a decoded picture: the alpha channel dropped when every pixel is opaque,
// lossless PNG (compressed harder only when the first result passes the cap), never resized.
// Throws Error with the author's sentence for a null picture, one over the limits or a result
// over 4 MiB.
QByteArray publication_cover_bytes(const QImage& image);

// The preparation of a cover file's bytes.
struct CoverPreparation {
    enum class Outcome { prepared, unreadable, refused };
    Outcome outcome = Outcome::unreadable;
    QSize size;          // upright pixels, once known
    QByteArray png;      // the prepared cover when prepared
    QString message;     // the refusal's sentence when refused
};

// Prepares a cover from its file bytes: the size read from the header first, so a picture over the
// limits is refused before any pixel is decoded; the pixels through the one picture reader. Kept
// by the bytes' SHA-256 (the last few), so one cover is prepared once for the Cover step, the
// draft sync and the edition build. Blocking; any thread.
CoverPreparation prepare_cover(const QByteArray& source);

// A cover's picture for a preview at most `side` pixels on its shorter side: a large JPEG decoded
// at a reduced scale (an eighth of the work for a photograph), anything else whole; null when the
// bytes do not decode.
QImage cover_preview_image(const QByteArray& source, int side);

}  // namespace evrelle::publish
