#include "common/colors/colors.h"

#include <gtest/gtest.h>
#include <cmath>
#include <vector>

using namespace evrelle::colors;

TEST(Colors, TextAndMarksReadOnEveryPaper) {
    struct Case {
        const char* paper;
        const char* text;
        const char* marks;  // 42 % paper and 58 % text per channel
    };
    const std::vector<Case> cases = {{"#ffffff", "#161412", "#787776"},
                                     {"#292f2d", "#f5f0eb", "#9f9f9b"},
                                     {"#ffff00", "#161412", "#78770a"},
                                     {"#000000", "#f5f0eb", "#8e8b88"},
                                     {"#4a6680", "#f5f0eb", "#adb6be"}};
    for (const Case& c : cases) {
        const QColor paper(QString::fromLatin1(c.paper));
        EXPECT_EQ(foreground(paper).name(), QString::fromLatin1(c.text)) << c.paper;
        EXPECT_EQ(marker_color(paper).name(), QString::fromLatin1(c.marks)) << c.paper;
    }
}

TEST(Colors, LuminanceFollowsTheSrgbCurve) {
    EXPECT_DOUBLE_EQ(luminance(Qt::black), 0.0);
    EXPECT_DOUBLE_EQ(luminance(Qt::white), 1.0);
    // Below the knee the curve is linear: 10 / 255 / 12.92 on every channel.
    EXPECT_NEAR(luminance(QColor(10, 10, 10)), 10.0 / 255 / 12.92, 1e-9);
    EXPECT_NEAR(luminance(QColor(128, 128, 128)), 0.2158605, 1e-6);
    EXPECT_NEAR(luminance(QColor(0, 255, 0)), 0.7152, 1e-9);
}

TEST(Colors, TheTextSwitchesWhereBothContrastsMeet) {
    EXPECT_DOUBLE_EQ(luminance(Qt::white), 1.0);
    EXPECT_DOUBLE_EQ(luminance(Qt::black), 0.0);
    EXPECT_EQ(foreground(QColor(0x30, 0x36, 0x33)).name(), QStringLiteral("#f5f0eb"));  // Dark Paper
    // Below the luminance where both contrast ratios are equal the light text wins, above it the
    // dark one; the two 16-bit greys around that point show the switch sits exactly there.
    const double light = luminance(QColor(0xf5, 0xf0, 0xeb));
    const double dark = luminance(QColor(0x16, 0x14, 0x12));
    const double tie = std::sqrt((light + 0.05) * (dark + 0.05)) - 0.05;
    int below = 0;
    for (int level = 0; level <= 65535; ++level)
        if (luminance(QColor::fromRgba64(quint16(level), quint16(level), quint16(level))) <= tie) below = level;
    EXPECT_EQ(foreground(QColor::fromRgba64(quint16(below), quint16(below), quint16(below))).name(),
              QStringLiteral("#f5f0eb"));
    EXPECT_EQ(foreground(QColor::fromRgba64(quint16(below + 1), quint16(below + 1), quint16(below + 1))).name(),
              QStringLiteral("#161412"));
}
