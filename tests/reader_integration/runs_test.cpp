// Formatting runs out of a live document and back through their checks, comment passages found
// again in an edited document, cover previews, and the recent-changes line diff.
#include "support/reader/journal_fixture.h"

#include "common/images/image_bytes.h"
#include "fixtures/pictures.h"
#include "model/mapping/block_steps.h"
#include "model/mapping/document_format.h"
#include "model/mapping/image_document.h"
#include "reader_integration/document/comment_anchor.h"
#include "reader_integration/document/cover_preview.h"
#include "reader_integration/document/formatting_capture.h"
#include "reader_integration/formatting_runs.h"
#include "reader_integration/reader_service.h"

#include <QBuffer>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <iterator>
#include <string>
#include <utility>

namespace evrelle::reader::testing {
namespace {

using evrelle::testing::picture_bytes;

// ---- selected_runs ----

TEST(SelectedRuns, RefusesTheFirstBrokenRule) {
    // 14 units, with the object replacement character at 10, where a picture stands in Qt's
    // document text.
    const QString content = QStringLiteral("abcdefghij") + QChar(0xFFFC) + QStringLiteral("klm");
    // The second case is out of order, the third overlaps at 3, and the fourth ends at 15 in a
    // text of 14. "AAA" is not a full group of four base64 characters. A picture run must cover
    // exactly the one replacement character: 9 to 11 is too wide, and 0 to 1 covers a letter.
    const std::pair<OrderedJson, const char*> cases[] = {
        {{{{"start", 0}, {"end", 4}, {"color", "#000000"}}}, "Invalid beta formatting fields."},
        {{{{"start", 4}, {"end", 6}}, {{"start", 2}, {"end", 3}}}, "Invalid beta formatting range."},
        {{{{"start", 0}, {"end", 4}}, {{"start", 3}, {"end", 5}}}, "Invalid beta formatting range."},
        {{{{"start", 0}, {"end", 15}}}, "Invalid beta formatting range."},
        {{{{"start", 2}, {"end", 2}}}, "Invalid beta formatting range."},
        {{{{"start", 0.0}, {"end", 2}}}, "Invalid beta formatting range."},
        {{{{"start", 0}, {"end", 2}, {"bold", 1}}}, "Invalid beta style."},
        {{{{"start", 0}, {"end", 2}, {"firstLineIndentEm", true}}}, "Invalid paragraph indent."},
        {{{{"start", 0}, {"end", 2}, {"firstLineIndentEm", 8.5}}}, "Invalid paragraph indent."},
        {{{{"start", 0}, {"end", 2}, {"paragraphStyle", {{"margin", 1}}}}}, "Invalid beta paragraph style."},
        {{{{"start", 0}, {"end", 2}, {"paragraphStyle", {{"kind", std::string(101, 'k')}}}}}, "Invalid beta paragraph kind."},
        {{{{"start", 0}, {"end", 2}, {"paragraphStyle", {{"alignment", "middle"}}}}}, "Invalid beta paragraph alignment."},
        {{{{"start", 0}, {"end", 2}, {"paragraphStyle", {{"leftIndentEm", -1}}}}}, "Invalid beta paragraph inset."},
        {{{{"start", 0}, {"end", 2}, {"vertical", "raised"}}}, "Invalid beta vertical style."},
        {{{{"start", 0}, {"end", 2}, {"font", std::string(201, 'f')}}}, "Invalid text or text length"},
        {{{{"start", 10}, {"end", 11}, {"image", "AAA"}}}, "Invalid beta image data."},
        {{{{"start", 10}, {"end", 11}, {"image", "AA*A"}}}, "Invalid beta image data."},
        {{{{"start", 10}, {"end", 11}, {"image", "   "}}}, "Invalid text or text length"},
        {{{{"start", 9}, {"end", 11}, {"image", "AAAA"}}}, "Invalid beta image anchor."},
        {{{{"start", 0}, {"end", 1}, {"image", "AAAA"}}}, "Invalid beta image anchor."},
    };
    // The binding is captured by an explicit initialiser because a C++17 lambda cannot capture a
    // structured binding directly.
    for (const auto& [runs, message] : cases)
        EXPECT_EQ(failure([&, &runs = runs] { selected_runs(runs, content, Range{0, 2}); }), QString::fromUtf8(message)) << runs.dump();
    // These identical runs overlap as well, so getting this message shows that the number of runs
    // is checked before their ranges.
    EXPECT_EQ(failure([&] { selected_runs(OrderedJson(std::vector<OrderedJson>(100001, {{"start", 0}, {"end", 1}})), content, {}); }),
              QStringLiteral("This beta has too many formatting runs. Send a smaller selection."));
    // An empty alternative text is allowed. The empty last argument means that no selection limits
    // the runs.
    EXPECT_TRUE(failure([&] { selected_runs({{{"start", 10}, {"end", 11}, {"image", "AAAA"}, {"alt", ""}}}, content, {}); })
                    .isEmpty());
}

TEST(SelectedRuns, ClipsToTheSelection) {
    const QString content(40, u'x');
    // Shared by three runs and by the expected result, so clipping must hand the paragraph style
    // on unchanged.
    const OrderedJson paragraph = {{"kind", "paragraph"}, {"alignment", "left"}, {"leftIndentEm", 0}, {"rightIndentEm", 0}};
    const OrderedJson runs = {
        {{"start", 0}, {"end", 10}, {"italic", true}},
        {{"start", 10}, {"end", 12}, {"firstLineIndentEm", 1}, {"paragraphStyle", paragraph}},
        {{"start", 12}, {"end", 15}, {"bold", true}, {"firstLineIndentEm", 1}, {"paragraphStyle", paragraph}},
        {{"start", 15}, {"end", 30}, {"firstLineIndentEm", 0}, {"paragraphStyle", paragraph}},
        {{"start", 30}, {"end", 35}, {"underline", true}},
    };
    // Positions now count from the selection's start at 10. The run from 15 to 30 is cut at 20 and
    // becomes 5 to 10. The run ending at 10 and the one from 30 on share no character with the
    // selection and disappear.
    const OrderedJson expected = {
        {{"start", 0}, {"end", 2}, {"firstLineIndentEm", 1}, {"paragraphStyle", paragraph}},
        {{"start", 2}, {"end", 5}, {"bold", true}, {"firstLineIndentEm", 1}, {"paragraphStyle", paragraph}},
        {{"start", 5}, {"end", 10}, {"firstLineIndentEm", 0}, {"paragraphStyle", paragraph}},
    };
    EXPECT_EQ(selected_runs(runs, content, Range{10, 20}), expected);
    // A run begun before the selection loses its paragraph keys.
    EXPECT_EQ(selected_runs(runs, content, Range{13, 20})[0], OrderedJson({{"start", 0}, {"end", 2}, {"bold", true}}));
    // Runs outside the selection are checked too.
    OrderedJson broken = runs;
    broken[4]["strike"] = "yes";
    EXPECT_EQ(failure([&] { selected_runs(broken, content, Range{10, 20}); }), QStringLiteral("Invalid beta style."));
}

// ---- capture_runs ----

QImage picture(int width, int height, QColor colour = Qt::red) {
    // The format has an alpha channel, so the cover test can fill a picture with Qt::transparent
    // and keep it transparent.
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The tests pass this same family to capture_runs, so text in it gets no font key. The
        // size of 16 pixels is the em that margins and indents are measured in.
        QFont font(QStringLiteral("EB Garamond"));
        font.setPixelSize(16);
        document.setDefaultFont(font);
    }
    QTextDocument document;
};

TEST_F(CaptureTest, ParagraphsGiveTheirValuesOnTheirFirstRun) {
    QTextCursor cursor(&document);
    cursor.insertText(QStringLiteral("Plain "));
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    // Colours and size are set on purpose to be lost: the expected run for this text carries only
    // the bold key.
    bold.setForeground(Qt::red);
    bold.setBackground(Qt::yellow);
    bold.setFontPointSize(20);
    cursor.insertText(QStringLiteral("bold"), bold);
    QTextCharFormat other;
    other.setFontFamilies({QStringLiteral("Lora")});
    cursor.insertText(QStringLiteral(" lora"), other);

    QTextBlockFormat heading;
    heading.setHeadingLevel(1);
    heading.setAlignment(Qt::AlignHCenter);
    // 320 pixels are 20 em at 16 pixels each, but the expected value is 8.0: the capture caps the
    // indent, which keeps it within what selected_runs accepts.
    heading.setTextIndent(320);
    cursor.insertBlock(heading, QTextCharFormat());
    cursor.insertText(QStringLiteral("Title"));
    QTextBlockFormat quote;
    // The style name is matched whatever its case and comes out as the kind "quote". The margin of
    // 32 pixels below gives a left indent of 2 em.
    quote.setProperty(model::slot::PARAGRAPH_STYLE, QStringLiteral("Block QUOTE"));
    quote.setLeftMargin(32);
    quote.setAlignment(Qt::AlignJustify);
    cursor.insertBlock(quote, QTextCharFormat());
    cursor.insertText(QStringLiteral("Said"));
    cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());  // empty: no run
    // The formats of earlier paragraphs again: their runs carry the same values.
    cursor.insertBlock(heading, QTextCharFormat());
    cursor.insertText(QStringLiteral("Next"));
    cursor.insertText(QStringLiteral("!"), bold);
    cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    cursor.insertText(QStringLiteral("On"), bold);

