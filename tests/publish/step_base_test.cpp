// The pieces the step screens share: bands of width, the wheel over a scrolled page's lists, the
// cards' shadow, the wrapped confirmation, and the reading
// edition's cover preparation with its limits.
#include "common/error.h"
#include "fixtures/pictures.h"
#include "publish/publication_cover.h"
#include "publish/publish_look.h"
#include "publish/step_base.h"
#include "publish/wizard_steps.h"
#include "theme/author_theme.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QImage>
#include <QImageReader>
#include <QBuffer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>

using namespace evrelle;
using namespace evrelle::publish;

namespace {

// Records the band of each new layout, so the tests can tell a real change from a call that left
// things alone. The thresholds are given out of order, and a band is the number of them that the
// width reaches: 700 reaches 550 and 650, which makes band 2.
class CountedContent : public ArrangedContent {
public:
    // The first arrangement is made in this body, not in the base class, because a virtual call
    // from the base constructor would not reach the override below, and `layouts` would not exist
    // yet.
    CountedContent() : ArrangedContent({650, 550, 1000}) { arrange(FIRST_WIDTH); }
    std::vector<int> layouts;

protected:
    void relayout(int band) override { layouts.push_back(band); }
};

TEST(ArrangedContent, ReLaysOnlyWhenAThresholdIsCrossed) {
    CountedContent content;
    EXPECT_EQ(content.layouts, std::vector<int>{3});
    // The rows are one sequence, as `relaid` depends on the band the row before left behind. A
    // threshold belongs to the wider band: 650 is still band 2 and 649 is band 1. The last row
    // jumps from band 0 to 3 in a single layout.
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
    // Here no one calls arrange: the resizing of a visible widget must do it by itself, from band
    // 3 to 2.
    content.resize(700, 100);
    EXPECT_EQ(content.band(), 2);
}

TEST(StepDialog, AStepsPageTakesTheHeightTheButtonsLeave) {
    StepDialog dialog(nullptr, QStringLiteral("Cover"), QStringLiteral("Choose the cover."));
    auto* content = new QWidget;
    // Far taller than the dialog's 900, so the page has a use for all the height it can get.
    content->setMinimumHeight(2000);
    place_step_content(dialog, content);
    dialog.resize(1000, 900);
    // The dialog is never shown, so its layout has to be carried out by hand before any geometry
    // is read.
    dialog.layout()->activate();
    const auto* scroll = dialog.findChild<QScrollArea*>(QStringLiteral("PublishStepScroll"));
    ASSERT_TRUE(scroll);
    const int buttons = dialog.continue_button()->geometry().top();
    // Allows for margins and spacing: the page may end up to 40 pixels above the Continue button,
    // but no further.
    EXPECT_GT(scroll->geometry().bottom(), buttons - 40) << "the page ends well above the buttons";
}

// A page taller than its dialog with a list and a number box near its top.
struct ScrolledPage {
    StepDialog dialog{nullptr, QStringLiteral("Rights"), QString()};
    // The list and the number box pass to the page's content when they are added to its layout, so
    // nothing here deletes them.
    QComboBox* list = new QComboBox;
    QSpinBox* number = new QSpinBox;
    QScrollBar* bar = nullptr;

