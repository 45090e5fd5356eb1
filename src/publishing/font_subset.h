#pragma once
// Font subsets for the ebook: a font file cut down to the glyphs of the characters a book uses,
// as a PDF embeds its fonts.
#include <QByteArray>
#include <QString>
#include <set>

namespace evrelle::publishing {

// The characters of `text` added to `used`, one code point each.
void add_characters(std::set<char32_t>& used, const QString& text);

// The font in `font` holding only the glyphs of `used` (and what they draw on: accents, the
// glyphs its kept features substitute), its names and metrics kept; empty when the file is no
// font the subsetter can read.
QByteArray font_subset(const QByteArray& font, const std::set<char32_t>& used);

}  // namespace evrelle::publishing
