#pragma once
// The beta reading hub's cover pictures: the bytes the reader journal keeps of a chosen cover, and
// the plain typographic cover drawn when a book has none.
#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>
#include <vector>

namespace evrelle::beta {

inline constexpr const char* BETA_EDITION_LABEL = "BETA READING EDITION";
inline constexpr int COVER_BOX_WIDTH = 600;
inline constexpr int COVER_BOX_HEIGHT = 900;
// A PNG larger than this is sent as JPEG instead.
inline constexpr qsizetype MAX_COVER_PNG_BYTES = 250000;
inline constexpr int COVER_JPEG_QUALITY = 85;

// The chosen cover scaled smoothly to the largest size that fits 600 by 900 (smaller pictures are
// enlarged), as PNG, or as JPEG of quality 85 when the PNG passes 250,000 bytes. Throws Error
// "This cover could not be saved" when the picture cannot be encoded.
QByteArray image_bytes(const QImage& image);

// One line of the generated cover: its box on the 400 by 600 canvas and its text.
struct CoverText {
    QRect box;
    QString text;
};

// What the generated cover writes, top to bottom: the product word, the title ("Your manuscript"
// when empty), the author (may be empty) and the edition label as given.
std::vector<CoverText> placeholder_texts(const QString& title, const QString& author, const QString& edition_label);

// A 400 by 600 generated cover: warm paper, an inset frame and spine line, "EVRELLE" at the top,
// the title ("Your manuscript" when blank) and the author wrapped in the middle, the edition label
// at the bottom. Text that does not fit its box is clipped, never shortened or scaled.
QImage placeholder(const QString& title, const QString& author,
                   const QString& edition_label = QString::fromLatin1(BETA_EDITION_LABEL));

}  // namespace evrelle::beta
