#pragma once
// The beta reading hub's cover pictures: the plain typographic cover drawn when a book has none.
#include <QImage>
#include <QRect>
#include <QString>
#include <vector>

namespace evrelle::beta {

inline constexpr const char* BETA_EDITION_LABEL = "BETA READING EDITION";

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
