// Drop caps in the live document: which letters, the picture, hiding and restoring, capture.
#include "model/mapping/document.h"
#include "model/mapping/document_format.h"
#include "model/mapping/drop_caps.h"
#include "model/record/project.h"
#include "model/record/word_pattern.h"
#include "fixtures/manuscript.h"
#include "support/test_support.h"

#include "common/ids.h"

#include <QFontMetricsF>
#include <QImage>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextFrame>
#include <QTextImageFormat>
#include <QUrl>
#include <cmath>
#include <gtest/gtest.h>

using namespace evrelle;
using namespace evrelle::model;

namespace {

// Spells out every key that capture always writes for a run, so a record built with it can be
// compared with captured runs directly. The given keys are applied last and override these.
Json styled_run(const std::string& text, Json keys = Json::object()) {
    Json result = {{"text", text}, {"bold", false}, {"italic", false}, {"underline", false},
                   {"font", "EB Garamond"}, {"size", 12.0}};
    result.update(keys);
    return result;
}

// Three lines is the default. Passing an empty object as paragraph_keys gives an ordinary
// paragraph without a drop cap.
Json drop_cap_block(Json runs, Json paragraph_keys = {{"dropCapLines", 3}}) {
    Json paragraph = {{"alignment", 1}, {"firstLine", 0}, {"left", 0}, {"right", 0}, {"before", 0},
                      {"after", 0}, {"lineSpacing", 120}, {"pageBreakBefore", false}, {"keepNext", false},
                      {"keepTogether", false}, {"suppressHeader", false}, {"suppressFooter", false},
                      {"dropCapPosition", "dropped"}};
    paragraph.update(paragraph_keys);
    // A position means nothing without a line count, and capture drops the drop-cap keys together,
    // so it would make the record differ from its own round trip.
    if (!paragraph.contains("dropCapLines")) paragraph.erase("dropCapPosition");
    return {{"id", to_std(uid())}, {"type", "paragraph"}, {"created", "2024-01-02T03:04:05+00:00"},
            {"modified", "2024-01-02T03:04:05+00:00"}, {"revisionId", to_std(uid())},
            {"paragraph", std::move(paragraph)}, {"runs", std::move(runs)}};
}

ProjectRecord drop_cap_record(Json blocks) {
    ProjectRecord project = new_project();
    project.blocks = std::move(blocks);
    return project;
}

// Both lists are in document order. The pictures are copies, but a QTextFragment refers into the
// document, so read the hidden letters before the document is edited again.
struct DropCapParts {
    std::vector<QTextImageFormat> pictures;
    std::vector<QTextFragment> hidden;
};

DropCapParts drop_cap_parts(const QTextBlock& block) {
    DropCapParts parts;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const QTextCharFormat format = fragment.charFormat();
        // Being an image is not enough: a picture placed by the user has no DROP_CAP_RENDER mark
        // and is skipped. Hidden letters are recognised by the saved source data they carry, not
        // by their size or colour.
        if (format.isImageFormat() && format.boolProperty(slot::DROP_CAP_RENDER))
            parts.pictures.push_back(format.toImageFormat());
        else if (format.hasProperty(slot::DROP_CAP_SOURCE_DATA))
            parts.hidden.push_back(fragment);
    }
    return parts;
}

// The format holds only a name; the pixels are a resource of the document under that URL. If
// nothing is registered there, the result is a null image.
QImage installed_picture(const QTextDocument& doc, const QTextImageFormat& format) {
    return doc.resource(QTextDocument::ImageResource, QUrl(format.name())).value<QImage>();
}

class DropCaps : public ::testing::Test {
protected:
    static void SetUpTestSuite() { evrelle::testing::ensure_bundled_fonts(); }

    // A document of one paragraph holding `text`, without any drop-cap property.
    QTextBlock plain(const QString& text) {
        // Dropping the old content makes the inserted text the first and only paragraph. Blocks
        // fetched from the document before this call must not be used afterwards.
        doc.clear();
        QTextCursor(&doc).insertText(text);
        return doc.begin();
    }

    // The picture of a one-paragraph record with a drop cap.
    QTextImageFormat picture_for(const Json& block) {
        // populate replaces whatever the document held, so a test can call this several times in a
        // row.
        populate(doc, drop_cap_record(Json::array({block})));
        const DropCapParts parts = drop_cap_parts(doc.begin());
        // EXPECT does not stop the test, hence the guard against an empty list on the next line.
        EXPECT_EQ(parts.pictures.size(), 1u);
        return parts.pictures.empty() ? QTextImageFormat() : parts.pictures.front();
    }