    ScrolledPage() {
        list->addItems({"first", "second", "third"});
        number->setRange(0, 10);
        // The middle of the range, so that a step in either direction shows; at 0 a turn downwards
        // would change nothing.
        number->setValue(5);
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->addWidget(list);
        column->addWidget(number);
        // Makes the page much taller than the dialog's 600 pixels. Without it the scroll bar would
        // have no range and the wheel could not move it.
        column->addSpacing(3000);
        place_step_content(dialog, content);
        dialog.resize(800, 600);
        dialog.show();
        // A widget has the focus only while its window is the active one, so the focus half of the
        // test needs this after show().
        QApplication::setActiveWindow(&dialog);
        bar = dialog.findChild<QScrollArea*>(QStringLiteral("PublishStepScroll"))->verticalScrollBar();
    }
    // Sends one notch downwards: the angle is given in eighths of a degree, so -120 is 15 degrees.
    // sendEvent delivers at once, and an event the widget ignores goes on to its parents, so the
    // effect on the value or the page can be read straight afterwards.
    static void turn_wheel_down(QWidget* over) {
        const QPointF centre = QRectF(over->rect()).center();
        QWheelEvent wheel(centre, over->mapToGlobal(centre), {}, {0, -120}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(over, &wheel);
    }
};

TEST(StepPage, AWheelOverAnUnfocusedListOrNumberScrollsThePageAndAFocusedOneStepsItsValue) {
    const struct {
        const char* name;
        std::function<QWidget*(ScrolledPage&)> box;
        std::function<int(ScrolledPage&)> value;
    } cases[] = {
        {"list", [](ScrolledPage& page) -> QWidget* { return page.list; }, [](ScrolledPage& page) { return page.list->currentIndex(); }},
        {"number", [](ScrolledPage& page) -> QWidget* { return page.number; }, [](ScrolledPage& page) { return page.number->value(); }},
    };
    for (const auto& c : cases) {
        // A new page for each case, so that it starts at the top and without the focus in the box.
        ScrolledPage page;
        QWidget* box = c.box(page);
        const int before = c.value(page);
        ASSERT_EQ(page.bar->value(), 0);
        ScrolledPage::turn_wheel_down(box);
        EXPECT_EQ(c.value(page), before) << c.name;
        EXPECT_GT(page.bar->value(), 0) << c.name;
        EXPECT_FALSE(box->hasFocus()) << c.name << ": a wheel turn gave it the focus";

        box->setFocus();
        ASSERT_TRUE(box->hasFocus()) << c.name;
        // Read again after setFocus, so that only the second turn's effect on the page is
        // compared.
        const int scrolled = page.bar->value();
        ScrolledPage::turn_wheel_down(box);
        EXPECT_NE(c.value(page), before) << c.name;
        EXPECT_EQ(page.bar->value(), scrolled) << c.name;
    }
}

// A card on the dialog's background, its shadow given by `shade`, as the screen shows it.
QImage card_on_background(const std::function<void(QWidget*)>& shade) {
    // Draws the card without putting a window on the screen. The card's 220 by 140 at (40, 30)
    // leaves 60 pixels free on the right and 50 below, enough for a blur of 12 shifted by up to 8.
    // `shade` comes last, when the card has its final place and size, and the conversion gives the
    // images one pixel format to compare.
    QWidget background;
    background.setStyleSheet(QStringLiteral("background: #f8f5f1;"));
    background.resize(320, 220);
    auto* surface = new QFrame(&background);
    workspace::author_theme::style_surface(surface);
    surface->setGeometry(40, 30, 220, 140);
    shade(surface);
    return background.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

TEST(SoftShadow, LooksAsTheToolkitsDropShadowOfTheSameOutline) {
    const struct {
        QColor color;
        QPointF offset;
        int tolerance;  // the largest difference of a channel: a few levels, where a corner's edge is drawn
    } cases[] = {
        {QColor(75, 47, 25, 16), {0, 2}, 4},  // a card's
        // Darker and further, so that a wrong blur, offset or place would show.
        {QColor(40, 20, 10, 200), {5, 8}, 12},
    };
    for (const auto& c : cases) {
        const QImage toolkit = card_on_background([&](QWidget* surface) {
            // The card takes ownership of the effect and both go when the card does; the picture
            // has been taken by then.
            auto* effect = new QGraphicsDropShadowEffect(surface);
            effect->setBlurRadius(12);
            effect->setOffset(c.offset);
            effect->setColor(c.color);
            surface->setGraphicsEffect(effect);
        });
        const QImage soft = card_on_background([&](QWidget* surface) { soft_shadow(surface, 12, c.offset, c.color, card_outline); });
        // The same card without a shadow, against which the drawn pixels are counted.
        const QImage bare = card_on_background([](QWidget*) {});
        ASSERT_EQ(toolkit.size(), soft.size());
        int worst = 0, shaded = 0;
        for (int y = 0; y < toolkit.height(); ++y) {
            for (int x = 0; x < toolkit.width(); ++x) {
                const QRgb a = toolkit.pixel(x, y), b = soft.pixel(x, y);
                // Keeps the largest difference of any one channel over the whole picture, not an
                // average, so a small misplaced patch is enough to fail.
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b))});
                if (b != bare.pixel(x, y)) ++shaded;
            }
        }
        EXPECT_LE(worst, c.tolerance) << c.color.alpha();
        // Guards the comparison itself by showing that the soft shadow changed a real part of the
        // picture: over 1000 of its 70,400 pixels.
        EXPECT_GT(shaded, 1000) << c.color.alpha() << ": no shadow was drawn";
    }
}

