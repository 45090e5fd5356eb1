// The pieces the step screens share: bands of width, the wrapped confirmation, and the reading
// edition's cover preparation with its limits.
#include "common/error.h"
#include "fixtures/pictures.h"
#include "publish/publication_cover.h"
#include "publish/step_base.h"
#include "publish/wizard_steps.h"

#include <QElapsedTimer>
#include <QFontMetrics>
#include <QImage>
#include <QImageReader>
#include <QBuffer>
#include <QScrollArea>
#include <gtest/gtest.h>

using namespace evrelle;
using namespace evrelle::publish;

namespace {

class CountedContent : public ArrangedContent {
public:
    CountedContent() : ArrangedContent({650, 550, 1000}) { arrange(FIRST_WIDTH); }
    std::vector<int> layouts;

protected:
    void relayout(int band) override { layouts.push_back(band); }
};

TEST(ArrangedContent, ReLaysOnlyWhenAThresholdIsCrossed) {
    CountedContent content;
    EXPECT_EQ(content.layouts, std::vector<int>{3});
    const struct {
        int width;
        int band;
        bool relaid;
    } cases[] = {{1000, 3, false}, {999, 2, true}, {650, 2, false}, {649, 1, true},
                 {550, 1, false},  {549, 0, true}, {120, 0, false}, {1300, 3, true}};
    for (const auto& c : cases) {
        EXPECT_EQ(content.arrange(c.width), c.relaid) << c.width;
        EXPECT_EQ(content.band(), c.band) << c.width;
    }
    content.show();
    content.resize(700, 100);
    EXPECT_EQ(content.band(), 2);
}

TEST(StepDialog, AStepsPageTakesTheHeightTheButtonsLeave) {
    StepDialog dialog(nullptr, QStringLiteral("Cover"), QStringLiteral("Choose the cover."));
    auto* content = new QWidget;
    content->setMinimumHeight(2000);
    place_step_content(dialog, content);
    dialog.resize(1000, 900);
    dialog.layout()->activate();
    const auto* scroll = dialog.findChild<QScrollArea*>(QStringLiteral("PublishStepScroll"));
    ASSERT_TRUE(scroll);
    const int buttons = dialog.continue_button()->geometry().top();
    EXPECT_GT(scroll->geometry().bottom(), buttons - 40) << "the page ends well above the buttons";
}

TEST(Confirmation, WrapsAtSpacesWithinTheBoxLessThirtyAndKeepsItsSentence) {
    const QString sentence = QStringLiteral("I confirm that these details are accurate to the best of my knowledge.");
    Confirmation box(sentence);
    EXPECT_EQ(box.accessibleName(), sentence);
    box.show();
    for (const int width : {600, 260, 140, 60}) {
        box.resize(width, box.sizeHint().height());
        const QStringList lines = box.text().split('\n');
        EXPECT_EQ(lines.join(' '), sentence) << width;
        const int room = std::max(120, width - 30);
        for (const QString& line : lines) {
            // A word wider than the room stands alone.
            if (line.contains(' ')) {
                EXPECT_LE(box.fontMetrics().horizontalAdvance(line), room) << width;
            }
        }
        if (width == 600) {
            EXPECT_LE(lines.size(), 2);
        }
        if (width <= 140) {
            EXPECT_GE(lines.size(), 4);
        }
        EXPECT_EQ(box.accessibleName(), sentence);
    }
}

TEST(CoverPreparation, RefusesPastEitherLimitWithGroupedSizes) {
    const struct {
        QSize size;
        bool refused;
    } cases[] = {{{4000, 2000}, false}, {{4000, 2001}, true}, {{8192, 976}, false},
                 {{8193, 100}, true},   {{100, 8193}, true},  {{2828, 2828}, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(cover_size_refusal(c.size).has_value(), c.refused) << c.size.width() << "x" << c.size.height();
    }
    EXPECT_EQ(*cover_size_refusal({8193, 100}),
              "The cover is 8,193 × 100 pixels. Read covers must be at most 8 million pixels and 8,192 pixels per side. "
              "Choose a smaller image on the Cover step.");
    try {
        publication_cover_bytes(QImage());
        ADD_FAILURE() << "a null picture was prepared";
    } catch (const Error& error) {
        EXPECT_EQ(error.message(), COVER_MISSING);
    }
}

QImage decoded_png(const QByteArray& png) {
    QBuffer buffer;
    buffer.setData(png);
    QImageReader reader(&buffer, "png");
    return reader.read();
}

TEST(CoverPreparation, DropsAlphaOnlyWhenEveryPixelIsOpaqueAndNeverResizes) {
    QImage opaque(30, 45, QImage::Format_ARGB32);
    opaque.fill(QColor(200, 100, 50, 255));
    const QImage from_opaque = decoded_png(publication_cover_bytes(opaque));
    EXPECT_FALSE(from_opaque.hasAlphaChannel());
    EXPECT_EQ(from_opaque.size(), QSize(30, 45));
    EXPECT_EQ(from_opaque.pixelColor(10, 10), QColor(200, 100, 50));

    QImage one_clear = opaque;
    one_clear.setPixelColor(29, 44, QColor(0, 0, 0, 0));
    const QImage from_clear = decoded_png(publication_cover_bytes(one_clear));
    EXPECT_TRUE(from_clear.hasAlphaChannel());
    EXPECT_EQ(from_clear.pixelColor(29, 44).alpha(), 0);
}

TEST(CoverPreparation, AHeaderClaimingAHugePictureIsRefusedBeforeDecoding) {
    const QByteArray claim = evrelle::testing::png_claiming(30000, 30000);
    QElapsedTimer clock;
    clock.start();
    const CoverPreparation prepared = prepare_cover(claim);
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_EQ(prepared.outcome, CoverPreparation::Outcome::refused);
    EXPECT_EQ(prepared.size, QSize(30000, 30000));
    EXPECT_TRUE(prepared.message.startsWith("The cover is 30,000 × 30,000 pixels.")) << prepared.message.toStdString();

    EXPECT_EQ(prepare_cover("not a picture").outcome, CoverPreparation::Outcome::unreadable);
    const CoverPreparation small = prepare_cover(evrelle::testing::picture_bytes({16, 24}, "JPEG", 90));
    EXPECT_EQ(small.outcome, CoverPreparation::Outcome::prepared);
    EXPECT_EQ(decoded_png(small.png).size(), QSize(16, 24));
}

}  // namespace