    // GoogleTest builds a new fixture for each test, so documents are not shared between tests,
    // only between the steps of one.
    QTextDocument doc;
};

TEST_F(DropCaps, OffsetsPassOverSpaceAndObjectsAndTakeAnOpeningQuoteWithTheLetter) {
    struct Case {
        QString text;
        QList<int> offsets;
        int span_end;
    };
    // Offsets list the characters to hide, and span_end is the position just after the last of
    // them. In the Bonjour case the quote is at 0 and the B at 3, giving {0, 3} and an end of 4.
    // In the Word case an object, a space, a word joiner and a tab come first, so W is at 4. The
    // letter outside the BMP takes two QChars, so it has the single offset 0 but an end of 2.
    const Case cases[] = {
        {QStringLiteral("Hello"), {0}, 1},
        {QStringLiteral("\u201CHello"), {0, 1}, 2},
        {QStringLiteral("   Hello"), {3}, 4},
        {QStringLiteral("\u00AB  Bonjour"), {0, 3}, 4},  // the space after the quote stays text
        {QStringLiteral("'tis"), {0, 1}, 2},
        {QStringLiteral("\uFFFC \u2060\tWord"), {4}, 5},
        {QStringLiteral("\uFFFC  \uFFFC "), {}, 0},
        {QStringLiteral("\u201C"), {0}, 1},  // a lone quote is the letter
        {QStringLiteral("\u201C   "), {0}, 1},
        {QString(), {}, 0},
        {QStringLiteral("\U0001D504bc"), {0}, 2},  // a letter outside the BMP is one character
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const QTextBlock block = plain(c.text);
        EXPECT_EQ(drop_cap_offsets(block), c.offsets);
        EXPECT_EQ(drop_cap_span_end(block), c.span_end);
    }
    // A default-constructed block belongs to no document and must be handled without being read.
    EXPECT_TRUE(drop_cap_offsets(QTextBlock()).isEmpty());
}

TEST_F(DropCaps, QuoteAndLetterAreHiddenBehindOnePictureAndCapturedAsTheirOwnRuns) {
    // The quote and the H share one bold run, while the picture has to hide them as two separate
    // characters. The run boundary after the H also shows that the rest of the word keeps its own
    // format.
    const Json block = drop_cap_block(Json::array({styled_run("\u201CH", {{"bold", true}}), styled_run("ello world")}));
    const ProjectRecord project = drop_cap_record(Json::array({block}));
    populate(doc, project);
    const QTextBlock paragraph = doc.begin();

    const DropCapParts parts = drop_cap_parts(paragraph);
    ASSERT_EQ(parts.pictures.size(), 1u);
    const QTextImageFormat& picture = parts.pictures.front();
    // The name is built from the block's id, which ties each picture to one paragraph and keeps
    // pictures of different paragraphs apart.
    EXPECT_EQ(picture.name(), QStringLiteral("evrelle-dropcap://") + json_text(block["id"]));
    const QImage image = installed_picture(doc, picture);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
    // Image and format must agree on the size, or the picture would be scaled when drawn.
    EXPECT_EQ(image.size(), QSize(int(picture.width()), int(picture.height())));
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "a transparent picture";
    // The picture is the paragraph's first character and floats at its left.
    const QTextFragment first = paragraph.begin().fragment();
    EXPECT_TRUE(first.charFormat().isImageFormat());
    const auto* frame = qobject_cast<QTextFrame*>(doc.objectForFormat(first.charFormat()));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->frameFormat().position(), QTextFrameFormat::FloatLeft);

    ASSERT_EQ(parts.hidden.size(), 2u);
    for (const QTextFragment& letter : parts.hidden) {
        EXPECT_EQ(letter.length(), 1);
        // The letters are not deleted but shrunk to 1 px and made fully transparent, so they stay
        // in the text while taking up almost no room.
        EXPECT_DOUBLE_EQ(letter.charFormat().property(QTextFormat::FontPixelSize).toDouble(), 1.0);
        EXPECT_EQ(letter.charFormat().foreground().color().alpha(), 0);
    }
    EXPECT_EQ(parts.hidden[0].text(), QStringLiteral("\u201C"));
    EXPECT_EQ(parts.hidden[1].text(), QStringLiteral("H"));

    // The letters stay text for counting, searching and spelling.
    EXPECT_EQ(count_words(doc.toPlainText()), 2);
    EXPECT_FALSE(doc.find(QStringLiteral("Hello")).isNull());

    const ProjectRecord captured = capture(doc, project);
    // Quote and letter come back as two runs even though their formatting is equal. Their size is
    // 12 again and there is no colour key: the 1 px size and the transparent brush are display
    // tricks that must never reach the record.
    const Json expected_runs = Json::array({styled_run("\u201C", {{"bold", true}}), styled_run("H", {{"bold", true}}), styled_run("ello world")});
    EXPECT_EQ(captured.blocks[0]["runs"], expected_runs);
    // Captured again from the captured record, nothing changes.
    populate(doc, captured);
    // The captured record already has each letter in its own run, so a second pass finds nothing
    // left to split. Without this fixed point, each save would alter the record.
    const ProjectRecord again = capture(doc, captured);
    EXPECT_EQ(again.blocks, captured.blocks);
    EXPECT_EQ(drop_cap_parts(doc.begin()).pictures.size(), 1u);
}

