#include "common/colors/colors.h"

#include <gtest/gtest.h>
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
