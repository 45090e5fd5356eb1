// Paragraph styles in the live document: values read from formats, a paragraph's style and
// outline level, the paragraphs a cursor touches, and the registry through populate and capture.
#include "model/mapping/document.h"
#include "model/mapping/document_format.h"
#include "model/mapping/selected_blocks.h"
#include "model/mapping/style_document.h"
#include "model/record/project.h"
#include "model/record/style_registry.h"
#include "support/test_support.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>

using namespace evrelle;
using namespace evrelle::model;

TEST(StyleDocument, CharacterSizesAndParagraphLineHeights) {
    QTextCharFormat pixels;
    // Pixels become points at 96 to the inch: 16 × 0.75 = 12.
    pixels.setProperty(QTextFormat::FontPixelSize, 16.0);
    QTextCharFormat points;
    points.setFontPointSize(11);
    EXPECT_EQ(styles::character(pixels)["size"], 12.0);
    EXPECT_EQ(styles::character(points)["size"], 11.0);
    // A format without any size reads as 12 points, and one without a colour as null.
    EXPECT_EQ(styles::character(QTextCharFormat())["size"], 12.0);
    EXPECT_EQ(styles::character(QTextCharFormat())["color"], nullptr);

    QTextBlockFormat fixed;
    // A fixed height is kept in twentieths of a point, 15 to a pixel: 24 × 15 = 360. The
    // percentage is filled in beside it, and the minimum stays null.
    fixed.setLineHeight(24, QTextBlockFormat::FixedHeight);
    const Json values = styles::paragraph(fixed);
    EXPECT_EQ(values["lineSpacing"], 120);
    EXPECT_EQ(values["lineSpacingExact"], 360);
    EXPECT_EQ(values["lineSpacingMinimum"], nullptr);
    EXPECT_EQ(values["alignment"], 1);
    // Without a line height the percentage is 100, not the 120 that accompanies an exact height.
    EXPECT_EQ(styles::paragraph(QTextBlockFormat())["lineSpacing"], 100);
}

TEST(StyleDocument, StyleAndOutlineLevelOfParagraphs) {
    const Json settings = [] {
        Json s = new_project().settings;
        // One level lies above the highest allowed and one is not a number, to see how each is
        // read.
        s["styles"] = {{"custom-deep", {{"displayName", "Deep"}, {"outlineLevel", 12}}},
                       {"custom-odd", {{"displayName", "Odd"}, {"outlineLevel", "two"}}}};
        return s;
    }();
    // An empty style_id or legacy_name means that the property is not set on the paragraph at all.
    struct Case {
        const char* style_id;
        const char* legacy_name;
        int heading;
        const char* identity;
        int level;
    };
    // The style id decides the identity, then the older name, then "normal". A level in the style
    // wins over the paragraph's heading level: 12 is cut to 9. Where the style has none, or "two",
    // the heading level counts, giving 4 and 3.
    const Case cases[] = {
        {"heading2", "", 0, "heading2", 2},  {"normal", "", 4, "normal", 4},
        {"custom-deep", "", 0, "custom-deep", 9}, {"custom-odd", "", 3, "custom-odd", 3},
        {"", "Heading 3", 0, "heading3", 3}, {"", "", 0, "normal", 0},
    };
    QTextDocument doc;
    // The same paragraphs one after another, for the outline's walk.
    QTextDocument book;
    QTextCursor end(&book);
    std::vector<int> outlined;
    for (const Case& c : cases) {
        QTextBlockFormat format;
        if (*c.style_id) format.setProperty(slot::STYLE_ID, QString::fromLatin1(c.style_id));
        if (*c.legacy_name) format.setProperty(slot::PARAGRAPH_STYLE, QString::fromLatin1(c.legacy_name));
        format.setHeadingLevel(c.heading);
        // The document has a single paragraph, and each round replaces its whole format, so
        // nothing carries over from the case before.
        QTextCursor(&doc).setBlockFormat(format);
        EXPECT_EQ(styles::block_identity(doc.begin()), c.identity);
        EXPECT_EQ(styles::outline_level(doc.begin(), settings), c.level) << c.style_id << c.legacy_name;
        // The first case uses the paragraph an empty document already has. Later ones add their
        // own, which works because each round inserts text.
        if (!book.isEmpty()) end.insertBlock();
        end.setBlockFormat(format);
        end.insertText(QString::fromLatin1(c.identity));
        // Level 0 is body text and does not appear in the outline.
        if (c.level > 0) outlined.push_back(c.level);
    }
    // Paragraphs that share a style keep their own levels in the walk.
    std::vector<int> walked;
    for (const styles::OutlineEntry& entry : styles::outline_entries(book, settings, false)) walked.push_back(entry.level);
    EXPECT_EQ(walked, outlined);
}

