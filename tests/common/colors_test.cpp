// Screen colours over a paper: luminance, the readable text colour and the formatting marks.
#include "common/images/colors.h"

#include <gtest/gtest.h>
#include <cmath>

using namespace evrelle;

TEST(Colors, TextAndMarksFollowThePaper) {
    struct Case {
        const char* paper;
        const char* text;
        const char* marks;  // empty: not checked
    } cases[] = {
        {"#ffffff", "#161412", "#787776"},
        {"#303633", "#f5f0eb", ""},  // Dark Paper
        {"#292f2d", "#f5f0eb", ""},  // the night paper
        {"#ffff00", "#161412", ""},
        {"#000000", "#f5f0eb", ""},
        {"#4a6680", "#f5f0eb", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paper);
        const QColor paper(QString::fromLatin1(c.paper));
        EXPECT_EQ(colors::foreground(paper).name(), QString::fromLatin1(c.text));
        if (*c.marks) EXPECT_EQ(colors::marker_color(paper).name(), QString::fromLatin1(c.marks));
        EXPECT_EQ(colors::marker_color(paper).alpha(), 255);
    }
    EXPECT_GT(colors::luminance(colors::foreground(QColor(0x29, 0x2f, 0x2d))), colors::luminance(QColor(0x29, 0x2f, 0x2d)));
}

TEST(Colors, LuminanceOfKnownColoursAndTheSwitchWhereBothContrastsMeet) {
    EXPECT_DOUBLE_EQ(colors::luminance(Qt::white), 1.0);
    EXPECT_DOUBLE_EQ(colors::luminance(Qt::black), 0.0);
    EXPECT_NEAR(colors::luminance(QColor(0x80, 0x80, 0x80)), 0.2158605, 1e-6);

    // Below the luminance where both contrast ratios are equal the light text wins, above it the
    // dark one; the two 16-bit greys around that point show the switch sits exactly there.
    const double light = colors::luminance(QColor(0xf5, 0xf0, 0xeb));
    const double dark = colors::luminance(QColor(0x16, 0x14, 0x12));
    const double tie = std::sqrt((light + 0.05) * (dark + 0.05)) - 0.05;  // equal ratios on both sides
    // A 16-bit grey lands close enough to show which side of the tie each neighbour falls on.
    int below = 0;
    for (int level = 0; level <= 65535; ++level)
        if (colors::luminance(QColor::fromRgba64(quint16(level), quint16(level), quint16(level))) <= tie) below = level;
    EXPECT_EQ(colors::foreground(QColor::fromRgba64(quint16(below), quint16(below), quint16(below))).name(),
              QStringLiteral("#f5f0eb"));
    EXPECT_EQ(colors::foreground(QColor::fromRgba64(quint16(below + 1), quint16(below + 1), quint16(below + 1))).name(),
              QStringLiteral("#161412"));
}