    const auto style = [](const char* kind, const char* alignment, double left) {
        return OrderedJson{{"kind", kind}, {"alignment", alignment}, {"leftIndentEm", left}, {"rightIndentEm", 0.0}};
    };
    // Each paragraph break takes one position, so "Title" starts at 16 after text ending at 15.
    // The empty paragraph sits at 27 without a run, hence the step from 26 to 28. The "!" follows
    // other text in its paragraph and has only its bold key, while "On" opens one and has both.
    const OrderedJson expected = {
        {{"start", 0}, {"end", 6}, {"firstLineIndentEm", 0.0}, {"paragraphStyle", style("paragraph", "left", 0)}},
        {{"start", 6}, {"end", 10}, {"bold", true}},
        {{"start", 10}, {"end", 15}, {"font", "Lora"}},
        {{"start", 16}, {"end", 21}, {"firstLineIndentEm", 8.0}, {"paragraphStyle", style("heading", "center", 0)}},
        {{"start", 22}, {"end", 26}, {"firstLineIndentEm", 0.0}, {"paragraphStyle", style("quote", "justify", 2.0)}},
        {{"start", 28}, {"end", 32}, {"firstLineIndentEm", 8.0}, {"paragraphStyle", style("heading", "center", 0)}},
        {{"start", 32}, {"end", 33}, {"bold", true}},
        {{"start", 34}, {"end", 36}, {"bold", true}, {"firstLineIndentEm", 0.0}, {"paragraphStyle", style("paragraph", "left", 0)}},
    };
    EXPECT_EQ(capture_runs(document, QStringLiteral("EB Garamond")), expected);
}

