/*
 * Checks the ornament catalogue, the SVG drawing behind each entry, and the two functions that
 * find and cut off the opening letter of a paragraph. The drawings are read twice, once as XML to
 * see which elements and colours they use and once through the renderer to see that they leave
 * visible marks. opening_span and split_runs both count in code points, so a position from the
 * first can be used in the second.
 */
#include "common/paths.h"
#include "publishing/ornaments.h"
#include "support/test_support.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

using namespace evrelle;
using namespace evrelle::publishing;

TEST(Ornaments, CatalogueHoldsItsIdsAndTextForms) {
    // Sizes and positions are pinned, so adding, removing or moving an entry means updating these
    // numbers.
    ASSERT_EQ(ORNAMENTS.size(), 23u);
    EXPECT_STREQ(ORNAMENTS.front().id, "diamond");
    EXPECT_STREQ(ORNAMENTS[14].label, "Fleur De Lis");
    EXPECT_STREQ(ORNAMENTS.back().id, "feather");
    ASSERT_EQ(TEXT_ORNAMENTS.size(), 21);
    EXPECT_EQ(TEXT_ORNAMENTS[11], QString(QChar(0x2042)));
    EXPECT_EQ(TEXT_ORNAMENTS[12], QStringLiteral(u"\u2022 \u2022 \u2022"));
    EXPECT_EQ(TEXT_ORNAMENTS[17], QStringLiteral(u"\u2014 \u2766 \u2014"));
    EXPECT_EQ(SCENE_STYLES, (QStringList{"* * *", QStringLiteral(u"\u25C6"), QStringLiteral(u"\u2022 \u2022 \u2022"),
                                         QStringLiteral(u"\u2014"), "Whitespace"}));
    EXPECT_EQ(ornament_path("flourish"), asset_path("read_ornaments/flourish.svg"));
    // Only catalogue ids have a path. A name that would climb out of the folder gives nothing, and
    // neither does a text ornament, which has no drawing.
    EXPECT_FALSE(ornament_path("../fonts/OFL").has_value());
    EXPECT_FALSE(ornament_path(QStringLiteral(u"\u25C6")).has_value());
}