TEST(StyleDocument, SelectedBlocksStopAtAParagraphTheSelectionOnlyReaches) {
    QTextDocument doc;
    doc.setPlainText(QStringLiteral("alpha\nbeta\ngamma"));
    // "alpha" takes positions 0 to 4 and its paragraph end takes 5, so beta starts at 6 and gamma
    // at 11.
    const int beta = doc.findBlockByNumber(1).position();
    const int gamma = doc.findBlockByNumber(2).position();
    struct Case {
        int anchor, position;
        std::vector<int> blocks;
    };
    // A selection from 2 to 6 covers alpha and its paragraph end but no character of beta, so only
    // block 0 is touched. From 6 to 7 it holds beta's first letter, and alpha is left out.
    const Case cases[] = {
        {2, beta, {0}},          // ends exactly at beta's start
        {beta, beta + 1, {1}},   // starts exactly at beta's start
        {2, gamma + 1, {0, 1, 2}},
        {gamma, gamma, {2}},     // no selection: the caret's paragraph
        {beta, 2, {0}},          // backwards selection
    };
    for (const Case& c : cases) {
        QTextCursor cursor(&doc);
        // The first call moves both ends of the selection, the second only the position, so the
        // anchor may lie behind it.
        cursor.setPosition(c.anchor);
        cursor.setPosition(c.position, QTextCursor::KeepAnchor);
        std::vector<int> numbers;
        for (const QTextBlock& block : selected_blocks(doc, cursor)) numbers.push_back(block.blockNumber());
        EXPECT_EQ(numbers, c.blocks) << c.anchor << ".." << c.position;
    }
}

TEST(StyleDocument, PopulateInstallsTheRegistryAndCaptureSavesIt) {
    evrelle::testing::ensure_bundled_fonts();
    ProjectRecord project = new_project();
    project.settings["fontSize"] = 13;
    // Only one style is stored, and only its size. Everything else in the captured registry has to
    // be filled in.
    project.settings["styles"] = {{"heading1", {{"size", 18}}}};
    QTextDocument doc;
    populate(doc, project);
    EXPECT_FALSE(doc.isUndoAvailable()) << "installing the registry is no undo step";
    const ProjectRecord captured = capture(doc, project);
    const Json& stored = captured.settings["styles"];
    // The full set of built-in styles is saved, not just the one the record named.
    ASSERT_EQ(stored.size(), 9u);
    // The normal style takes its size from the manuscript's font size, heading1 keeps its stored
    // 18, and heading2 falls back to the built-in 16.
    EXPECT_EQ(stored["normal"]["size"], 13);
    EXPECT_EQ(stored["heading1"]["size"], 18);
    EXPECT_EQ(stored["heading2"]["size"], 16);
    EXPECT_EQ(captured.settings["stylesVersion"], 2);
}

TEST(StyleDocument, TheRegistryRevisionMovesWithWritesAndUndoOnly) {
    QTextDocument document;
    // The tests below compare revisions only for equality; the numbers themselves carry no meaning
    // here.
    const auto first = styles::registry_revision(document);
    EXPECT_EQ(styles::registry_revision(document), first) << "an unchanged registry keeps its revision";
    QTextCursor(&document).insertText(QStringLiteral("Text"));
    EXPECT_EQ(styles::registry_revision(document), first) << "typing leaves the styles alone";
    styles::write_registry(document, Json{{"custom-1", {{"displayName", "One"}}}});
    const auto written = styles::registry_revision(document);
    EXPECT_NE(written, first);
    // Takes back the registry write alone, as it was the last step; the typed text before it
    // stays.
    document.undo();
    // After the undo there may be no registry at all, or an earlier one without the new style.
    ASSERT_TRUE(styles::registry_text(document).isEmpty() || !styles::registry_text(document).contains("One"));
    const auto undone = styles::registry_revision(document);
    EXPECT_NE(undone, written) << "an undo of the registry moves it on, never back";
    // The styles are as they were at first, yet the number is new, so a holder of the first
    // revision will read them again.
    EXPECT_NE(undone, first);
}
