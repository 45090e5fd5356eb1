#pragma once

#include <QColor>

namespace evrelle::colors {

// Relative luminance of an sRGB colour, 0 (black) to 1 (white).
double luminance(const QColor& color);

// The text colour that reads best on `paper`: "#f5f0eb" or "#161412", whichever has the greater
// contrast ratio with it (the dark one on a tie).
QColor foreground(const QColor& paper);

// The colour of formatting marks on `paper`: per channel 42 % of the paper and 58 % of its
// `foreground`, so the marks stay quieter than the text on any paper.
QColor marker_color(const QColor& paper);

}  // namespace evrelle::colors
