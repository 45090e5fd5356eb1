// The generated cover: what it writes and where, and that an empty author leaves its box blank.
#include "beta/cover_images.h"
#include "common/error.h"
#include "support/test_support.h"

#include <QColor>
#include <gtest/gtest.h>

using namespace evrelle::beta;

namespace {

// True if every pixel of the box has the paper colour. QRect's bottom and right are the last row
// and column inside the box, hence the inclusive loops.
bool blank(const QImage& image, const QRect& box) {
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            if (image.pixelColor(x, y) != QColor("#ede0ce")) return false;
        }
    }
    return true;
}

// Only a title of length zero gets the default. Two spaces are kept as they are, and an empty
// author stays an empty text in its box.
TEST(Placeholder, WritesItsFourLinesWithTheDefaultTitleAndTheLabelAsGiven) {
    const struct {
        QString title, author, label, shown_title;
    } cases[] = {
        {"", "Ada", BETA_EDITION_LABEL, "Your manuscript"},
        {"The Lake", "", "EVRELLE READ", "The Lake"},
        {"  ", "Ada", "edition label as passed", "  "},
    };
    for (const auto& c : cases) {
        const std::vector<CoverText> texts = placeholder_texts(c.title, c.author, c.label);
        ASSERT_EQ(texts.size(), 4u);
        EXPECT_EQ(texts[0].text, "EVRELLE");
        EXPECT_EQ(texts[1].text, c.shown_title);
        EXPECT_EQ(texts[2].text, c.author);
        EXPECT_EQ(texts[3].text, c.label);
        EXPECT_EQ(texts[2].box, QRect(65, 410, 270, 65));
    }
}

TEST(Placeholder, DrawsOnWarmPaperAndLeavesAnEmptyAuthorBlank) {
    evrelle::testing::ensure_bundled_fonts();
    const QImage cover = placeholder("The Lake", "");
    EXPECT_EQ(cover.size(), QSize(400, 600));
    EXPECT_EQ(cover.pixelColor(5, 5), QColor("#ede0ce"));
    EXPECT_NE(cover.pixelColor(45, 300), QColor("#ede0ce"));  // the spine line
    // The same box that placeholder_texts gives the author line, so a change to that layout has to
    // be made here too.
    EXPECT_TRUE(blank(cover, QRect(65, 410, 270, 65)));
    EXPECT_FALSE(blank(cover, QRect(65, 170, 270, 225)));
    EXPECT_FALSE(blank(cover, QRect(60, 515, 300, 30)));
    EXPECT_FALSE(blank(placeholder("The Lake", "Ada"), QRect(65, 410, 270, 65)));
}

}  // namespace

namespace {

QImage filled(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// A picture whose pixels do not repeat, so no PNG of it stays small.
QImage noise(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    // The fixed start value gives the same picture on every run, and the unsigned arithmetic wraps
    // without undefined behaviour.
    quint32 state = 12345;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            // The upper 24 bits become the colour and the alpha byte is set to opaque.
            line[x] = 0xff000000u | (state >> 8);
        }
    }
    return image;
}

// Pictures are scaled up or down to fit 600 by 900 with their proportions kept. For 1200 by 3600
// the height decides: 900 / 3600 is 0.25, so the width becomes 300.
TEST(CoverBytes, FitsTheBoxAndFallsBackToJpegOnlyForLargePictures) {
    const struct {
        QImage source;
        QSize size;
        const char* format;
    } cases[] = {
        {filled(300, 300, QColor("#336699")), QSize(600, 600), "png"},
        {filled(1200, 3600, QColor("#336699")), QSize(300, 900), "png"},
        {filled(600, 900, QColor("#ede0ce")), QSize(600, 900), "png"},
        {noise(600, 900), QSize(600, 900), "jpeg"},
    };
    for (const auto& c : cases) {
        const QByteArray bytes = image_bytes(c.source);
        const QImage decoded = QImage::fromData(bytes);
        EXPECT_EQ(decoded.size(), c.size);
        // The format is read from the leading bytes of the file. The std::string makes the
        // comparison one of text, not of pointers.
        EXPECT_EQ(bytes.startsWith("\x89PNG"), std::string(c.format) == "png") << c.format;
        EXPECT_EQ(bytes.startsWith("\xff\xd8"), std::string(c.format) == "jpeg") << c.format;
    }
}

TEST(CoverBytes, AnEmptyPictureCannotBeSaved) {
    // An exception of another type is not caught here and fails the test as well.
    try {
        image_bytes(QImage());
        FAIL() << "an empty picture was saved";
    } catch (const evrelle::Error& error) {
        EXPECT_EQ(error.message(), "This cover could not be saved");
    }
}

}  // namespace
