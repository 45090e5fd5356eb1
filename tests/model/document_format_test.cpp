/*
 * Checks the conversions between twips, pixels and points, the fixed slot numbers that custom
 * format properties are stored under, and how project settings become a document's page size,
 * default font and tab stops. The last test covers readers that parse JSON kept as text inside a
 * character format. Each configure case starts from a new project's settings and overrides at most
 * two keys.
 */
#include "model/mapping/document_format.h"
#include "model/record/project.h"

#include <QTextDocument>
#include <QTextCharFormat>
#include <gtest/gtest.h>

using namespace evrelle;
using namespace evrelle::model;

TEST(Units, ConversionsAndTiesToEven) {
    EXPECT_DOUBLE_EQ(units(360), 24.0);
    EXPECT_DOUBLE_EQ(units(1440), 96.0);
    EXPECT_DOUBLE_EQ(units(12240), 816.0);
    // A pixel is 15 twips, so the fractional inputs land halfway between whole twips: 0.7 gives
    // 10.5 and goes down to 10, while 0.1 gives 1.5 and goes up to 2.
    const std::pair<double, long long> cases[] = {{24.0, 360}, {0.1, 2}, {0.7, 10}, {1.1, 16}, {-0.1, -2}, {0.0, 0}};
    for (const auto& [pixels, expected] : cases) EXPECT_EQ(twips(pixels), expected) << pixels;
    for (long long n = -2000; n <= 40000; ++n) ASSERT_EQ(twips(units(double(n))), n);
    EXPECT_DOUBLE_EQ(points_to_pixels(12), 16.0);
    EXPECT_DOUBLE_EQ(pixels_to_points(points_to_pixels(11)), 11.0);
    EXPECT_DOUBLE_EQ(pixels_to_points(14.0), 10.5);
}

TEST(Units, SlotNumbers) {
    // Absolute numbers pin the slots: UserProperty is 1048576, so this one sits at offset 24.
    EXPECT_EQ(slot::STYLE_REGISTRY, 1048600);
    EXPECT_EQ(slot::STYLE_ID, 1048601);
    EXPECT_EQ(slot::MASTER_STATE, 1048680);
    EXPECT_EQ(slot::IMPORT_BOUNDARY, QTextFormat::UserProperty + 60);
}

TEST(Configure, PageSizeFontAndTabs) {
    struct Case {
        Json changes;
        QSizeF page;
        int font_px;
        double tab;
    };
    // A gutter of 360 twips takes 24 px off the 624 px width. 11 pt is 14.67 px and becomes 15,
    // but 10.875 pt is exactly 14.5 and goes to the even 14.
    const Case cases[] = {
        {Json::object(), {624, 864}, 16, 48},
        {{{"orientation", "landscape"}}, {864, 624}, 16, 48},
        {{{"gutter", 360}}, {600, 864}, 16, 48},
        {{{"mirrored", false}, {"inside", 1800}}, {600, 864}, 16, 48},
        {{{"fontSize", 11}}, {624, 864}, 15, 48},
        {{{"fontSize", 10.5}}, {624, 864}, 14, 48},
        {{{"fontSize", 10.875}}, {624, 864}, 14, 48},
        {{{"tabWidth", 360}}, {624, 864}, 16, 24},
    };
    for (const auto& c : cases) {
        Json settings = new_project().settings;
        settings.update(c.changes);
        QTextDocument doc;
        configure(doc, settings);
        EXPECT_EQ(doc.pageSize(), c.page) << c.changes.dump();
        EXPECT_EQ(doc.defaultFont().pixelSize(), c.font_px) << c.changes.dump();
        EXPECT_EQ(doc.defaultFont().family(), "EB Garamond");
        EXPECT_DOUBLE_EQ(doc.defaultTextOption().tabStopDistance(), c.tab) << c.changes.dump();
        EXPECT_TRUE(doc.defaultTextOption().useDesignMetrics());
        EXPECT_EQ(doc.documentMargin(), 0);
    }
    Json settings = new_project().settings;
    settings.erase("tabWidth");
    settings["font"] = "Comic Sans MS";
    QTextDocument doc;
    configure(doc, settings);
    EXPECT_DOUBLE_EQ(doc.defaultTextOption().tabStopDistance(), 48);
    EXPECT_EQ(doc.defaultFont().family(), "Comic Sans MS");  // the default font is not replaced
}

TEST(Configure, JsonPropertyReaders) {
    // Only text that parses to a JSON object counts as present, even an empty one; arrays, strings
    // and broken JSON do not.
    const std::pair<QString, bool> cases[] = {
        {"", false}, {"[1,2]", false}, {"{not json", false}, {"\"text\"", false}, {"{}", true}, {"{\"id\":\"x\"}", true}};
    for (const auto& [text, present] : cases) {
        QTextCharFormat format;
        format.setProperty(slot::TEXT_BOX_DATA, text);
        EXPECT_EQ(text_box_data(format).has_value(), present) << text.toStdString();
    }
    EXPECT_FALSE(image_anchor_data(QTextCharFormat()).has_value());
    QTextCharFormat format;
    format.setProperty(slot::TEXT_BOX_DATA, QString("{}"));
    EXPECT_EQ(*text_box_data(format), Json::object());
}