TEST_F(DropCaps, ParagraphsWithoutALetterOrWithALoneQuote) {
    // Images and white space only: nothing to drop.
    const ProjectRecord spaces = drop_cap_record(Json::array({drop_cap_block(Json::array({styled_run("   \t ")}))}));
    populate(doc, spaces);
    EXPECT_TRUE(drop_cap_parts(doc.begin()).pictures.empty());
    EXPECT_TRUE(drop_cap_parts(doc.begin()).hidden.empty());

    // With no letter behind it, the quote itself becomes the drop cap. The two leading spaces are
    // passed over and stay visible text.
    const ProjectRecord quote = drop_cap_record(Json::array({drop_cap_block(Json::array({styled_run("  \u201C")}))}));
    populate(doc, quote);
    const DropCapParts parts = drop_cap_parts(doc.begin());
    EXPECT_EQ(parts.pictures.size(), 1u);
    ASSERT_EQ(parts.hidden.size(), 1u);
    EXPECT_EQ(parts.hidden[0].text(), QStringLiteral("\u201C"));
}

TEST_F(DropCaps, PictureSizeFollowsTheBodyTextAndTheLineCount) {
    QFont body(QStringLiteral("EB Garamond"));
    body.setPixelSize(16);
    // A body line is the font's line spacing, but at least 1.05 times its size: 16.8 px for 16 px
    // text.
    const double line = std::max(QFontMetricsF(body).lineSpacing(), 16 * 1.05);
    for (const int lines : {2, 3}) {
        SCOPED_TRACE(lines);
        const QTextImageFormat picture =
            picture_for(drop_cap_block(Json::array({styled_run("Once upon a time")}), {{"dropCapLines", lines}}));
        const double target = std::max(line * lines, 16.0 * lines);
        // Two lines of at least 16.8 px give no less than 33.6 px, and the height is that target
        // rounded to a whole pixel.
        EXPECT_GE(target, 33.6);
        EXPECT_EQ(picture.height(), std::nearbyint(target));
    }

    // 90 twips are 6 px between letter and text; without a distance the gap is about a quarter
    // of a space, at least 1 px, and so is an explicit 0.
    const auto width_with = [&](Json distance) {
        // A null distance leaves the key out entirely, which is not the same record as an explicit
        // 0, although both must give the same width.
        Json keys = {{"dropCapLines", 3}};
        if (!distance.is_null()) keys["dropCapDistance"] = distance;
        return picture_for(drop_cap_block(Json::array({styled_run("Once")}), keys)).width();
    };
    const double unset = width_with(nullptr);
    EXPECT_EQ(width_with(0), unset);
    // The letter is the same in both pictures, so it cancels out: 180 twips are 12 px, 90 twips
    // are 6 px, and 6 px remain. The tolerance of 1 px leaves room for rounding.
    EXPECT_NEAR(width_with(180) - width_with(90), 6.0, 1.0);
    const double space = QFontMetricsF(body).horizontalAdvance(QLatin1Char(' '));
    // A set distance replaces the default gap instead of adding to it, so the picture grows by 6
    // px less that gap, which is 0.28 of a space but at least 1 px.
    EXPECT_NEAR(width_with(90) - unset, 6.0 - std::max(1.0, 0.28 * space), 1.0);

    // A larger body makes a larger picture.
    const QTextImageFormat large =
        picture_for(drop_cap_block(Json::array({styled_run("O"), styled_run("nce", {{"size", 18}})})));
    // The letter O is 12 pt in both records, and only the text after it grows to 18 pt. The height
    // therefore follows the body text, not the size stored on the letter.
    EXPECT_GT(large.height(), picture_for(drop_cap_block(Json::array({styled_run("Once")}))).height());
}

