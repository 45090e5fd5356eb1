// The beta pages' drawing kit in widgets: label colours and weights, markup shown as typed, the
// shadow that its owner can lift, the icon label and the intro panel painting over its style.
#include "beta/beta_art.h"
#include "beta/ui/beta_page_art.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPixmap>
#include <gtest/gtest.h>
#include <memory>

using namespace evrelle::beta;

namespace {

// The sizes 17 and 18 stand on both sides of the step to semibold, and each side of it has one
// muted and one plain case. So the table shows that size alone picks the weight and muted alone
// picks the colour.
TEST(BetaPageArt, LabelsTakeTheirColourAndWeightFromSizeAndMuted) {
    const struct {
        int size;
        bool muted;
        const char* color;
        bool semibold;
    } cases[] = {
        {14, false, "#302820", false},
        {17, true, "#756452", false},
        {18, false, "#302820", true},
        {24, true, "#756452", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        std::unique_ptr<QLabel> label(beta_art::label(QStringLiteral("Reader List"), c.size, c.muted));
        // The label is never shown, so it is polished by hand: Qt applies style sheet colours and
        // fonts to a widget's palette and font no earlier than that.
        label->ensurePolished();
        EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(c.color));
        EXPECT_EQ(label->font().pixelSize(), c.size);
        EXPECT_EQ(label->font().weight(), c.semibold ? QFont::DemiBold : QFont::Normal);
        EXPECT_TRUE(label->wordWrap());
    }
}

TEST(BetaPageArt, LabelShowsMarkupAsTyped) {
    std::unique_ptr<QLabel> label(beta_art::label(QStringLiteral("<b>Tom & Jerry</b>")));
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), QStringLiteral("<b>Tom & Jerry</b>"));
}

TEST(BetaPageArt, ShadowIsInstalledAndReturnedForLaterChanges) {
    QWidget widget;
    QGraphicsDropShadowEffect* effect = beta_art::shadow(&widget);
    EXPECT_EQ(widget.graphicsEffect(), effect);
    EXPECT_EQ(effect->blurRadius(), 16);
    EXPECT_EQ(effect->offset(), QPointF(0, 3));
    EXPECT_EQ(effect->color(), QColor(75, 48, 25, 24));
    // A widget holds one graphics effect, and Qt deletes the former when another is set. This call
    // therefore comes last, and effect is not read after it.
    EXPECT_EQ(beta_art::shadow(&widget, 20, 4)->offset(), QPointF(0, 4));
}

TEST(BetaPageArt, IconIsAFixedSquareHoldingTheGlyphAtDoubleDensity) {
    std::unique_ptr<QLabel> icon(beta_art::icon(QStringLiteral("left"), 20, false));
    EXPECT_EQ(icon->minimumSize(), QSize(20, 20));
    EXPECT_EQ(icon->maximumSize(), QSize(20, 20));
    const QPixmap pixmap = icon->pixmap();
    EXPECT_EQ(pixmap.devicePixelRatio(), 2.0);
    // At a ratio of 2.0 an image of 40 pixels fills 20 layout pixels, so the glyph stays sharp on
    // dense screens without enlarging the label.
    EXPECT_EQ(pixmap.toImage(), beta_art::icon_image(QStringLiteral("left"), 20, false));
}

TEST(BetaPageArt, IntroPanelPaintsTheBandsOverItsOwnBackground) {
    beta_art::BetaIntroPanel panel;
    // The object name has to match the #BetaIntro selector below, or the sheet would not apply to
    // the panel.
    panel.setObjectName(QStringLiteral("BetaIntro"));
    panel.setStyleSheet(QStringLiteral(
        "#BetaIntro { background: #fff9ef; border: 1px solid #e2d2bc; border-radius: 14px; }"));
    panel.resize(400, 136);
    const QImage image = panel.grab().toImage();
    EXPECT_EQ(image.pixelColor(200, 40).rgb(), QColor("#fff9ef").rgb());
    // The point lies 6 pixels above the bottom edge and 30 from the left, clear of the 14-pixel
    // rounded corner, so a differing colour there comes from the painting and not from a cut
    // corner.
    EXPECT_NE(image.pixelColor(30, 130).rgb(), QColor("#fff9ef").rgb());
}

}  // namespace