// Every drawing loads in the renderer, leaves ink, keeps to what it may use and differs from the rest.
TEST(Ornaments, EveryDrawingIsValidInkedAndItsOwn) {
    const QSet<QString> allowed{"svg", "g", "path", "rect", "circle", "ellipse", "line", "polyline", "polygon"};
    QSet<QByteArray> seen;
    for (const Ornament& ornament : ORNAMENTS) {
        const QString path = *ornament_path(ornament.id);
        const QByteArray bytes = evrelle::testing::read_bytes(path);
        ASSERT_FALSE(bytes.isEmpty()) << ornament.id;
        EXPECT_FALSE(seen.contains(bytes)) << ornament.id;
        seen.insert(bytes);
        EXPECT_FALSE(bytes.contains("DOCTYPE")) << ornament.id;

        QXmlStreamReader xml(bytes);
        QSet<QString> inks;
        while (!xml.atEnd()) {
            // Broken XML also ends this loop, because atEnd turns true after an error. The
            // hasError check below is what tells that apart from a complete read.
            if (xml.readNext() != QXmlStreamReader::StartElement) continue;
            EXPECT_TRUE(allowed.contains(xml.name().toString())) << ornament.id << " " << xml.name().toString().toStdString();
            EXPECT_EQ(xml.namespaceUri().toString(), "http://www.w3.org/2000/svg") << ornament.id;
            for (const QXmlStreamAttribute& attribute : xml.attributes()) {
                EXPECT_TRUE(attribute.namespaceUri().isEmpty()) << ornament.id;
                // A colour set through a style attribute would escape the count of inks, which
                // reads only fill and stroke.
                EXPECT_NE(attribute.name(), QLatin1String("style")) << ornament.id;
                if ((attribute.name() == QLatin1String("fill") || attribute.name() == QLatin1String("stroke")) &&
                    attribute.value() != QLatin1String("none"))
                    inks.insert(attribute.value().toString());
            }
        }
        EXPECT_FALSE(xml.hasError()) << ornament.id;
        // Exactly one colour may appear in a drawing; "none" is not counted.
        EXPECT_EQ(inks.size(), 1) << ornament.id;

        QSvgRenderer renderer(path);
        ASSERT_TRUE(renderer.isValid()) << ornament.id;
        const QRectF box = renderer.viewBoxF();
        const double ratio = box.width() / box.height();
        EXPECT_TRUE(ratio >= 2 && ratio <= 12) << ornament.id << " " << ratio;
        // One pixel for each viewBox unit. A new QImage holds undefined memory, so it must be
        // cleared before painting or the count of inked pixels would mean nothing.
        QImage image(int(box.width()), int(box.height()), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        // Painting has to be finished before the pixels are read.
        painter.end();
        int inked = 0;
        // Counts pixels more than half opaque, so faint edge smoothing alone does not pass for a
        // drawing.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) inked += qAlpha(image.pixel(x, y)) > 128;
        EXPECT_GT(inked, 40) << ornament.id;
    }
}

TEST(Ornaments, OpeningSpanCountsCodePoints) {
    struct Case {
        QString text;
        std::optional<std::pair<int, int>> span;
    };
    // A span is a start and an exclusive end. In "  'tis" two spaces and the quote are skipped, so
    // the letter is at 3 to 4. An accent that follows its letter belongs to it, hence 0 to 2. A
    // digit, a closing quote, a right-to-left script or blank text gives no span.
    const Case cases[] = {
        {QStringLiteral(u"\u201COnce upon"), std::pair{1, 2}},
        {"  'tis", std::pair{3, 4}},
        {QStringLiteral(u"\u00AB\u2039 Aber"), std::pair{3, 4}},
        {"  7 days", std::nullopt},
        {QStringLiteral(u"\u201D Closing"), std::nullopt},
        {QStringLiteral(u"\u0645\u0631\u062D\u0628\u0627"), std::nullopt},  // Arabic
        {QStringLiteral(u"\u05E9\u05DC\u05D5\u05DD"), std::nullopt},        // Hebrew
        {QStringLiteral(u"e\u0301t\u00E9"), std::pair{0, 2}},
        {QStringLiteral(u"\"\U0001D400bc"), std::pair{1, 2}},  // an initial outside the BMP is one
        {"   ", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(opening_span(c.text), c.span) << c.text.toStdString();
}

TEST(Ornaments, SplitRunsKeepsKeysAndCountsCodePoints) {
    const Json runs = Json::array({{{"text", "Ab"}, {"bold", true}}, {{"text", ""}, {"italic", true}}, {{"text", "cd"}}});
    // The first run uses two of the three code points and the empty run is dropped, so "cd" is cut
    // after c. Both halves of a cut run keep its other keys.
    const auto [before, after] = split_runs(runs, 3);
    EXPECT_EQ(before, Json::array({{{"text", "Ab"}, {"bold", true}}, {{"text", "c"}}}));
    EXPECT_EQ(after, Json::array({{{"text", "d"}}}));

    // An emoji is one code point but two UTF-16 units.
    const Json emoji = Json::array({{{"text", "a\xF0\x9F\x98\x80z"}, {"font", "Inter"}}});
    const auto [head, tail] = split_runs(emoji, 2);
    EXPECT_EQ(head, Json::array({{{"text", "a\xF0\x9F\x98\x80"}, {"font", "Inter"}}}));
    EXPECT_EQ(tail, Json::array({{{"text", "z"}, {"font", "Inter"}}}));
    // Positions outside the text are clamped: a negative one leaves nothing before the cut, and
    // one past the end leaves nothing after it.
    EXPECT_EQ(split_runs(emoji, -4).first, Json::array());
    EXPECT_EQ(split_runs(emoji, 99).second, Json::array());
}