TEST_F(CaptureTest, PicturesTravelAsTheirPngAndAMissingOneStopsTheCapture) {
    const QString name = model::steps::image_resource_name(uid());
    const QImage image = picture(3, 2);
    // The format refers to the picture only by name, so the document must hold it under that name
    // before capture_runs looks it up.
    document.addResource(QTextDocument::ImageResource, QUrl(name), QVariant::fromValue(image));
    QTextCursor cursor(&document);
    cursor.insertText(QStringLiteral("A"));
    QTextImageFormat format;
    format.setName(name);
    format.setProperty(model::slot::IMAGE_ALT_TEXT, QStringLiteral("A red dot"));
    cursor.insertImage(format);
    // The same picture twice more, once under another alternative text: every run carries it.
    cursor.insertText(QStringLiteral("B"));
    cursor.insertImage(format);
    cursor.insertText(QStringLiteral("C"));
    format.setProperty(model::slot::IMAGE_ALT_TEXT, QStringLiteral("Again"));
    cursor.insertImage(format);
    const OrderedJson runs = capture_runs(document, QStringLiteral("EB Garamond"));
    // "A" has a run because it opens the paragraph and carries its values. "B" and "C" are plain
    // text further on and yield none, which leaves the three pictures.
    ASSERT_EQ(runs.size(), 4u);
    const std::string png = pictures::image_bytes(image).toBase64().toStdString();
    const std::pair<int, const char*> placed[] = {{1, "A red dot"}, {3, "A red dot"}, {5, "Again"}};
    // runs[0] belongs to "A", so picture n is found at n + 1.
    for (size_t n = 0; n < std::size(placed); ++n) {
        const OrderedJson expected = {{"start", placed[n].first}, {"end", placed[n].first + 1}, {"image", png},
                                      {"alt", placed[n].second}};
        EXPECT_EQ(runs[n + 1], expected) << n;
    }
    // What is captured passes the delivery's checks.
    EXPECT_EQ(selected_runs(runs, document.toPlainText(), {}), runs);

    // A new id for which no resource was added. Inserting the format succeeds; the capture is what
    // fails.
    QTextImageFormat missing;
    missing.setName(model::steps::image_resource_name(uid()));
    cursor.insertImage(missing);
    EXPECT_EQ(failure([&] { capture_runs(document, QStringLiteral("EB Garamond")); }),
              QStringLiteral("A beta manuscript image is unavailable. Reopen it before sending."));
}

