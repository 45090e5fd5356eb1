#pragma once

#include <QColor>

// Colour arithmetic for what is drawn on screen over a chosen paper or highlight.
namespace evrelle::colors {

// The relative luminance (0 to 1) of an sRGB colour, as contrast rules define it.
double luminance(const QColor& color);

// The text colour that reads best on `paper`: "#f5f0eb" when its contrast ratio is strictly
// greater than that of "#161412", else "#161412".
QColor foreground(const QColor& paper);

// Formatting marks on `paper`: 42 % of the paper and 58 % of its foreground, per channel, opaque.
QColor marker_color(const QColor& paper);

}  // namespace evrelle::colors
