#pragma once
// The beta reading pages' line art, painted with QtGui alone so tools and tests draw it without
// widgets: the small icons on a 40-unit grid and the intro panel's three wave-shaped bands. No
// image file is read.
#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>
#include <array>

class QPainter;

namespace evrelle::beta::beta_art {

inline constexpr const char* TEXT_COLOR = "#302820";
inline constexpr const char* MUTED_COLOR = "#756452";
inline constexpr const char* STROKE_COLOR = "#a65329";
inline constexpr const char* SOFT_COLOR = "#f3e6d5";
inline constexpr QColor SHADOW_COLOR{75, 48, 25, 24};

// One of the intro panel's bands: where its top edge sits at the sides and in the middle, as
// fractions of the panel's height, and its colour at that edge.
struct Band {
    double edge;
    double centre;
    QColor color;
};
inline constexpr std::array<Band, 3> INTRO_BANDS{{
    {0.68, 0.94, QColor(255, 205, 91, 48)},
    {0.80, 0.98, QColor(246, 133, 24, 34)},
    // Its centre lies below the panel, so it only shows towards the sides.
    {0.90, 1.01, QColor(219, 73, 0, 23)},
}};

// The glyph of `kind` ("left", "right", "readers", "add", "comment", "progress", "info",
// "book-readers"; any other kind is the book) on a transparent picture of 2·size pixels a side
// with a device pixel ratio of 2. `soft` puts a pale circle behind the strokes.
QImage icon_image(const QString& kind, int size = 36, bool soft = true);

// The band's colour at the panel's bottom: its alpha halved, rounded down.
QColor bottom_color(const Band& band);

// Paints the three bands over a panel of `size` whose background is already painted, clipped one
// pixel inside its rounded border.
void paint_intro_bands(QPainter& painter, const QSize& size);

// The bands alone on a transparent picture of `size`.
QImage intro_image(const QSize& size);

}  // namespace evrelle::beta::beta_art