TEST_F(DropCaps, PictureIsDrawnInTheLettersColour) {
    struct Case {
        Json letter_keys;
        QRgb colour;
    };
    // A letter without a colour of its own is drawn in the dark grey 0x191919.
    const Case cases[] = {{Json::object(), qRgb(0x19, 0x19, 0x19)}, {{{"color", "#aa0000"}}, qRgb(0xaa, 0, 0)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letter_keys.dump());
        const QImage image =
            installed_picture(doc, picture_for(drop_cap_block(Json::array({styled_run("W", c.letter_keys), styled_run("ide")}))));
        // The most opaque pixel of the antialiased letter carries its colour.
        QRgb darkest = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > qAlpha(darkest)) darkest = image.pixel(x, y);
        // The image is premultiplied, so converting a half-transparent pixel back to plain colour
        // can be off by rounding. At full opacity the value is exact and can be compared directly.
        EXPECT_EQ(qAlpha(darkest), 255);
        // The mask leaves out the alpha byte, so that only red, green and blue are compared.
        EXPECT_EQ(darkest & 0xffffff, c.colour & 0xffffff);
    }
}

TEST_F(DropCaps, RefreshingRendersOncePerParagraphAndGivesLostDropCapsTheirLettersBack) {
    const Json first = drop_cap_block(Json::array({styled_run("Alpha")}));
    const Json second = drop_cap_block(Json::array({styled_run("\u2018Beta\u2019")}), {{"dropCapLines", 2}});
    const Json plain = drop_cap_block(Json::array({styled_run("Gamma")}), Json::object());
    // Three and two lines, then none: the last paragraph must stay without a picture through every
    // refresh below.
    const ProjectRecord project = drop_cap_record(Json::array({first, second, plain}));
    populate(doc, project);
    // Populating and refreshing are each repeated on purpose: neither may add a second picture in
    // front of the first or hide letters that are already hidden.
    populate(doc, project);
    refresh_drop_caps(doc);
    refresh_drop_caps(doc);
    std::vector<size_t> pictures;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
        pictures.push_back(drop_cap_parts(block).pictures.size());
    EXPECT_EQ(pictures, (std::vector<size_t>{1, 1, 0}));
    const QString text = doc.toPlainText();
    // Each picture is one object replacement character in the text, so exactly two means that no
    // leftover remains from the earlier passes.
    EXPECT_EQ(text.count(QChar(QChar::ObjectReplacementCharacter)), 2);

    // The second paragraph loses its drop cap: its letters come back as they were.
    QTextBlock second_block = doc.begin().next();
    QTextBlockFormat format = second_block.blockFormat();
    // Only the line count is cleared; it alone decides whether the paragraph has a drop cap.
    format.clearProperty(slot::DROP_CAP_LINES);
    QTextCursor(second_block).setBlockFormat(format);
    // Changing the block format does not touch the picture or the letters. The refresh has to
    // follow, and it restores the letters from the source data saved on them.
    refresh_drop_cap(doc, second_block);
    // The refresh edits the paragraph's text, so the block is looked up again instead of reusing
    // the old handle.
    second_block = doc.begin().next();
    EXPECT_EQ(second_block.text(), QStringLiteral("\u2018Beta\u2019"));
    const DropCapParts parts = drop_cap_parts(second_block);
    EXPECT_TRUE(parts.pictures.empty());
    EXPECT_TRUE(parts.hidden.empty());
    const QTextCharFormat letter = second_block.begin().fragment().charFormat();
    EXPECT_DOUBLE_EQ(letter.property(QTextFormat::FontPixelSize).toDouble(), 16.0);
    // The record gave the letter no colour, so the transparent brush has to be removed, not
    // replaced by an opaque one. A brush left behind would be captured as a colour.
    EXPECT_FALSE(letter.hasProperty(QTextFormat::ForegroundBrush));
    // Once restored, quote and letter have the same format as the rest of the word, so all of it
    // is captured as a single run again.
    EXPECT_EQ(capture(doc, project).blocks[1]["runs"], Json::array({styled_run("\u2018Beta\u2019")}));
}

