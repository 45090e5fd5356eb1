// The generated cover: what it writes and where, and that an empty author leaves its box blank.
#include "beta/cover_images.h"
#include "support/test_support.h"

#include <QColor>
#include <gtest/gtest.h>

using namespace evrelle::beta;

namespace {

bool blank(const QImage& image, const QRect& box) {
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            if (image.pixelColor(x, y) != QColor("#ede0ce")) return false;
        }
    }
    return true;
}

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
    EXPECT_TRUE(blank(cover, QRect(65, 410, 270, 65)));
    EXPECT_FALSE(blank(cover, QRect(65, 170, 270, 225)));
    EXPECT_FALSE(blank(cover, QRect(60, 515, 300, 30)));
    EXPECT_FALSE(blank(placeholder("The Lake", "Ada"), QRect(65, 410, 270, 65)));
}

}  // namespace