TEST_F(CaptureTest, ThePicturePlacedTwiceSideBySideTravelsAsTwoRuns) {
    const QString name = model::steps::image_resource_name(uid());
    document.addResource(QTextDocument::ImageResource, QUrl(name), QVariant::fromValue(picture(2, 2)));
    QTextCursor cursor(&document);
    QTextImageFormat format;
    format.setName(name);
    // Qt joins neighbouring characters of the same format into one fragment, so both pictures
    // arrive as a single fragment of length two. The capture has to split it, as a picture run may
    // cover only one character.
    cursor.insertImage(format);
    cursor.insertImage(format);
    const OrderedJson runs = capture_runs(document, QStringLiteral("EB Garamond"));
    std::vector<std::pair<int, int>> spans;
    // Only the spans matter here, so other keys of the picture runs are not looked at.
    for (const OrderedJson& run : runs)
        if (run.contains("image")) spans.emplace_back(run["start"].get<int>(), run["end"].get<int>());
    EXPECT_EQ(spans, (std::vector<std::pair<int, int>>{{0, 1}, {1, 2}}));
    EXPECT_EQ(selected_runs(runs, document.toPlainText(), {}), runs);
}

TEST(CaptureSessionDocument, PicturesAreTheKeptBytesDecodedUpright) {
    model::ImageDocument document;
    const QString id = uid();
    // Orientation 6 stands for a quarter turn, so a picture stored as 40 by 20 is shown as 20 by
    // 40, the size expected below.
    const QByteArray stored = evrelle::testing::jpeg_with_orientation(QSize(40, 20), 6);
    // The picture's bytes are handed to the document itself; unlike the tests above, no image
    // resource is added by hand.
    ASSERT_TRUE(document.add_picture(id, stored));
    QTextCursor cursor(&document);
    QTextImageFormat format;
    format.setName(model::steps::image_resource_name(id));
    cursor.insertImage(format);
    cursor.insertText(QStringLiteral(" and "));
    cursor.insertImage(format);
    const OrderedJson runs = capture_runs(document, QStringLiteral("EB Garamond"));
    // One run for each picture; the plain words between them add none.
    ASSERT_EQ(runs.size(), 2u);
    const QImage sent = QImage::fromData(QByteArray::fromBase64(QByteArray::fromStdString(runs[0]["image"].get<std::string>())));
    EXPECT_EQ(sent.size(), QSize(20, 40));
    // The run carries what stored_image_bytes makes of the stored file, and the second placing of
    // the picture must carry the same.
    EXPECT_EQ(runs[0]["image"], pictures::stored_image_bytes(stored)->toBase64().toStdString());
    EXPECT_EQ(runs[1]["image"], runs[0]["image"]);

    // A name the document holds no picture for.
    QTextImageFormat unknown;
    unknown.setName(model::steps::image_resource_name(uid()));
    cursor.insertImage(unknown);
    EXPECT_EQ(failure([&] { capture_runs(document, QStringLiteral("EB Garamond")); }),
              QStringLiteral("A beta manuscript image is unavailable. Reopen it before sending."));
}

// ---- resolve ----