TEST_F(DropCaps, TypingContinuesInTheNextCharactersFormatOrTheDefaultFont) {
    // The first paragraph has italic text after its letter; in the second the letter is the last
    // character, so there is no following format to take over.
    populate(doc, drop_cap_record(Json::array({drop_cap_block(Json::array({styled_run("T"), styled_run("ale", {{"italic", true}})})),
                                         drop_cap_block(Json::array({styled_run("  \u201CI")}))})));
    // Text typed after the letter must not inherit its format, or it would come out 1 px high and
    // invisible. The italic flag shows that the format came from the text after it, since the T is
    // upright.
    const QTextCharFormat next = normal_drop_cap_insertion_format(doc, doc.begin());
    EXPECT_TRUE(next.fontItalic());
    EXPECT_DOUBLE_EQ(next.property(QTextFormat::FontPixelSize).toDouble(), 16.0);
    EXPECT_FALSE(next.hasProperty(slot::DROP_CAP_SOURCE_DATA));

    // The letter ends its paragraph: the document's default font at its pixel size.
    const QTextCharFormat fallback = normal_drop_cap_insertion_format(doc, doc.begin().next());
    EXPECT_EQ(fallback.fontFamilies().toStringList().value(0), doc.defaultFont().family());
    EXPECT_DOUBLE_EQ(fallback.property(QTextFormat::FontPixelSize).toDouble(), doc.defaultFont().pixelSize());
    // The fallback is built from the document font and must not carry over any part of the hidden
    // letter, neither its saved source data nor its transparent brush.
    EXPECT_FALSE(fallback.hasProperty(slot::DROP_CAP_SOURCE_DATA));
    EXPECT_FALSE(fallback.hasProperty(QTextFormat::ForegroundBrush));

    // Without a letter there is nothing to step past, and the result is an empty format rather
    // than the default-font one.
    EXPECT_EQ(normal_drop_cap_insertion_format(doc, plain(QStringLiteral("   "))), QTextCharFormat());
}

TEST_F(DropCaps, TextTypedBeforeThePictureIsKept) {
    const ProjectRecord project = drop_cap_record(Json::array({drop_cap_block(Json::array({styled_run("Word")}))}));
    populate(doc, project);
    // The caret before the picture offers the picture's format; typed text is no image.
    QTextCursor cursor(&doc);
    // A new cursor stands at position 0, in front of the picture, so the inserted A takes on the
    // picture's character format, including the marks by which capture recognises generated
    // pictures.
    cursor.insertText(QStringLiteral("A"));
    const Json runs = capture(doc, project).blocks[0]["runs"];
    ASSERT_FALSE(runs.empty());
    // Capture must look at the character as well as at its format. Skipping everything with an
    // image format would silently lose the typed letter.
    EXPECT_EQ(runs[0]["text"], "A");
    // The paragraph now begins with a different letter. Rebuilding must remove the picture without
    // removing the A. The text is compared without its object character, so the check holds
    // wherever the new picture sits.
    refresh_drop_cap(doc, doc.begin());
    EXPECT_EQ(doc.begin().text().remove(QChar(QChar::ObjectReplacementCharacter)), QStringLiteral("AWord"));
}

TEST_F(DropCaps, EveryChapterOfTheGeneratedNovelOpensWithOneAndRoundTripsStably) {
    // One picture is expected for each of the three chapters, and none for the paragraphs between
    // the openings.
    const ProjectRecord project = evrelle::testing::generate_manuscript({.chapters = 3, .words = 3000, .drop_cap_lines = 3});
    populate(doc, project);
    int pictures = 0;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
        pictures += int(drop_cap_parts(block).pictures.size());
    EXPECT_EQ(pictures, 3);
    // The first capture gives each letter its own run; from then on nothing changes.
    const ProjectRecord captured = validate(capture(doc, project));
    populate(doc, captured);
    // The comparison is with the first capture, not with the generated project, whose opening
    // letters are not yet in runs of their own.
    EXPECT_EQ(capture(doc, captured).blocks, captured.blocks);
}

}  // namespace
