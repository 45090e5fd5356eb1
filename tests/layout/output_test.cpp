/*
 * Lays out small books and checks what reaches a paint device: the page setup, PDF files read back
 * with pdfinfo and pdftotext, pages fitted onto printer paper, and page ranges and failures.
 * Content goes into the fixture first; open() then gives the BookLayout that configure_device,
 * write_pdf and output work from. Tests that need the command-line tools skip themselves when
 * those are missing, while the page setup and failure tests run without them. The numbered filler
 * words tie text found in a PDF to its place in the book.
 */
#include "layout_fixture.h"
#include "support/pdf_tools.h"

#include "common/error.h"
#include "layout/pdf_export.h"
#include "model/mapping/list_model.h"

#include <QBuffer>
#include <QPageSize>
#include <QPdfWriter>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextList>
#include <gtest/gtest.h>

using namespace evrelle;
using namespace evrelle::testing;
using layout::BookLayout;

namespace {

bool have_poppler() { return !find_tool(QStringLiteral("pdfinfo")).isEmpty() && !find_tool(QStringLiteral("pdftotext")).isEmpty(); }

// Paragraphs of numbered words w00001 w00002 …, so order and completeness show in the text.
int fill_numbered(Book& fixture, int paragraphs, int per_paragraph) {
    // The count runs on across paragraphs, so the return value is both the number of words and the
    // number of the last one: 40 paragraphs of 70 give 2800 and end at w02800.
    int n = 0;
    for (int p = 0; p < paragraphs; ++p) {
        QStringList list;
        for (int i = 0; i < per_paragraph; ++i) list << QStringLiteral("w%1").arg(++n, 5, 10, QChar('0'));
        fixture.add(list.join(' '));
    }
    return n;
}

struct DeviceCase {
    const char* name;
    // Page sizes are in twentieths of a point: a width of 8640 is 432 points. The landscape case
    // gives no size and so relies on the default page being Letter.
    Json settings;
    QPageSize::PageSizeId id;
    QString size_name;
    QSizeF points;  // portrait size of the page
    QPageLayout::Orientation orientation;
};

}  // namespace

TEST(DeviceSetup, PageSizesAndOrientation) {
    const DeviceCase cases[] = {
        {"6x9 trim", {{"width", 8640}, {"height", 12960}}, QPageSize::Custom, QStringLiteral("Evrelle trim"), {432, 648},
         QPageLayout::Portrait},
        {"letter landscape", {{"orientation", "landscape"}}, QPageSize::Letter, QString(), {612, 792}, QPageLayout::Landscape},
        {"A4", {{"width", 11906}, {"height", 16838}}, QPageSize::A4, QString(), {595, 842}, QPageLayout::Portrait},
        {"legal", {{"width", 12240}, {"height", 20160}}, QPageSize::Legal, QString(), {612, 1008}, QPageLayout::Portrait},
    };
    for (const DeviceCase& c : cases) {
        SCOPED_TRACE(c.name);
        Book fixture(c.settings);
        BookLayout& book = fixture.open();
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        ASSERT_TRUE(book.configure_device(writer));
        const QPageLayout taken = writer.pageLayout();
        EXPECT_EQ(taken.pageSize().id(), c.id);
        if (!c.size_name.isEmpty()) {
            EXPECT_EQ(taken.pageSize().name(), c.size_name);
        }
        // The size stays portrait even for the landscape case, since Qt keeps the orientation
        // apart from it. Half a point of tolerance covers A4, where 11906 / 20 is 595.3 against
        // the 595 expected.
        EXPECT_NEAR(taken.pageSize().size(QPageSize::Point).width(), c.points.width(), 0.5);
        EXPECT_NEAR(taken.pageSize().size(QPageSize::Point).height(), c.points.height(), 0.5);
        EXPECT_EQ(taken.orientation(), c.orientation);
        EXPECT_EQ(taken.margins(), QMarginsF(0, 0, 0, 0));
    }
}

