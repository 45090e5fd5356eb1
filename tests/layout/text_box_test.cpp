/*
 * Checks how a text box is laid out and painted, through image pixels, text items sent to a
 * recording paint engine, and words read back from a PDF. frame_layout splits the text into bands
 * of column height; draw_box paints as many bands as there are columns and returns whether text
 * was left over. The images place the box at (20, 20), so sampled coordinates are that offset plus
 * a distance inside the frame. Many expected numbers build on the defaults: a 288 by 144 frame,
 * padding of 8 and column gaps of 12.
 */
#include "layout/text_box.h"

#include "common/ids.h"
#include "model/mapping/document_format.h"
#include "support/pdf_tools.h"
#include "support/test_support.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <gtest/gtest.h>
#include <cmath>

namespace evrelle::layout {
namespace {

// The bundled fonts are registered before the font is built, so the family can be found by name
// whatever the machine has installed. The 12 points come back as the document's size where a box
// sets no fontSize.
QFont fallback() {
    testing::ensure_bundled_fonts();
    QFont font(QStringLiteral("EB Garamond"));
    font.setPointSizeF(12);
    return font;
}

// A white canvas with the box painted at (20, 20).
QImage painted(const Json& box, bool night = false, bool indicators = false, double scale = 1) {
    QImage image(400, 300, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // A box without a size gets the same 288 by 144 that its text layout assumes. Only the
    // rectangle is multiplied by the scale; the box keeps its unscaled numbers, and draw_box
    // receives the scale beside them.
    const double width = json_number(json_member(box, "width", null_json())).value_or(288);
    const double height = json_number(json_member(box, "height", null_json())).value_or(144);
    draw_box(painter, QRectF(20, 20, width * scale, height * scale), box, fallback(), scale, std::nullopt, night,
             indicators);
    return image;
}

// Records the text each paint draws, wherever the clip would hide it.
class TextRecorder : public QPaintEngine {
public:
    QStringList texts;
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawTextItem(const QPointF&, const QTextItem& item) override { texts << item.text(); }
    Type type() const override { return QPaintEngine::User; }
};

// A paint device without pixels. It owns the recorder by value, so the collected texts can still
// be read after the painter has ended.
class RecordingDevice : public QPaintDevice {
public:
    TextRecorder recorder;
    QPaintEngine* paintEngine() const override { return const_cast<TextRecorder*>(&recorder); }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth: case PdmHeight: return 1000;
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmDevicePixelRatio: return 1;
        // Qt reads this metric as a fixed-point number and divides it by the same scale, so the
        // bare scale stands for a ratio of 1.
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        default: return 100;
        }
    }
};

QString numbered_lines(int count) {
    QStringList lines;
    for (int i = 0; i < count; ++i) lines << QStringLiteral("line%1").arg(i);
    return lines.join('\n');
}

TEST(TextBox, GeometryOnlyRecordPaintsThinDefaultBorderAndNoFill) {
    // x and y do not move the painting: the place comes from the rectangle given to draw_box.
    // Column 20 is the left border line, row 22 lies below the top one, and the frame ends at 20 +
    // 288 = 308.
    const QImage image = painted(Json{{"x", 0}, {"y", 0}});
    EXPECT_EQ(image.pixelColor(20, 100), QColor(QStringLiteral("#4d5559")));
    EXPECT_EQ(image.pixelColor(150, 22), QColor(Qt::white)) << "a one-pixel line";
    EXPECT_EQ(image.pixelColor(150, 100), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(350, 100), QColor(Qt::white)) << "nothing past the 288-pixel frame";
}

TEST(TextBox, FillBorderAndNightColours) {
    struct Case {
        const char* name;
        Json box;
        bool night;
        QColor inside, edge;
    };
    const QColor border(QStringLiteral("#4d5559"));
    // At night a white fill turns dark, a fill that is dark already is kept, and transparent or
    // null lets the white canvas through. Eight hex digits are read with alpha first: ff 00 ff 00
    // is opaque green, while alpha last would make it invisible.
    const Case cases[] = {
        {"white fill by day", {{"fillColor", "#ffffff"}}, false, Qt::white, border},
        {"white fill at night", {{"fillColor", "#ffffff"}}, true, QColor(QStringLiteral("#303633")), border},
        {"dark fill at night", {{"fillColor", "#102030"}}, true, QColor(QStringLiteral("#102030")), border},
        {"transparent at night", {{"fillColor", "transparent"}}, true, Qt::white, border},
        {"null fill", {{"fillColor", nullptr}}, false, Qt::white, border},
        {"no border line", {{"fillColor", "#336699"}, {"borderWidth", 0}}, false, QColor(QStringLiteral("#336699")),
         QColor(QStringLiteral("#336699"))},
        {"alpha first", {{"fillColor", "#ff00ff00"}, {"borderColor", "#ff0000"}}, false, Qt::green, Qt::red},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = painted(c.box, c.night);
        EXPECT_EQ(image.pixelColor(250, 150), c.inside);
        EXPECT_EQ(image.pixelColor(20, 100), c.edge);
    }
}

TEST(TextBox, NightPaintsPlainTextOnceAndColouredRunsInTheNightColour) {
    const Json box{{"html", "<p>plain words <span style=\"color:#ff0000\">red</span></p>"}};
    RecordingDevice device;
    QPainter recording(&device);
    draw_box(recording, QRectF(0, 0, 288, 144), box, fallback(), 1, std::nullopt, true);
    recording.end();
    // The items are joined with a bar so that two neighbours cannot form the word by chance.
    // Painting the text once plain and once recoloured would give a count of 2, even if the image
    // looked right.
    EXPECT_EQ(device.recorder.texts.join('|').count(QStringLiteral("plain")), 1) << device.recorder.texts.join('|').toStdString();

    // By day the red run shows red; at night nothing of it is left red.
    const auto red_pixels = [&](bool night) {
        const QImage image = painted(Json{{"html", box["html"]}, {"fillColor", "#102030"}}, night);
        int count = 0;
        for (int y = 20; y < 164; ++y)
            for (int x = 20; x < 308; ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // The limits take in red strokes but not the frame: the border is (77, 85, 89) and
                // the fill (16, 32, 48), both far below 150 in red.
                if (pixel.red() > 150 && pixel.green() < 90 && pixel.blue() < 90) ++count;
            }
        return count;
    };
    EXPECT_GT(red_pixels(false), 0);
    EXPECT_EQ(red_pixels(true), 0);
}

TEST(TextBox, RoundedRadiusNeverPassesHalfTheShorterSide) {
    // Half of the shorter side is 40 / 2 = 20, so the radius of 500 is cut to 20 and the left end
    // is a half circle around (40, 40). Pixel (21, 21) is about 26 from that centre, outside the
    // curve.
    const Json box{{"shape", "rounded"}, {"cornerRadius", 500}, {"width", 100}, {"height", 40}, {"fillColor", "#000000"}};
    const QImage image = painted(box);
    // A radius of 20 makes the ends round: the corner stays white, the middle of each end is filled.
    EXPECT_EQ(image.pixelColor(21, 21), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(22, 40), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(70, 22), QColor(Qt::black));
}

TEST(TextBox, ColumnLayoutOfTheEdgeCases) {
    const QFont font = fallback();
    {
        const FrameLayout empty = frame_layout(Json::object(), font);
        ASSERT_EQ(empty.bands.size(), 1u) << "an empty document still has one line";
        EXPECT_GT(empty.bands[0].second, 0);
        EXPECT_DOUBLE_EQ(empty.inner_height, 128);
    }
    {
        const FrameLayout three = frame_layout(Json{{"columns", 3}}, font);
        // The inner width is 288 - 16 = 272. Two gaps of 12 leave 248 for three columns, about
        // 82.67 each.
        EXPECT_NEAR(three.column_width, (272.0 - 24) / 3, 1e-9);
        EXPECT_EQ(three.columns, 3);
    }
    // A count is cut to a whole number and then held between 1 and 8: 0 gives 1, 9 gives 8 and 2.5
    // gives 2.
    for (const Json& columns : {Json(0), Json(9), Json(2.5)}) {
        const FrameLayout layout = frame_layout(Json{{"columns", columns}}, font);
        EXPECT_EQ(layout.columns, std::clamp(int(columns.get<double>()), 1, 8)) << columns.dump();
    }
    {
        // Padding of half the width leaves one pixel: the words break inside and the bands multiply.
        const Json narrow{{"padding", 150}, {"text", "overflowing"}};
        // 288 less twice 150 is -12, and the column is held at 1 pixel instead of taking a width
        // below zero.
        const FrameLayout layout = frame_layout(narrow, font);
        EXPECT_DOUBLE_EQ(layout.column_width, 1);
        EXPECT_GT(layout.bands.size(), 1u);
        EXPECT_TRUE(painted(narrow).isNull() == false);
    }
    {
        // A first line taller than the inner height stays in the first band alone.
        const Json tall{{"height", 24}, {"fontSize", 40}, {"text", "Big\nsmall"}};
        // The inner height is only 24 - 16 = 8, far less than a 40-point line. The line still gets
        // a band of its own height, and the second line opens the next band.
        const FrameLayout layout = frame_layout(tall, font);
        ASSERT_EQ(layout.bands.size(), 2u);
        EXPECT_DOUBLE_EQ(layout.bands[0].first, 0);
        EXPECT_GT(layout.bands[0].second - layout.bands[0].first, layout.inner_height);
    }
}

TEST(TextBox, OverflowMarkerOnlyWithIndicatorsAndTurnsWithTheBox) {
    const QColor marker(QStringLiteral("#bc3545"));
    const Json full{{"text", to_std(numbered_lines(40))}, {"fillColor", "#ffffff"}};
    QImage image(400, 300, QImage::Format_ARGB32);
    for (bool indicators : {false, true}) {
        image.fill(Qt::white);
        QPainter painter(&image);
        // Forty lines do not fit, and the return value says so in both rounds: the indicators flag
        // decides only whether the marker is drawn.
        EXPECT_TRUE(draw_box(painter, QRectF(20, 20, 288, 144), full, fallback(), 1, std::nullopt, false, indicators));
        painter.end();
        // The marker's corner lies 12 pixels inside the bottom-right corner; its middle is the plus.
        EXPECT_EQ(image.pixelColor(20 + 288 - 11, 20 + 144 - 11) == marker, indicators);
    }
    // Turned half round, the marker sits near the top-left corner.
    image.fill(Qt::white);
    QPainter painter(&image);
    draw_box(painter, QRectF(20, 20, 288, 144), Json{{"text", to_std(numbered_lines(40))}, {"rotation", 180}}, fallback(), 1,
             std::nullopt, false, true);
    painter.end();
    // A half turn about the centre (164, 92) carries (297, 153), the marker pixel tested above, to
    // (31, 31).
    EXPECT_EQ(image.pixelColor(20 + 11, 20 + 11), marker);
    // At zoom 2 the marker keeps its size.
    QImage zoomed(700, 400, QImage::Format_ARGB32);
    zoomed.fill(Qt::white);
    QPainter zoom_painter(&zoomed);
    draw_box(zoom_painter, QRectF(20, 20, 576, 288), full, fallback(), 2, std::nullopt, false, true);
    zoom_painter.end();
    EXPECT_EQ(zoomed.pixelColor(20 + 576 - 11, 20 + 288 - 11), marker);
    // A marker that grew with the zoom would reach 24 pixels in from the corner and cover this
    // point, 14 pixels in; one that keeps its 12 stops short of it.
    EXPECT_NE(zoomed.pixelColor(20 + 576 - 14, 20 + 288 - 14), marker);

    QPainter again(&image);
    EXPECT_FALSE(draw_box(again, QRectF(20, 20, 288, 144), Json::object(), fallback())) << "an empty box never overflows";
}

TEST(TextBox, EachColumnDrawsExactlyItsBandsLines) {
    const Json box{{"columns", 3}, {"text", to_std(numbered_lines(60))}, {"width", 480}};
    const FrameLayout layout = frame_layout(box, fallback());
    ASSERT_GT(layout.bands.size(), 3u);
    // The lines of the first three bands, in order.
    QStringList expected;
    for (QTextBlock block = layout.document->begin(); block.isValid(); block = block.next()) {
        const double top = layout.document->documentLayout()->blockBoundingRect(block).top();
        if (top < layout.bands[2].second) expected << block.text();
    }
    RecordingDevice device;
    QPainter painter(&device);
    EXPECT_TRUE(draw_box(painter, QRectF(0, 0, 480, 144), box, fallback()));
    painter.end();
    // The recorder ignores the clip, so lines of a neighbouring band that were drawn and then
    // clipped away would appear here as extra entries.
    EXPECT_EQ(device.recorder.texts, expected);

    // One long paragraph continues from column to column: the PDF holds each word once, in three
    // bands from left to right, and none past the cut.
    if (testing::find_tool(QStringLiteral("pdftotext")).isEmpty()) GTEST_SKIP() << "pdftotext is not installed";
    QStringList words;
    for (int i = 0; i < 300; ++i) words << QStringLiteral("w%1").arg(i);
    const Json paragraph{{"columns", 3}, {"text", to_std(words.join(' '))}, {"width", 480}};
    QTemporaryDir folder;
    const QString path = folder.filePath("box.pdf");
    {
        // Leaving this block ends the painter and then the writer, which completes the PDF before
        // it is read.
        QPdfWriter writer(path);
        writer.setResolution(96);
        QPainter pdf(&writer);
        EXPECT_TRUE(draw_box(pdf, QRectF(0, 0, 480, 144), paragraph, fallback()));
    }
    const QMap<QString, QRectF> boxes = testing::pdf_word_boxes(path);
    const QStringList drawn = testing::pdf_pages(path).join(' ').split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
    ASSERT_FALSE(drawn.isEmpty());
    EXPECT_EQ(drawn, words.mid(0, drawn.size())) << drawn.join(' ').toStdString();
    EXPECT_LT(drawn.size(), words.size());
    // The column each word starts in (points: padding 6, a column and its gap 119): never back.
    int column = 0;
    for (const QString& word : drawn) {
        // A column is (480 - 16 - 24) / 3 = 146.67 pixels, with its gap 158.67, and at 0.75 points
        // a pixel that is 119 points. A word starting at 130 points gives 124 / 119, so column 1.
        const int in = int((boxes.value(word).left() - 6) / 119);
        EXPECT_GE(in, column) << word.toStdString();
        column = std::max(column, in);
    }
    EXPECT_EQ(column, 2);
}

TEST(TextBox, VerticalAlignmentCentresEachColumn) {
    const Json box{{"verticalAlignment", "center"}, {"text", "Middle"}, {"fillColor", "#ffffff"}};
    const FrameLayout layout = frame_layout(box, fallback());
    const double band = layout.bands[0].second - layout.bands[0].first;
    const QImage image = painted(box);
    int first_ink = -1;
    // The scan keeps clear of the top, left and bottom border lines, since their colour is itself
    // darker than the limit and would be taken for ink. If nothing is found, first_ink stays -1
    // and fails the first check below.
    for (int y = 22; y < 160 && first_ink < 0; ++y)
        for (int x = 30; x < 120; ++x)
            if (image.pixelColor(x, y).lightness() < 128) {
                first_ink = y;
                break;
            }
    // 20 is the offset on the canvas, 8 the padding, and the rest half of the spare height. A band
    // of 20 in an inner height of 128 would start at 28 + 54 = 82; text aligned to the top would
    // show ink well above that.
    const double top = 20 + 8 + (layout.inner_height - band) / 2;
    EXPECT_GE(first_ink, int(top));
    EXPECT_LE(first_ink, int(top + band));
}

TEST(TextBox, ACachedBoxIsLaidOutAgainOnlyWhenItsTextOrFrameChanges) {
    FrameCache cache;
    QImage image(400, 300, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    const auto paint = [&](const Json& box, const std::optional<TextBoxFields>& fields = std::nullopt) {
        return draw_box(painter, QRectF(20, 20, 288, 144), box, fallback(), 1, fields, false, true, &cache);
    };
    Json box = {{"x", 10}, {"y", 10}, {"text", to_std(numbered_lines(40))}};
    EXPECT_TRUE(paint(box));
    EXPECT_TRUE(paint(box));
    EXPECT_EQ(cache.builds(), 1) << "a second paint builds nothing";
    box["x"] = 40;
    box["rotation"] = 90;
    box["fillColor"] = "#ffeeee";
    paint(box);
    EXPECT_EQ(cache.builds(), 1) << "moving, turning and filling leave the text as it was laid out";

    // Each change of what the text depends on lays it out again, and the paint shows the change.
    struct Case {
        const char* key;
        Json value;
    };
    // The changes pile up in one box. The text is changed before the html because html that is not
    // empty takes the text's place, after which an edit of the text would no longer show.
    const std::vector<Case> changes = {{"text", "short"}, {"html", "<p>short</p>"}, {"fontSize", 20}, {"width", 200},
                                       {"padding", 2},    {"columns", 2},           {"font", "Arial"}};
    long long builds = cache.builds();
    for (const Case& change : changes) {
        box[change.key] = change.value;
        const bool overflow = paint(box);
        EXPECT_EQ(cache.builds(), ++builds) << change.key;
        // Forty lines overflow and one word does not, so a stale layout would still report true
        // here.
        if (std::string(change.key) == "text") {
            EXPECT_FALSE(overflow) << "the edited text is what is painted";
        }
    }
    paint(box, TextBoxFields{{"title", "A"}});
    paint(box, TextBoxFields{{"title", "B"}});
    EXPECT_EQ(cache.builds(), builds + 2) << "field values are part of the text";
}

TEST(TextBox, DocumentForBuildsContentFontStylesAndFields) {
    const QFont font = fallback();
    {
        auto document = document_for(Json{{"html", ""}, {"text", "plain"}}, font);
        EXPECT_EQ(document->toPlainText(), "plain") << "empty html loads the text";
        EXPECT_EQ(document->defaultFont().family(), font.family());
        EXPECT_DOUBLE_EQ(document->defaultFont().pointSizeF(), 12);
        EXPECT_DOUBLE_EQ(document->documentMargin(), 0);
        EXPECT_DOUBLE_EQ(document->defaultTextOption().tabStopDistance(), 48);
    }
    {
        const Json box{{"html", "<p>one</p><p>two</p>"}, {"text", "ignored"}, {"fontSize", 10.5},
                       {"direction", "rtl"}, {"styles", {{"quote", {{"name", "Quote"}}}}},
                       {"paragraphStyles", {{"1", "quote"}}}};
        auto document = document_for(box, font);
        EXPECT_EQ(document->toPlainText(), "one\ntwo");
        EXPECT_DOUBLE_EQ(document->defaultFont().pointSizeF(), 10.5);
        EXPECT_EQ(document->defaultTextOption().textDirection(), Qt::RightToLeft);
        // Paragraph styles are keyed by block number counted from 0, so key 1 is the second and
        // last block.
        EXPECT_EQ(document->lastBlock().blockFormat().stringProperty(model::slot::STYLE_ID), "quote");
        const Json state = document_state(*document);
        EXPECT_EQ(state["paragraphStyles"], Json({{"1", "quote"}}));
        EXPECT_EQ(state["styles"], box["styles"]);
        EXPECT_EQ(state["text"], "one\ntwo");
        EXPECT_EQ(state.size(), 4u);
    }
    {
        const TextBoxFields fields{{"page", "{PAGE}7"}, {"title", "T"}};
        // Names match in any case, so both {PAGE} and {Page} are filled. The value itself contains
        // {PAGE}: a second search would turn {PAGE}7 into {PAGE}77.
        auto document = document_for(Json{{"text", "p {PAGE}, {Page} of {title}"}}, font, fields);
        EXPECT_EQ(document->toPlainText(), "p {PAGE}7, {PAGE}7 of T") << "inserted values are never searched again";
    }
}

TEST(TextBox, HtmlNamingLocalFilesLoadsNeither) {
    QTemporaryDir folder;
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString picture_path = folder.filePath("secret.png");
    ASSERT_TRUE(picture.save(picture_path));
    const QString css_path = folder.filePath("look.css");
    testing::write_bytes(css_path, "p { color: #ff0000; } ");
    const QString url = QUrl::fromLocalFile(css_path).toString();
    // The stylesheet is named once by URL and once by plain path, and the picture likewise, so
    // both ways of naming a local file are covered.
    const Json box{{"html", to_std(QStringLiteral("<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"%1\">"
                                                  "<style>@import \"%2\";</style></head><body><p>Text <img src=\"%3\">"
                                                  "<img src=\"%4\"></p></body></html>")
                                       .arg(url, css_path, picture_path, QUrl::fromLocalFile(picture_path).toString()))}};
    auto document = document_for(box, fallback());
    // Qt stores U+FFFC in the text in place of an inline picture, so its absence shows that the
    // picture has no place in the document, not merely that its file was not read.
    EXPECT_FALSE(document->toPlainText().contains(QChar(0xFFFC))) << "no picture from outside";
    EXPECT_FALSE(document->toHtml().contains("secret.png"));
    EXPECT_NE(document->begin().charFormat().foreground().color(), QColor(Qt::red)) << "no stylesheet from a file";
    const QImage image = painted(box);
    for (int y = 20; y < 170; ++y)
        for (int x = 20; x < 310; ++x) ASSERT_NE(image.pixelColor(x, y), QColor(Qt::red)) << x << "," << y;
}

TEST(TextBox, RotationCopyAndUnrotate) {
    const QRectF rect(0, 0, 100, 100);
    const Json turned{{"rotation", 45}};
    // Inside the bounding square of the turned frame but outside the frame itself.
    EXPECT_FALSE(rect.contains(unrotate(QPointF(-15, -15), rect, turned)));
    // Outside the unturned frame but under its turned corner.
    EXPECT_FALSE(rect.contains(unrotate(QPointF(50, -15), rect, Json::object())));
    // The point is 65 above the centre (50, 50), and the turned corner reaches half the diagonal,
    // about 70.7. Turning the point back by 45 degrees brings it to about (4, 4), inside the
    // frame.
    EXPECT_TRUE(rect.contains(unrotate(QPointF(50, -15), rect, turned)));
    const QPointF right = transform(rect, 90).map(QPointF(50, 0));
    EXPECT_NEAR(right.x(), 100, 1e-9) << "clockwise on the page";
    EXPECT_NEAR(right.y(), 50, 1e-9);

    const Json source{{"id", to_std(uid())}, {"x", 100}, {"y", 50}, {"linkTo", to_std(uid())}, {"text", "t"}};
    const Json before = source;
    const Json copy = independent_copy(source);
    EXPECT_EQ(source, before);
    EXPECT_NE(copy["id"], source["id"]);
    EXPECT_EQ(copy["x"], 112.0);
    EXPECT_EQ(copy["y"], 62.0);
    // The source has only linkTo, yet both ends have to read null, so the copy is joined to no
    // other box.
    EXPECT_TRUE(copy["linkTo"].is_null() && copy["linkFrom"].is_null());
    EXPECT_EQ(copy["text"], "t");
    EXPECT_EQ(independent_copy(source, 0)["x"], 100.0);
}

}  // namespace
}  // namespace evrelle::layout