std::optional<std::pair<int, int>> anchored(QTextDocument& document, const QString& source, const QString& quote,
                                            qint64 start, const QString& before, const QString& after,
                                            std::optional<Range> selection = std::nullopt) {
    // The end is derived from the quote's length in UTF-16 units, so callers pass only the start.
    // A null selection_range means that offsets count from the start of the source.
    const OrderedJson comment = {{"selected_text", quote.toStdString()}, {"start_offset", start},
                                 {"end_offset", start + quote.size()},    {"text_before", before.toStdString()},
                                 {"text_after", after.toStdString()}};
    OrderedJson snapshot = {{"selection_range", nullptr}};
    if (selection) snapshot["selection_range"] = {selection->first, selection->second};
    // A new object for each call, so no text read before a setPlainText() is carried over. It is
    // declared outside the call because resolve() takes a pointer to what text() returns.
    LiveText live;
    const auto cursor = resolve(document, comment, snapshot, source, &live.text(document));
    if (!cursor) return std::nullopt;
    EXPECT_EQ(cursor->selectedText(), quote);
    // The order is anchor, then position. The cursor selects backwards, so the expected pairs put
    // the end first: P(33, 30) is a passage from 30 to 33.
    return std::pair{cursor->anchor(), cursor->position()};
}

TEST(Resolve, FindsThePassageInTheLiveText) {
    // "cat" stands at 4 and 30, and "dog" at 17. The second sentence covers 13 to 25, so offset 4
    // in that selection is 13 + 4 = 17.
    const QString source = QStringLiteral("The cat sat. The dog ran. The cat sat.");
    QTextDocument document;
    document.setPlainText(source);
    using P = std::pair<int, int>;
    // Unchanged text: the stored offsets, even where the quote occurs twice.
    EXPECT_EQ(anchored(document, source, QStringLiteral("cat"), 30, QStringLiteral("The "), QStringLiteral(" sat.")), P(33, 30));
    // A selection delivery counts from the selection's start.
    EXPECT_EQ(anchored(document, source, QStringLiteral("dog"), 4, QStringLiteral("The "), QString(), Range{13, 25}),
              P(20, 17));
    // Out of the document's range.
    EXPECT_EQ(anchored(document, source, QStringLiteral("cat"), 60, QString(), QString()), std::nullopt);

    // From here the live text differs from the source, so stored offsets no longer fit: "cat" is
    // now at 2 and 32, and "dog" at 15.
    document.setPlainText(QStringLiteral("A cat sat. The dog ran far. The cat sat. A 😀 bird."));
    const QString old = source;
    // The quote occurs once, so it is found even though neither side of its context matches.
    EXPECT_EQ(anchored(document, old, QStringLiteral("dog"), 17, QStringLiteral("xyz"), QStringLiteral("abc")), P(18, 15));
    // Two occurrences: the context decides, and a tie gives nothing.
    EXPECT_EQ(anchored(document, old, QStringLiteral("cat"), 4, QStringLiteral("The "), QString()), P(35, 32));
    // Both occurrences are followed by " sat." and no text before is given, so they score the
    // same. The stored start of 4 does not break the tie.
    EXPECT_EQ(anchored(document, old, QStringLiteral("cat"), 4, QString(), QStringLiteral(" sat.")), std::nullopt);
    EXPECT_EQ(anchored(document, old, QStringLiteral("cow"), 4, QString(), QString()), std::nullopt);
    // After an emoji, two UTF-16 units.
    EXPECT_EQ(anchored(document, old, QStringLiteral("bird"), 0, QString(), QString()), P(50, 46));
    // Overlapping occurrences are candidates too.
    document.setPlainText(QStringLiteral("aaa"));
    // "aa" occurs at 0 and at 1. Only the first has another "a" after it, so the context picks
    // that one.
    EXPECT_EQ(anchored(document, old, QStringLiteral("aa"), 0, QString(), QStringLiteral("a")), P(2, 0));
}

// ---- cover_preview ----