TEST(DeviceOutput, PdfHasTrimSizeTextInOrderAndPageFurniture) {
    if (!have_poppler()) GTEST_SKIP() << "pdfinfo/pdftotext not installed; PDF output not judged";
    Book fixture({{"width", 8640}, {"height", 12960}, {"top", 1080}, {"bottom", 1080}, {"mirrored", true},
                  {"inside", 1080}, {"outside", 720}, {"pageStart", 3},
                  {"header", {"Left", "", "Harbour"}}, {"footer", {"", "p{page}", ""}}});
    const int words = fill_numbered(fixture, 40, 70);
    // A paragraph that opens page index 2 without a header there.
    QTextBlockFormat suppress;
    suppress.setProperty(model::slot::SUPPRESS_HEADER, true);
    suppress.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    QTextCursor cursor(fixture.document.findBlockByNumber(8));
    cursor.setBlockFormat(suppress);
    BookLayout& book = fixture.open();
    const int pages = book.refresh();
    ASSERT_GE(pages, 4);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.pdf"));
    layout::write_pdf(book, path, QStringLiteral("Harbour"));

    const PdfInfo info = pdf_info(path);
    EXPECT_DOUBLE_EQ(info.width, 432);
    EXPECT_DOUBLE_EQ(info.height, 648);
    EXPECT_EQ(info.pages, pages);
    const QString meta = run_tool(QStringLiteral("pdfinfo"), {path});
    EXPECT_TRUE(meta.contains(QRegularExpression(QStringLiteral("Title:\\s+Harbour")))) << meta.toStdString();
    EXPECT_TRUE(meta.contains(QRegularExpression(QStringLiteral("Creator:\\s+Evrelle"))));

    const QStringList texts = pdf_pages(path);
    ASSERT_EQ(texts.size(), pages);
    int expected = 0;
    // -1 is no page index, so the comparison after the loop fails if every page carries the
    // header.
    int suppressed_page = -1;
    for (int page = 0; page < pages; ++page) {
        SCOPED_TRACE(page);
        QStringList tokens = texts[page].split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        // Needed before first(), tokens[1] and last() are read.
        ASSERT_GE(tokens.size(), 2);
        // The header's empty middle slot leaves no token, so its left and right parts stand side
        // by side. They are taken off before the body words are checked.
        if (tokens.first() == QLatin1String("Left")) {
            EXPECT_EQ(tokens[1], QStringLiteral("Harbour"));
            tokens = tokens.mid(2);
        } else {
            suppressed_page = page;
        }
        // pageStart is 3, so page index 0 reads p3 and index 2 reads p5.
        EXPECT_EQ(tokens.last(), QStringLiteral("p%1").arg(3 + page));
        tokens.removeLast();
        // The expected number carries over from page to page, so a word lost, doubled or swapped
        // at a page break shows at the first wrong token; the comparison after the loop catches
        // words missing at the end.
        for (const QString& token : tokens) ASSERT_EQ(token, QStringLiteral("w%1").arg(++expected, 5, 10, QChar('0')));
    }
    EXPECT_EQ(expected, words) << "every word once, in order";
    // The page is worked out from where the block stands in the layout, so the check holds
    // wherever the page break puts it.
    EXPECT_EQ(suppressed_page, book.body_to_page(fixture.document.documentLayout()
                                                     ->blockBoundingRect(fixture.document.findBlockByNumber(8))
                                                     .topLeft())
                                   .page);

    expect_embedded_font_and_clean_structure(path);
}

TEST(DeviceOutput, ListLabelsStandBeforeTheirItems) {
    if (!have_poppler()) GTEST_SKIP() << "pdftotext not installed; PDF output not judged";
    // Both the plain split's own lines and the widow and orphan map's lines draw the labels.
    for (const bool widow_orphan : {false, true}) {
        SCOPED_TRACE(widow_orphan);
        Book fixture(Json{{"widowOrphanControl", widow_orphan}});
        fixture.add(QStringLiteral("Intro"));
        QTextCursor cursor(&fixture.document);
        cursor.movePosition(QTextCursor::End);
        // Numbered from its own start, which the toolkit's lists cannot hold.
        const QTextListFormat numbered = model::lists::format_for(QStringLiteral("number"), 1, QStringLiteral("L"), 3);
        cursor.insertBlock();
        QTextList* list = cursor.createList(numbered);
        cursor.insertText(QStringLiteral("alpha"));
        // A block inserted inside a list item joins the same list, which makes beta the second
        // item, labelled 4 after the start of 3.
        cursor.insertBlock();
        cursor.insertText(QStringLiteral("beta"));
        QTextListFormat bullets;
        bullets.setStyle(QTextListFormat::ListDisc);
        bullets.setIndent(2);
        cursor.insertBlock();
        // The block for gamma starts out in the numbered list too; createList moves it to the
        // bulleted one, so the numbered list still counts 2.
        cursor.createList(bullets);
        cursor.insertText(QStringLiteral("gamma"));
        ASSERT_EQ(list->count(), 2);
        BookLayout& book = fixture.open();
        // Makes sure each round draws from the line source it is meant to test: one of the two is
        // present and the other absent.
        ASSERT_EQ(book.native_output_lines().has_value(), !widow_orphan);
        ASSERT_EQ(book.protected_pages() != nullptr, widow_orphan);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("list.pdf"));
        layout::write_pdf(book, path, QStringLiteral("t"));
        const QString text = pdf_pages(path).join(QString()).simplified();
        EXPECT_EQ(text, QStringLiteral("Intro 3. alpha 4. beta \u2022 gamma"));
    }
}