TEST(Confirmation, WrapsAtSpacesWithinTheBoxLessThirtyAndKeepsItsSentenceMarkedRequired) {
    const QString sentence = QStringLiteral("I confirm that these details are accurate to the best of my knowledge.");
    Confirmation box(sentence);
    EXPECT_EQ(box.accessibleName(), sentence);
    EXPECT_EQ(box.accessibleDescription(), "Required");
    box.show();
    for (const int width : {600, 260, 140, 60}) {
        box.resize(width, box.sizeHint().height());
        const QStringList lines = box.text().split('\n');
        // Joining the lines with spaces must give back the sentence and its mark, so a break may
        // only replace a space: no word is split, lost or doubled.
        EXPECT_EQ(lines.join(' '), sentence + " *") << width;
        // The 30 pixels are kept off the text, but never below 120: 600 leaves 570, 260 leaves
        // 230, and both 140 and 60 give 120.
        const int room = std::max(120, width - 30);
        for (const QString& line : lines) {
            // A word wider than the room stands alone.
            if (line.contains(' ')) {
                EXPECT_LE(box.fontMetrics().horizontalAdvance(line), room) << width;
            }
        }
        if (width == 600) {
            // The limits on the number of lines catch what the width check cannot: a wrap that
            // breaks far too early when there is room, or one that hardly breaks when there is
            // little.
            EXPECT_LE(lines.size(), 2);
        }
        if (width <= 140) {
            EXPECT_GE(lines.size(), 4);
        }
        // Wrapping changes only the visible text; the spoken name gets neither line breaks nor the
        // star.
        EXPECT_EQ(box.accessibleName(), sentence);
    }
}

TEST(CoverPreparation, RefusesPastEitherLimitWithGroupedSizes) {
    // Both limits include their own value. 4000 × 2000 is exactly 8,000,000 pixels and passes, and
    // one more row makes 8,004,000 and fails. 8193 × 100 has only 819,300 pixels and is refused
    // for its side alone, whichever side that is.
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

// A failed decoding gives a null image, which the callers notice through its size, its pixels or
// its missing alpha channel.
QImage decoded_png(const QByteArray& png) {
    QBuffer buffer;
    buffer.setData(png);
    QImageReader reader(&buffer, "png");
    return reader.read();
}

TEST(CoverPreparation, DropsAlphaOnlyWhenEveryPixelIsOpaqueAndNeverResizes) {
    // The format has an alpha channel although no pixel uses it, so a result without one shows
    // that the pixels were looked at and not just the format.
    QImage opaque(30, 45, QImage::Format_ARGB32);
    opaque.fill(QColor(200, 100, 50, 255));
    const QImage from_opaque = decoded_png(publication_cover_bytes(opaque));
    EXPECT_FALSE(from_opaque.hasAlphaChannel());
    EXPECT_EQ(from_opaque.size(), QSize(30, 45));
    EXPECT_EQ(from_opaque.pixelColor(10, 10), QColor(200, 100, 50));

    QImage one_clear = opaque;
    // The very last pixel of the 30 by 45 picture, so a search that stops early would miss it.
    // `opaque` is untouched, as the copy separates from it on this write.
    one_clear.setPixelColor(29, 44, QColor(0, 0, 0, 0));
    const QImage from_clear = decoded_png(publication_cover_bytes(one_clear));
    EXPECT_TRUE(from_clear.hasAlphaChannel());
    EXPECT_EQ(from_clear.pixelColor(29, 44).alpha(), 0);
}

TEST(CoverPreparation, AHeaderClaimingAHugePictureIsRefusedBeforeDecoding) {
    // The header promises 900 million pixels, which would take about 3.6 GB at four bytes each. An
    // answer within a second, with the claimed size in it, shows that the header alone was enough
    // to refuse.
    const QByteArray claim = evrelle::testing::png_claiming(30000, 30000);
    QElapsedTimer clock;
    clock.start();
    const CoverPreparation prepared = prepare_cover(claim);
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_EQ(prepared.outcome, CoverPreparation::Outcome::refused);
    EXPECT_EQ(prepared.size, QSize(30000, 30000));
    EXPECT_TRUE(prepared.message.startsWith("The cover is 30,000 × 30,000 pixels.")) << prepared.message.toStdString();

    // Bytes that are no picture have an outcome of their own, apart from a picture that is merely
    // too large.
    EXPECT_EQ(prepare_cover("not a picture").outcome, CoverPreparation::Outcome::unreadable);
    const CoverPreparation small = prepare_cover(evrelle::testing::picture_bytes({16, 24}, "JPEG", 90));
    EXPECT_EQ(small.outcome, CoverPreparation::Outcome::prepared);
    // A JPEG goes in and a PNG comes out, with its dimensions unchanged.
    EXPECT_EQ(decoded_png(small.png).size(), QSize(16, 24));
}

}  // namespace