TEST(CoverPreview, FitsTheCoverIntoItsBox) {
    // The box is 240 by 360 and proportions are kept. 1000 by 500 is limited by its width, a
    // factor of 0.24, giving 240 by 120. 100 by 150 shows that small covers are enlarged.
    const std::pair<QSize, QSize> cases[] = {
        {{600, 900}, {240, 360}}, {{1000, 500}, {240, 120}}, {{100, 150}, {240, 360}}};
    for (const auto& [size, fitted] : cases) {
        const auto preview = cover_preview(picture_bytes(size));
        ASSERT_TRUE(preview);
        // The preview is base64 text. Naming the format makes the decoding fail if the bytes are
        // anything but a JPEG.
        const QImage jpeg = QImage::fromData(QByteArray::fromBase64(preview->toLatin1()), "JPEG");
        EXPECT_EQ(jpeg.size(), fitted);
    }
    QByteArray transparent;
    QBuffer buffer(&transparent);
    buffer.open(QIODevice::WriteOnly);
    // Already the size of the box, so pixel (120, 180) below is the middle of the preview.
    picture(240, 360, Qt::transparent).save(&buffer, "PNG");
    const auto clear = cover_preview(transparent);
    ASSERT_TRUE(clear);
    // JPEG has no transparency, so clear areas need a background. Above 240 means nearly white,
    // with some room for compression loss, where black would give about 0.
    EXPECT_GT(qGray(QImage::fromData(QByteArray::fromBase64(clear->toLatin1())).pixel(120, 180)), 240);
    EXPECT_FALSE(cover_preview(QByteArray("not a picture")));
}

// ---- recent changes against Python's difflib ----

TEST(RecentChanges, MatchPythonsDifflib) {
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    // Without a Python interpreter there is nothing to compare with, so the test is skipped and
    // does not fail.
    if (python.isEmpty()) GTEST_SKIP() << "python3 is not installed: recent changes were not compared with difflib";
    // Over 200 lines with popular lines, CR LF and U+2028 line ends.
    QString before, after;
    // difflib treats lines that recur often as popular once a sequence has 200 entries, and leaves
    // them out when it looks for matches. "* * *" stands on 38 of these 260 lines, so
    // recent_changes has to follow that rule to agree.
    for (int n = 0; n < 260; ++n) {
        const QString line = n % 7 == 0 ? QStringLiteral("* * *") : QStringLiteral("Line %1").arg(n % 40);
        const QString end = n % 11 == 0 ? QStringLiteral("\r\n") : n % 13 == 0 ? QStringLiteral("\u2028") : QStringLiteral("\n");
        before += line + end;
        if (n % 17 == 3) continue;
        after += (n % 23 == 5 ? line + QStringLiteral(" revised") : line) + end;
        if (n % 29 == 0) after += QStringLiteral("New line\r");
    }
    // The last line has no line end, so the splitting must keep such a remainder as a line of its
    // own.
    after += QStringLiteral("tail without end");
    OrderedJson ours = OrderedJson::array();
    for (const Change& change : recent_changes(before, after)) ours.push_back(change.to_dict());

    // Prints the non-equal opcodes with the same keys as Change::to_dict. Python counts code
    // points, so the offsets add up half the UTF-16 byte length of each new line; a deletion
    // starts and ends at the same offset.
    const char* const script =
        "import difflib, json, sys\n"
        "d = json.load(sys.stdin)\n"
        "a = d['a'].splitlines(True); b = d['b'].splitlines(True)\n"
        "offsets = [0]\n"
        "for line in b: offsets.append(offsets[-1] + len(line.encode('utf-16-le')) // 2)\n"
        "out = [{'kind': t, 'before': ''.join(a[i1:i2]), 'after': ''.join(b[j1:j2]), 'start_offset': offsets[j1],"
        " 'end_offset': offsets[j2]} for t, i1, i2, j1, j2 in difflib.SequenceMatcher(None, a, b).get_opcodes()"
        " if t != 'equal']\n"
        "print(json.dumps(out))\n";
    QProcess process;
    process.start(python, {QStringLiteral("-c"), QString::fromLatin1(script)});
    process.write(QByteArray::fromStdString(OrderedJson{{"a", before.toStdString()}, {"b", after.toStdString()}}.dump()));
    // json.load reads until its input ends, so without closing the channel Python would keep
    // waiting and the wait below would time out.
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(30000));
    const auto theirs = parse_ordered_json(process.readAllStandardOutput().toStdString());
    ASSERT_TRUE(theirs);
    // Guards against an empty comparison: two empty lists would be equal as well.
    EXPECT_GT(ours.size(), 5u);
    EXPECT_EQ(ours, *theirs);
}

}  // namespace
}  // namespace evrelle::reader::testing
