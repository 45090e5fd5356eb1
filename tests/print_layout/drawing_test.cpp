/*
 * Lays out small books for print and examines what is really drawn: glyph runs, painted pixels and
 * text read back from a PDF. One shared book of eight paragraphs, full of letter pairs that fonts
 * like to join, serves the painting and PDF tests, while the justification test builds its own
 * around one very long word. Pages are painted onto black, so untouched areas can be told from
 * paper and two renderings can be compared as whole images. The PDF test skips itself where
 * pdftotext is not installed or does not finish.
 */
#include "common/fonts/fonts.h"
#include "print_layout/layout_fixtures.h"
#include "support/test_support.h"

#include <QGlyphRun>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTextLine>
#include <gtest/gtest.h>

using namespace evrelle;
using namespace evrelle::publishing;
using namespace evrelle::publishing::testing;

namespace {

const QString LIGATURE_WORDS = QStringLiteral("office fluffy affluent");

std::unique_ptr<PrintLayout> small_book(const Json& setup = print_setup()) {
    std::vector<Element> elements;
    // The index goes into both the id and the filler text, so the paragraphs differ and the first
    // two pages cannot look alike.
    for (int i = 0; i < 8; ++i) elements.push_back(paragraph(QStringLiteral("p%1").arg(i), LIGATURE_WORDS + QLatin1Char(' ') + prose(60, i)));
    return built(book_of({section("c", "Chapter", "body", elements, "Chapter One")}), print_edition(setup));
}

QImage painted(const PrintLayout& layout, int index) {
    QImage image(int(layout.width()), int(layout.height()), QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    layout.draw_page(painter, index);
    return image;
}

}  // namespace

// The bundled files are prepared without "liga" and "clig", so every character keeps its glyph.
TEST(PrintLayout, NoLigaturesInTheTypesettingFamilies) {
    evrelle::testing::ensure_bundled_fonts();
    for (const QString& family : fonts::BUNDLED_TYPESETTING_FONTS) {
        // One line of width 1000 holds the whole sample at this size; a narrower line would leave
        // words out and lower the glyph count.
        QTextLayout layout(LIGATURE_WORDS, font_for(family, 12));
        layout.beginLayout();
        layout.createLine().setLineWidth(1000);
        layout.endLayout();
        qsizetype glyphs = 0;
        for (const QGlyphRun& run : layout.glyphRuns()) glyphs += run.glyphIndexes().size();
        // The sample has 22 characters, spaces included, so 22 glyphs are expected. An "ffi" drawn
        // as one glyph would already bring "office" down from six to four.
        EXPECT_EQ(glyphs, LIGATURE_WORDS.size()) << qPrintable(family);
    }
}

TEST(PrintLayout, DrawPage) {
    const auto layout = small_book();
    ASSERT_GE(layout->pages().size(), 2u);
    // Painting keeps the painter's state and repeats exactly, in any order.
    QImage image(int(layout->width()), int(layout->height()), QImage::Format_RGB32);
    QPainter painter(&image);
    const QFont font(QStringLiteral("Inter"), 7);
    painter.setFont(font);
    painter.setPen(Qt::red);
    // The two shifts cancel out, so the transform has to be the identity again after the page is
    // drawn.
    painter.translate(3, 4);
    painter.translate(-3, -4);
    layout->draw_page(painter, 1);
    EXPECT_EQ(painter.font(), font);
    EXPECT_EQ(painter.pen().color(), QColor(Qt::red));
    EXPECT_TRUE(painter.transform().isIdentity());
    painter.end();
    // Page 1 is painted before page 0 and both are then painted again, so anything one drawing
    // left behind in the layout would show as a difference.
    const QImage second = painted(*layout, 1);
    const QImage first = painted(*layout, 0);
    EXPECT_EQ(painted(*layout, 1), second);
    EXPECT_EQ(painted(*layout, 0), first);
    EXPECT_NE(first, second);
    // Text is ink; an index outside the pages paints nothing.
    bool ink = false;
    // Looks for the exact text colour, so it takes a fully covered pixel; the blended edges of
    // letters do not count.
    for (int y = 0; y < second.height() && !ink; ++y)
        for (int x = 0; x < second.width() && !ink; ++x) ink = second.pixel(x, y) == qRgb(0x20, 0x20, 0x20);
    EXPECT_TRUE(ink);
    const QImage outside = painted(*layout, 999);
    EXPECT_EQ(outside.pixel(10, 10), qRgb(0, 0, 0));
}

TEST(PrintLayout, PdfTextHasNoLigatures) {
    const QString pdftotext = evrelle::testing::find_tool(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty()) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    const auto layout = small_book();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pages.pdf"));
    {
        // The inner scope ends the painter and then the writer, which completes the file before
        // pdftotext opens it.
        QPdfWriter writer(path);
        // At 96 dots to the inch one device unit equals one layout unit, so a page 528 wide
        // becomes 5.5 inches and nothing is scaled.
        writer.setResolution(96);
        writer.setPageSize(QPageSize(QSizeF(layout->width() / 96, layout->height() / 96), QPageSize::Inch));
        writer.setPageMargins(QMarginsF());
        QPainter painter(&writer);
        for (int i = 0; i < int(layout->pages().size()); ++i) {
            // The writer starts with its first page open; a new page before index 0 would put a
            // blank one in front.
            if (i > 0) writer.newPage();
            layout->draw_page(painter, i);
        }
    }
    const evrelle::testing::JudgeRun run =
        evrelle::testing::run_judge(pdftotext, {QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, QStringLiteral("-")}, 30000);
    if (!run.finished) GTEST_SKIP() << run.unfinished.toStdString();
    const QString text = QString::fromUtf8(run.out);
    // A word that must be there comes first, since an empty extraction would pass the search for
    // ligatures.
    EXPECT_TRUE(text.contains(QStringLiteral("fluffy")));
    // U+FB00 to U+FB06 are the Latin ligature characters, from "ff" to "st".
    for (char16_t ligature = 0xFB00; ligature <= 0xFB06; ++ligature) EXPECT_FALSE(text.contains(QChar(ligature)));
}

// A justified line that holds one long word, or part of one, is set flush left: justifying it
// would space its letters apart. Lines with spaces between words stay justified.
TEST(PrintDrawing, LongWordLinesAreNeverLetterSpaced) {
    const QString text = QStringLiteral(
        "The file name follows package_name_upstream_version_debian_revision-architecture_with_a_tail.deb "
        "exactly, and the sentence goes on for a while so that the paragraph has several lines of ordinary words.");
    const auto layout = built(book_of({section("c", "Chapter", "body", {paragraph("p", prose(30)), paragraph("q", text)}, "One")}));
    // Measures from the first glyph's origin to the last one's. That leaves out the last glyph's
    // own width, so a line set naturally stays below its natural width and only added spacing
    // takes it above.
    const auto span = [](const QTextLine& line) {
        double low = 1e9, high = -1e9;
        for (const QGlyphRun& run : line.glyphRuns())
            for (const QPointF& at : run.positions()) {
                low = std::min(low, at.x());
                high = std::max(high, at.x());
            }
        return high - low;
    };
    int whole_words = 0, justified = 0;
    for (const PrintPage& page : layout->pages())
        for (const PlacedText& row : page.rows) {
            // The last line of a justified paragraph keeps its natural width anyway and would say
            // nothing about either case.
            if (row.element_id != QLatin1String("q") || row.line_index + 1 >= row.layout->lineCount()) continue;
            const QTextLine line = layout->drawn_line(row);
            // Trimmed, because the space at the break belongs to the line and would make a single
            // word look like two.
            const QString words = row.layout->text().mid(line.textStart(), line.textLength()).trimmed();
            if (!words.contains(' ')) {
                ++whole_words;
                EXPECT_LE(span(line), line.naturalTextWidth() + 0.5) << words.toStdString();
            } else if (span(line) > line.naturalTextWidth() + 1) {
                ++justified;
            }
        }
    // Both kinds of line must have occurred, or the checks in the loop might not have run at all.
    EXPECT_GE(whole_words, 1);
    EXPECT_GE(justified, 1);
}