TEST(DeviceOutput, PrinterFitsPagesOntoItsPaper) {
    if (!have_poppler()) GTEST_SKIP() << "pdftotext not installed; printer output not judged";
    Book fixture(Json{{"header", Json::array({"Top", "", ""})}});
    fill_numbered(fixture, 30, 70);
    BookLayout& book = fixture.open();
    QTemporaryDir dir;

    const QString plain = dir.filePath(QStringLiteral("letter.pdf"));
    layout::write_pdf(book, plain, QStringLiteral("t"));
    const auto reference = pdf_word_boxes(plain);

    struct Paper {
        QPageSize::PageSizeId id;
        double scale;
    };
    // A4 is narrower than the 612-point page, so the width sets the scale, about 0.973; its height
    // would have allowed more. A3 is larger both ways, and the page keeps its size instead of
    // growing.
    for (const Paper paper : {Paper{QPageSize::A4, 595.2756 / 612}, Paper{QPageSize::A3, 1.0}}) {
        SCOPED_TRACE(int(paper.id));
        const QString path = dir.filePath(QStringLiteral("printed-%1.pdf").arg(int(paper.id)));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        printer.setPageSize(QPageSize(paper.id));
        // Puts the origin at the paper's corner instead of the printable area's, which the offsets
        // below count on.
        printer.setFullPage(true);
        // Pages count from zero and the end is exclusive, so 1 and 3 give two pages.
        book.output(printer, 1, 3, true);  // the second and third pages
        ASSERT_TRUE(QFile::exists(path));

        const PdfInfo info = pdf_info(path);
        EXPECT_EQ(info.pages, 2);
        const QSizeF sheet = QPageSize(paper.id).size(QPageSize::Point);
        // The scaled page is centred: A4 leaves about 36 points above and below and next to
        // nothing at the sides, A3 about 115 at each side.
        const double dx = (sheet.width() - 612 * paper.scale) / 2;
        const double dy = (sheet.height() - 792 * paper.scale) / 2;
        const auto boxes = pdf_word_boxes(path);
        EXPECT_FALSE(boxes.contains(QStringLiteral("w00001"))) << "the first page is not printed";
        int compared = 0;
        // Which words fall on the two printed pages depends on the line breaks, so either may be
        // absent, but the count below demands at least one.
        for (const QString& word : {QStringLiteral("w01000"), QStringLiteral("w01500")}) {
            if (!boxes.contains(word)) continue;
            ++compared;
            EXPECT_NEAR(boxes[word].left(), reference[word].left() * paper.scale + dx, 0.6) << word.toStdString();
            EXPECT_NEAR(boxes[word].top(), reference[word].top() * paper.scale + dy, 0.6) << word.toStdString();
        }
        EXPECT_GT(compared, 0);
    }
}

TEST(DeviceOutput, PageRangesAndFailures) {
    Book fixture;
    fill_numbered(fixture, 20, 70);
    BookLayout& book = fixture.open();
    ASSERT_GE(book.pages(), 2);

    // Starting beyond the end paints nothing, yet painting begins and ends.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        book.output(writer, book.pages() + 2);
        EXPECT_FALSE(writer.paintingActive());
    }
    EXPECT_TRUE(buffer.data().startsWith("%PDF"));

    QPdfWriter unwritable(QStringLiteral("/nonexistent-folder/out.pdf"));
    try {
        book.output(unwritable);
        FAIL() << "expected an error";
    } catch (const Error& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Could not open the output device"));
    }

    // Export replaces an earlier file through a temporary one beside it, and leaves no temporary
    // file behind when it fails.
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("book.pdf"));
    layout::write_pdf(book, target, QStringLiteral("first"));
    layout::write_pdf(book, target, QStringLiteral("second"));
    EXPECT_GT(QFileInfo(target).size(), 100);
    // The subfolder does not exist and is not created, so the export fails; the listing after it
    // includes hidden files so that a leftover with a dot name would show.
    EXPECT_THROW(layout::write_pdf(book, dir.filePath(QStringLiteral("missing/book.pdf")), QStringLiteral("x")), Error);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("book.pdf")});
}
