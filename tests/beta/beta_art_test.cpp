// The beta pages' line art: each glyph's strokes on the 40-unit grid at any size, the soft circle,
// the book for an unknown kind, and the intro bands' clip and bottom colours.
#include "beta/beta_art.h"

#include <QColor>
#include <QPointF>
#include <gtest/gtest.h>

using namespace evrelle::beta::beta_art;

namespace {

// The strongest alpha among the device pixels touching a grid point, so a point on a stroke reads
// as painted at every size whatever the antialiasing.
int alpha_at(const QImage& image, int size, QPointF grid) {
    const double scale = 2.0 * size / 40.0;
    const int x = static_cast<int>(grid.x() * scale);
    const int y = static_cast<int>(grid.y() * scale);
    int best = 0;
    for (int dy = -1; dy <= 0; ++dy) {
        for (int dx = -1; dx <= 0; ++dx) best = std::max(best, image.pixelColor(x + dx, y + dy).alpha());
    }
    return best;
}

TEST(BetaArtIcon, StrokesEachGlyphOnTheGridAtEverySize) {
    const struct {
        const char* kind;
        QPointF on, off;
    } cases[] = {
        {"left", {16, 20}, {24, 20}},
        {"right", {24, 20}, {16, 20}},
        {"readers", {16, 9}, {29, 7}},
        {"add", {29, 7}, {20, 3}},
        {"comment", {20, 16}, {26, 31}},
        {"progress", {22, 22}, {22, 14}},
        {"info", {20, 14}, {20, 16.5}},
        {"book-readers", {29, 24}, {22, 5}},
        {"book", {15, 20}, {22, 28}},
    };
    for (int size : {20, 52}) {
        for (const auto& c : cases) {
            const QImage image = icon_image(QString::fromLatin1(c.kind), size, false);
            SCOPED_TRACE(std::string(c.kind) + " at " + std::to_string(size));
            EXPECT_EQ(image.size(), QSize(2 * size, 2 * size));
            EXPECT_EQ(image.devicePixelRatio(), 2.0);
            EXPECT_GE(alpha_at(image, size, c.on), 128);
            EXPECT_EQ(alpha_at(image, size, c.off), 0);
        }
    }
}

TEST(BetaArtIcon, StrokeAndFillColours) {
    const QImage flat = icon_image(QStringLiteral("left"), 52, false);
    // The middle of the chevron's corner is covered by the pen whole.
    EXPECT_EQ(flat.pixelColor(41, 52).rgb(), QColor(STROKE_COLOR).rgb());
    const QImage readers = icon_image(QStringLiteral("book-readers"), 40, false);
    EXPECT_EQ(readers.pixelColor(58, 56), QColor("#fff9f1"));
}

TEST(BetaArtIcon, SoftPutsTheCircleBehindOnlyWhenAsked) {
    const QImage soft = icon_image(QStringLiteral("left"), 36);
    const QImage flat = icon_image(QStringLiteral("left"), 36, false);
    EXPECT_EQ(soft.pixelColor(36, 10), QColor(SOFT_COLOR));
    EXPECT_EQ(flat.pixelColor(36, 10).alpha(), 0);
    // Outside the circle, in the corner, both stay transparent.
    EXPECT_EQ(soft.pixelColor(1, 1).alpha(), 0);
}

TEST(BetaArtIcon, AnUnknownKindDrawsTheBook) {
    EXPECT_EQ(icon_image(QStringLiteral("no such glyph"), 20), icon_image(QStringLiteral("book"), 20));
    EXPECT_EQ(icon_image(QString(), 20), icon_image(QStringLiteral("book"), 20));
    EXPECT_NE(icon_image(QStringLiteral("left"), 20), icon_image(QStringLiteral("book"), 20));
}

TEST(BetaArtIntro, BandsEndAtHalfTheirAlphaRoundedDown) {
    const int expected[] = {24, 17, 11};
    for (std::size_t i = 0; i < INTRO_BANDS.size(); ++i) {
        const QColor bottom = bottom_color(INTRO_BANDS[i]);
        EXPECT_EQ(bottom.alpha(), expected[i]);
        EXPECT_EQ(bottom.rgb(), INTRO_BANDS[i].color.rgb());
    }
}

TEST(BetaArtIntro, PaintsTheBandsInsideTheRoundedClip) {
    const QImage image = intro_image(QSize(400, 136));
    // Above the highest band and outside the clip nothing is painted.
    EXPECT_EQ(image.pixelColor(200, 40).alpha(), 0);
    EXPECT_EQ(image.pixelColor(200, 135).alpha(), 0);
    EXPECT_EQ(image.pixelColor(0, 120).alpha(), 0);
    EXPECT_EQ(image.pixelColor(3, 133).alpha(), 0);
    // The bands rise towards the sides: painted at the side where the middle is still empty.
    EXPECT_GT(image.pixelColor(20, 100).alpha(), 0);
    EXPECT_EQ(image.pixelColor(200, 100).alpha(), 0);
    EXPECT_GT(image.pixelColor(200, 132).alpha(), 0);
    // The third band shows at the sides only: the side's bottom holds more colour than the middle's.
    EXPECT_GT(image.pixelColor(30, 132).alpha(), image.pixelColor(200, 132).alpha());
}

}  // namespace
