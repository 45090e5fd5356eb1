/*
 * Chooses ink for a paper colour: both candidate texts are measured against the paper by luminance
 * and contrast, and the winner is blended back into the paper for formatting marks, which
 * therefore follow the text colour.
 */
#include "common/images/colors.h"

#include <algorithm>
#include <cmath>

namespace evrelle::colors {

namespace {

// The order of the arguments does not matter, and 0.05 keeps the divisor above zero: white against
// black gives 1.05 / 0.05 = 21.
double contrast(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

}  // namespace

double luminance(const QColor& color) {
    const QColor rgb = color.toRgb();
    auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

QColor foreground(const QColor& paper) {
    static const QColor light(0xf5, 0xf0, 0xeb);
    static const QColor dark(0x16, 0x14, 0x12);
    const double level = luminance(paper);
    return contrast(level, luminance(light)) > contrast(level, luminance(dark)) ? light : dark;
}

QColor marker_color(const QColor& paper) {
    const QColor base = paper.toRgb();
    const QColor text = foreground(base);
    auto mix = [](double p, double f) { return 0.42 * p + 0.58 * f; };
    return QColor::fromRgbF(float(mix(base.redF(), text.redF())), float(mix(base.greenF(), text.greenF())),
                            float(mix(base.blueF(), text.blueF())), 1.0f);
}

}  // namespace evrelle::colors
