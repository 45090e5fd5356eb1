// The hand-written pixel kernels against values worked out by hand.
#include "common/images/kernels.h"

#include <gtest/gtest.h>
#include <cmath>

using namespace evrelle;

namespace {

QImage grey_image(int width, int height, int fill = 0) {
    QImage image(width, height, QImage::Format_Grayscale8);
    image.fill(fill);
    return image;
}

}  // namespace

TEST(Kernels, GaussianOfAnImpulseHasTheRequestedSpreadAndKeepsItsMass) {
    for (double sigma : {2.0, 4.0, 8.0}) {
        SCOPED_TRACE(sigma);
        // A vertical stripe: the vertical passes leave it as it is, so one row shows the 1-D kernel.
        const int width = 301, height = 3;
        QImage image(width, height, QImage::Format_RGBA8888);
        image.fill(Qt::black);
        for (int y = 0; y < height; ++y) image.setPixelColor(width / 2, y, QColor(255, 255, 255));
        const QImage blurred = kernels::gaussian_blur(image, sigma);
        double mass = 0, spread = 0;
        for (int x = 0; x < width; ++x) {
            const double value = QColor(blurred.pixel(x, 1)).red();
            mass += value;
            spread += value * (x - width / 2) * (x - width / 2);
        }
        EXPECT_NEAR(mass, 255.0, 255.0 * 0.03);
        // Rounding to 8 bits cuts the faint tails, which narrows the measured spread a little.
        EXPECT_NEAR(std::sqrt(spread / mass), sigma, sigma * 0.06);
        // Symmetric and falling from the centre.
        for (int d = 1; d < 3 * sigma; ++d) {
            EXPECT_NEAR(QColor(blurred.pixel(width / 2 - d, 1)).red(), QColor(blurred.pixel(width / 2 + d, 1)).red(), 1);
            EXPECT_GE(QColor(blurred.pixel(width / 2 + d - 1, 1)).red() + 1, QColor(blurred.pixel(width / 2 + d, 1)).red());
        }
    }
    // A flat picture stays flat, edges included; sigma 0 changes nothing.
    const QImage flat = kernels::gaussian_blur(grey_image(40, 30, 77), 64);
    for (int y = 0; y < 30; y += 7)
        for (int x = 0; x < 40; x += 7) EXPECT_EQ(qGray(flat.pixel(x, y)), 77);
    QImage dot = grey_image(5, 5);
    dot.scanLine(2)[2] = 200;
    EXPECT_EQ(kernels::gaussian_blur(dot, 0), dot);
}

TEST(Kernels, LanczosKeepsARampAndAFlatColour) {
    // A linear ramp halved: each output pixel sits midway between two source pixels, where the
    // symmetric filter must give the ramp's own value.
    QImage ramp = grey_image(128, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 128; ++x) ramp.scanLine(y)[x] = uchar(x * 2);
    const QImage half = kernels::lanczos_resize(ramp, {64, 4});
    ASSERT_EQ(half.size(), QSize(64, 4));
    ASSERT_EQ(half.format(), QImage::Format_Grayscale8);
    for (int x = 4; x < 60; ++x) EXPECT_NEAR(qGray(half.pixel(x, 2)), 4 * x + 1, 1) << x;
    // Enlarging is possible too; a flat colour stays exactly that colour.
    QImage flat(30, 20, QImage::Format_RGB32);
    flat.fill(QColor(10, 120, 250));
    for (QSize size : {QSize(7, 5), QSize(31, 47)}) {
        const QImage resized = kernels::lanczos_resize(flat, size);
        ASSERT_EQ(resized.size(), size);
        EXPECT_EQ(resized.pixelColor(size.width() / 2, size.height() / 2), QColor(10, 120, 250));
        EXPECT_EQ(resized.pixelColor(0, 0), QColor(10, 120, 250));
    }
    EXPECT_TRUE(kernels::lanczos_resize(flat, {0, 5}).isNull());
}

TEST(Kernels, FitWithinShrinksOnlyAndKeepsTheAspect) {
    EXPECT_EQ(kernels::fit_within({4000, 3000}, {1920, 1920}), QSize(1920, 1440));
    EXPECT_EQ(kernels::fit_within({1440, 1920}, {1024, 1024}), QSize(768, 1024));
    EXPECT_EQ(kernels::fit_within({160, 90}, {1920, 1920}), QSize(160, 90));
    EXPECT_EQ(kernels::fit_within({30000, 1}, {1920, 1920}), QSize(1920, 1));
}

TEST(Kernels, SaturationBlendsWithTheLumaGrey) {
    QImage image(1, 1, QImage::Format_RGBA8888);
    image.setPixelColor(0, 0, QColor(200, 100, 0, 128));
    // Luma of (200, 100, 0) is 118.5.
    const struct {
        double factor;
        QColor expected;
    } cases[] = {{1.0, QColor(200, 100, 0, 128)}, {0.0, QColor(118, 118, 118, 128)}, {0.55, QColor(163, 108, 53, 128)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.factor);
        EXPECT_EQ(kernels::saturate(image, c.factor).pixelColor(0, 0), c.expected);
    }
}
