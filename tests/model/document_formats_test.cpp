// Block records and text runs to document formats and back.
#include "model/mapping/document.h"
#include "model/mapping/document_format.h"
#include "model/record/project.h"
#include "support/test_support.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <gtest/gtest.h>

using namespace evrelle;
using namespace evrelle::model;

namespace {

// Settings of a new project, for tests in which no custom style matters. paragraph_data needs them
// to look up what a style already defines.
const Json NO_SETTINGS = new_project().settings;

// The fixed id lets a test compare the stored BLOCK_ID with a literal.
Json block_with(const Json& paragraph, const char* type = "paragraph") {
    return {{"id", "5b0c1c38-7a57-4d7c-9a51-2f8a8f0f6a01"}, {"type", type}, {"paragraph", paragraph}};
}

// Passes the same paragraph in twice: once to build the format and once as the earlier record that
// capture starts from. That second role is why unknown keys can survive, and why keys that no
// longer apply must be removed actively rather than just not written.
Json round_trip_paragraph(const Json& paragraph, const char* type = "paragraph") {
    return paragraph_data(block_format(block_with(paragraph, type)), paragraph, NO_SETTINGS);
}

class DocumentFormats : public ::testing::Test {
protected:
    // Font families are resolved while formats are built and read, so the bundled fonts have to be
    // registered before the first test of the suite runs.
    static void SetUpTestSuite() { evrelle::testing::ensure_bundled_fonts(); }
};

TEST_F(DocumentFormats, EmptyParagraphRecordTakesEveryDefaultAndCapturesThemAll) {
    const QTextBlockFormat format = block_format(block_with(Json::object()));
    EXPECT_EQ(format.alignment(), Qt::AlignLeft);
    // The default first-line indent is 360 twips, and 360 / 15 gives 24 px.
    EXPECT_DOUBLE_EQ(format.textIndent(), 24.0);
    EXPECT_EQ(format.leftMargin() + format.rightMargin() + format.topMargin() + format.bottomMargin(), 0.0);
    EXPECT_EQ(format.lineHeightType(), QTextBlockFormat::ProportionalHeight);
    EXPECT_EQ(format.lineHeight(), 120.0);
    EXPECT_FALSE(format.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore);
    EXPECT_FALSE(format.nonBreakableLines());
    EXPECT_EQ(format.headingLevel(), 0);
    EXPECT_EQ(format.stringProperty(slot::BLOCK_ID), "5b0c1c38-7a57-4d7c-9a51-2f8a8f0f6a01");
    EXPECT_EQ(format.stringProperty(slot::BLOCK_KIND), "paragraph");

    // Capture writes out every default in record units, although the source paragraph was empty.
    // Lengths are twips again, and alignment is the number of the Qt flag: 1 is left, 4 centred, 8
    // justified.
    const Json expected = {{"alignment", 1}, {"firstLine", 360}, {"left", 0}, {"right", 0}, {"before", 0},
                           {"after", 0}, {"lineSpacing", 120}, {"pageBreakBefore", false}, {"keepNext", false},
                           {"keepTogether", false}, {"suppressHeader", false}, {"suppressFooter", false}};
    EXPECT_EQ(paragraph_data(format, Json::object(), NO_SETTINGS), expected);
}

TEST_F(DocumentFormats, ParagraphValuesRoundTripAndUnknownKeysSurvive) {
    const Json paragraph = {{"alignment", 8}, {"firstLine", -360}, {"left", 720}, {"right", 1440}, {"before", 240},
                            {"after", 120}, {"lineSpacing", 150}, {"pageBreakBefore", true}, {"keepNext", true},
                            {"keepTogether", true}, {"suppressHeader", true}, {"suppressFooter", true},
                            {"futureKey", {{"nested", 1}}}};
    // Nothing in a format stands for futureKey, so it can only come back through the earlier
    // record handed to paragraph_data. The negative firstLine, a hanging indent, must keep its
    // sign: -360 twips is -24 px and back.
    EXPECT_EQ(round_trip_paragraph(paragraph), paragraph);

    const QTextBlockFormat format = block_format(block_with(paragraph));
    EXPECT_TRUE(format.boolProperty(slot::KEEP_NEXT));
    EXPECT_TRUE(format.boolProperty(slot::KEEP_TOGETHER));
    // The toolkit's flag would switch wrapping off: a keep-together paragraph still wraps.
    EXPECT_FALSE(format.nonBreakableLines());
    EXPECT_TRUE(format.boolProperty(slot::SUPPRESS_FOOTER));
}

// The toolkit's non-breakable-lines flag (set by earlier versions, or pasted in) still reads as
// keepTogether, so stored files and documents read as before.
TEST_F(DocumentFormats, KeepTogetherCapturedFromEitherFlag) {
    // This format carries only Qt's flag and the next one only the custom property. Either is
    // enough for true, and a format with neither gives an explicit false, not a missing key.
    QTextBlockFormat toolkit_flag;
    toolkit_flag.setNonBreakableLines(true);
    EXPECT_EQ(paragraph_data(toolkit_flag, Json::object(), NO_SETTINGS)["keepTogether"], true);
    QTextBlockFormat property;
    property.setProperty(slot::KEEP_TOGETHER, true);
    EXPECT_EQ(paragraph_data(property, Json::object(), NO_SETTINGS)["keepTogether"], true);
    EXPECT_EQ(paragraph_data(QTextBlockFormat(), Json::object(), NO_SETTINGS)["keepTogether"], false);
}

TEST_F(DocumentFormats, LineHeightKinds) {
    // No line height at all reads as single spacing.
    EXPECT_EQ(paragraph_data(QTextBlockFormat(), Json::object(), NO_SETTINGS)["lineSpacing"], 100);

    // Both keys are present on purpose: an exact height wins over proportional spacing.
    const QTextBlockFormat exact = block_format(block_with({{"lineSpacingExact", 280}, {"lineSpacing", 150}}));
    EXPECT_EQ(exact.lineHeightType(), QTextBlockFormat::FixedHeight);
    // 280 twips / 15 is 18.6667 px, a fraction that has to be kept unrounded here so that capture
    // can multiply it back to exactly 280.
    EXPECT_NEAR(exact.lineHeight(), 18.6667, 1e-4);
    // The earlier record still holds lineSpacing 150. Capture has to erase it, or the paragraph
    // would end up with two competing line-height keys.
    const Json captured = paragraph_data(exact, {{"lineSpacing", 150}, {"lineSpacingExact", 280}}, NO_SETTINGS);
    EXPECT_EQ(captured["lineSpacingExact"], 280);
    EXPECT_FALSE(captured.contains("lineSpacing"));

    // A minimum height is a third kind, exclusive of the other two: 300 twips become 20 px and
    // return as 300 under their own key.
    const Json minimum = round_trip_paragraph({{"lineSpacingMinimum", 300}});
    EXPECT_EQ(minimum["lineSpacingMinimum"], 300);
    EXPECT_FALSE(minimum.contains("lineSpacing") || minimum.contains("lineSpacingExact"));
}

TEST_F(DocumentFormats, BreakKinds) {
    // The page break comes from the block's type alone; the paragraph record is empty and asks for
    // nothing.
    EXPECT_EQ(round_trip_paragraph(Json::object(), "pageBreak")["pageBreakBefore"], true);

    // A scene break ignores the paragraph's own layout. Justified text, a 48 px indent and a 24 px
    // margin are stored, yet the format is centred with no indent or margin.
    const QTextBlockFormat scene = block_format(block_with({{"alignment", 8}, {"firstLine", 720}, {"left", 360}}, "sceneBreak"));
    EXPECT_EQ(scene.alignment(), Qt::AlignHCenter);
    EXPECT_EQ(scene.textIndent(), 0.0);
    EXPECT_EQ(scene.leftMargin(), 0.0);
    // Captured against an empty record, so these values can come only from the format: the forced
    // centring is written as 4 and the stored 8, 720 and 360 are gone.
    const Json captured = paragraph_data(scene, Json::object(), NO_SETTINGS);
    EXPECT_EQ(captured["alignment"], 4);
    EXPECT_EQ(captured["firstLine"], 0);
    EXPECT_EQ(captured["left"], 0);
}

TEST_F(DocumentFormats, DropCapValuesAreClampedAndDroppedTogether) {
    struct Case {
        Json stored;
        Json captured;  // the three drop-cap keys after a round trip; null: none
    };
    // A line count of 9 is cut to 5, an unknown or missing position becomes "dropped", a negative
    // distance becomes 0, and 99.9 is truncated to 99 rather than rounded. One line is no drop cap
    // at all, so that case loses all three keys, including the valid position and distance. A
    // distance that was never given stays absent instead of becoming 0.
    const Case cases[] = {
        {{{"dropCapLines", 3}, {"dropCapPosition", "raised"}, {"dropCapDistance", 144}},
         {{"dropCapLines", 3}, {"dropCapPosition", "raised"}, {"dropCapDistance", 144}}},
        {{{"dropCapLines", 9}}, {{"dropCapLines", 5}, {"dropCapPosition", "dropped"}}},
        {{{"dropCapLines", 2}, {"dropCapPosition", "sideways"}, {"dropCapDistance", -30}},
         {{"dropCapLines", 2}, {"dropCapPosition", "dropped"}, {"dropCapDistance", 0}}},
        {{{"dropCapLines", 4}, {"dropCapDistance", 99.9}},
         {{"dropCapLines", 4}, {"dropCapPosition", "dropped"}, {"dropCapDistance", 99}}},
        {{{"dropCapLines", 1}, {"dropCapPosition", "raised"}, {"dropCapDistance", 10}}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.dump());
        const Json paragraph = round_trip_paragraph(c.stored);
        Json drop_cap = Json::object();
        // Only the three drop-cap keys are picked out, since the captured paragraph also holds all
        // the ordinary defaults and would never equal the short expected object.
        for (const char* key : {"dropCapLines", "dropCapPosition", "dropCapDistance"})
            if (paragraph.contains(key)) drop_cap[key] = paragraph[key];
        EXPECT_EQ(drop_cap, c.captured.is_null() ? Json::object() : c.captured);
    }
}

TEST_F(DocumentFormats, StylesAndOutlineLevels) {
    // Only the display name is given. The style id and the heading level are both derived from it.
    const QTextBlockFormat heading = block_format(block_with({{"style", "Heading 2"}}));
    EXPECT_EQ(heading.headingLevel(), 2);
    EXPECT_EQ(heading.stringProperty(slot::STYLE_ID), "heading2");
    EXPECT_EQ(heading.stringProperty(slot::PARAGRAPH_STYLE), "Heading 2");
    // The style already implies level 2, so repeating it on the paragraph would be redundant and
    // capture leaves it out.
    const Json captured = paragraph_data(heading, Json::object(), NO_SETTINGS);
    EXPECT_FALSE(captured.contains("outlineLevel"));
    EXPECT_EQ(captured["style"], "Heading 2");
    EXPECT_EQ(captured["styleId"], "heading2");

    // Normal defines no level of its own, so a level set on the paragraph is an override that has
    // to be written.
    const Json normal = round_trip_paragraph({{"style", "Normal"}, {"styleId", "normal"}, {"outlineLevel", 1}});
    EXPECT_EQ(normal["outlineLevel"], 1);

    // A paragraph without a style keeps its own level; one with none loses stale style keys.
    EXPECT_EQ(round_trip_paragraph({{"outlineLevel", 3}})["outlineLevel"], 3);
    // The format here has neither a style nor a level, while the earlier record has both. The
    // format wins, so the stale keys must not be carried over the way an unknown key is.
    const Json plain = paragraph_data(block_format(block_with(Json::object())), {{"style", "Old"}, {"outlineLevel", 2}}, NO_SETTINGS);
    EXPECT_FALSE(plain.contains("style") || plain.contains("styleId") || plain.contains("outlineLevel"));

    // A custom style with an outline level of its own stores none on its paragraphs.
    Json settings = NO_SETTINGS;
    settings["styles"] = {{"custom-1", {{"displayName", "Part Title"}, {"outlineLevel", 1}}}};
    // block_format receives no settings and cannot look up the custom style, so the level has to
    // be on the block for the heading level to be set. Capture does get the settings, sees that
    // custom-1 defines level 1 itself, and omits the key.
    const QTextBlockFormat custom = block_format(block_with({{"styleId", "custom-1"}, {"outlineLevel", 1}}));
    EXPECT_EQ(custom.headingLevel(), 1);
    EXPECT_FALSE(paragraph_data(custom, Json::object(), settings).contains("outlineLevel"));
}

TEST_F(DocumentFormats, ImportBoundaryIsCarriedAsJsonText) {
    const Json boundary = {{"id", "b1"}, {"filename", "Chapter één.docx"}, {"position", 3}};
    // The boundary belongs to the block, not to its paragraph record. The accented filename checks
    // that non-ASCII text survives being stored as JSON text in a format property.
    const QTextBlockFormat format = block_format({{"id", "x"}, {"type", "paragraph"}, {"importBoundary", boundary}});
    EXPECT_EQ(json_property(format, slot::IMPORT_BOUNDARY), boundary);
    // An empty boundary object sets no property at all, so hasProperty can serve as the test for a
    // real boundary.
    EXPECT_FALSE(block_format({{"id", "x"}, {"type", "paragraph"}, {"importBoundary", Json::object()}})
                     .hasProperty(slot::IMPORT_BOUNDARY));
}

TEST_F(DocumentFormats, TextRunsRoundTrip) {
    struct Case {
        Json run;
        Json captured;  // null: the run itself
    };
    // The first two runs list every key that capture writes for them, so they must come back
    // unchanged. The other runs leave keys out or hold odd values, and show what is filled in or
    // dropped: false flags for bold, italic and underline are always written, whereas strike
    // appears only when true. 9.3333 pt is 12.4444 px and returns as 9.333.
    const Case cases[] = {
        {{{"text", "plain"}, {"bold", false}, {"italic", false}, {"underline", false}, {"font", "EB Garamond"}, {"size", 12.0}},
         nullptr},
        {{{"text", "all"}, {"bold", true}, {"italic", true}, {"underline", true}, {"font", "EB Garamond"}, {"size", 10.5},
          {"strike", true}, {"vertical", "superscript"}, {"color", "#12ab34"}, {"highlight", "#ffff00"}},
         nullptr},
        // Sizes: points to real pixels and back to 3 decimals.
        {{{"text", "s"}, {"size", 11}},
         {{"text", "s"}, {"bold", false}, {"italic", false}, {"underline", false}, {"font", "EB Garamond"}, {"size", 11.0}}},
        {{{"text", "s"}, {"size", 9.3333}},
         {{"text", "s"}, {"bold", false}, {"italic", false}, {"underline", false}, {"font", "EB Garamond"}, {"size", 9.333}}},
        // Unsupported family, three-digit colour, unreadable colour, unknown vertical value.
        {{{"text", "x"}, {"font", "No Such Face"}, {"color", "#abc"}, {"highlight", "nonsense"}, {"vertical", "middle"},
          {"strike", false}},
         {{"text", "x"}, {"bold", false}, {"italic", false}, {"underline", false}, {"font", "EB Garamond"}, {"size", 12.0},
          {"color", "#aabbcc"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.run.dump());
        const QTextCharFormat format = char_format(c.run);
        EXPECT_EQ(text_run_data(format, QString::fromStdString(c.run["text"])), c.captured.is_null() ? c.run : c.captured);
    }

    const QTextCharFormat eleven = char_format({{"size", 11}});
    // The size is kept as a fraction, 14.6667 px, unlike the document's default font, which is
    // rounded to whole pixels. Rounding to 15 would read back as 11.25 pt instead of 11.
    EXPECT_DOUBLE_EQ(eleven.property(QTextFormat::FontPixelSize).toDouble(), 11 * 96.0 / 72.0);
    EXPECT_EQ(eleven.fontWeight(), QFont::Normal);
}

TEST_F(DocumentFormats, LinksRideOnTheirRunsAndGiveThePdfASafeAnchor) {
    struct Case {
        Json link;
        std::optional<QString> kept;  // what capture reads back
        QString anchor;               // what a PDF would carry; empty: nothing
    };
    const Case cases[] = {
        {"https://example.org/a(b)\\c", "https://example.org/a(b)\\c", "https://example.org/a%28b%29%5Cc"},
        {"mailto:team@example.org", "mailto:team@example.org", "mailto:team@example.org"},
        {"#5b0c1c38-7a57-4d7c-9a51-2f8a8f0f6a01", "#5b0c1c38-7a57-4d7c-9a51-2f8a8f0f6a01",
         "#5b0c1c38-7a57-4d7c-9a51-2f8a8f0f6a01"},
        // Kept, but never a live link in a PDF: it could start a program or read a file.
        {"file:///etc/passwd", "file:///etc/passwd", ""},
        {"javascript:alert(1)", "javascript:alert(1)", ""},
        // Damaged values read as no link.
        {"", std::nullopt, ""},
        {42, std::nullopt, ""},
        {Json::object(), std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link.dump());
        const Json run = {{"text", "t"}, {"link", c.link}};
        const QTextCharFormat format = char_format(run);
        const Json captured = text_run_data(format, QStringLiteral("t"));
        // A missing key and an empty string are different results: a damaged link must leave no
        // key behind, so it maps to nullopt.
        EXPECT_EQ(captured.contains("link") ? std::optional<QString>(json_text(captured["link"])) : std::nullopt, c.kept);
        // When there is no anchor, the format must not be flagged as one either; the empty QString
        // then matches the empty expected value.
        EXPECT_EQ(format.isAnchor() ? format.anchorHref() : QString(), c.anchor);
        // Linked text looks like its run: the link's colour and underline are the view's.
        EXPECT_FALSE(format.fontUnderline());
        EXPECT_FALSE(format.hasProperty(QTextFormat::ForegroundBrush));
    }

    // Taking a link away leaves the run as it was.
    QTextCharFormat format = char_format({{"text", "t"}, {"link", "https://example.org"}});
    // An empty link is the request to remove it. Both places have to be cleared, the stored link
    // and the anchor derived from it.
    set_link(format, {});
    EXPECT_EQ(text_run_data(format, "t"), text_run_data(char_format({{"text", "t"}}), "t"));
}

TEST_F(DocumentFormats, BareCharacterFormatsReadWithFallbacks) {
    // A format with no properties, as pasted or newly typed text might have, still gives a
    // complete run: the default family at 12 pt, and no optional keys.
    const Json bare = text_run_data(QTextCharFormat(), QStringLiteral("t"));
    EXPECT_EQ(bare["font"], "EB Garamond");
    EXPECT_EQ(bare["size"], 12.0);
    EXPECT_FALSE(bare.contains("color") || bare.contains("strike") || bare.contains("vertical"));

    QTextCharFormat points;
    // Formats built from records carry a pixel size, but this one has a point size only. Capture
    // must read it directly, without applying the 72/96 pixel conversion to it.
    points.setFontPointSize(11);
    points.setFontFamilies({QStringLiteral("Lora")});
    EXPECT_EQ(text_run_data(points, QStringLiteral("t"))["size"], 11.0);
    EXPECT_EQ(text_run_data(points, QStringLiteral("t"))["font"], "Lora");
}

TEST_F(DocumentFormats, BlockCharFormatKeepsTheMergedCellItSits) {
    QTextDocument doc;
    QTextCursor cursor(&doc);
    QTextTable* table = cursor.insertTable(2, 3);
    // Merging columns 0 and 1 gives the cell a column span of 2, which Qt stores in the cell's
    // format beside its colours, borders and padding.
    table->mergeCells(0, 0, 1, 2);
    QTextTableCell cell = table->cellAt(0, 0);
    QTextTableCellFormat cell_format = cell.format().toTableCellFormat();
    cell_format.setBackground(QColor("#336699"));
    cell_format.setTopBorder(2.5);
    cell_format.setLeftPadding(7);
    cell.setFormat(cell_format);

    QTextCursor inside = cell.firstCursorPosition();
    // In Qt the first paragraph of a cell shares its block character format with the cell itself.
    // Setting a fresh format there directly would wipe the span, background, border and padding,
    // so the helper has to combine the old cell properties with the new text properties.
    set_block_char_format(inside, char_format({{"size", 20}, {"bold", true}}));

    // The cell is fetched again so that the checks read the table as it is after the change.
    cell = table->cellAt(0, 0);
    EXPECT_EQ(cell.columnSpan(), 2);
    EXPECT_EQ(cell.format().background().color(), QColor("#336699"));
    EXPECT_EQ(cell.format().toTableCellFormat().topBorder(), 2.5);
    EXPECT_EQ(cell.format().toTableCellFormat().leftPadding(), 7.0);
    // The other half of the bargain: the new text properties must have arrived as well, not just
    // the old cell ones been preserved.
    EXPECT_EQ(cell.firstCursorPosition().blockCharFormat().fontWeight(), QFont::Bold);
}

}  // namespace
