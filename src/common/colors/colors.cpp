/*
 * Derives readable text and mark colours from a paper colour. foreground compares two fixed
 * colours by their contrast with the paper, and marker_color blends the winner with the paper.
 */
#include "common/colors/colors.h"

#include <algorithm>
#include <cmath>

namespace evrelle::colors {

namespace {

double contrast_ratio(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    // The lighter colour goes on top, so argument order does not matter: black and white give 1.05
    // / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

double luminance(const QColor& color) {
    auto channel = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

QColor foreground(const QColor& paper) {
    const QColor light(QStringLiteral("#f5f0eb"));
    const QColor dark(QStringLiteral("#161412"));
    return contrast_ratio(light, paper) > contrast_ratio(dark, paper) ? light : dark;
}

QColor marker_color(const QColor& paper) {
    const QColor text = foreground(paper);
    auto mix = [](int paper_channel, int text_channel) {
        // White paper with the dark text gives red 0.42 * 255 + 0.58 * 22 = 119.86, so 120.
        return int(std::nearbyint(0.42 * paper_channel + 0.58 * text_channel));
    };
    return QColor(mix(paper.red(), text.red()), mix(paper.green(), text.green()), mix(paper.blue(), text.blue()));
}

}  // namespace evrelle::colors
