// The whole road of the PDF export: a generated record, populated, paginated and written.
#include "support/pdf_tools.h"

#include "common/error.h"
#include "layout/book_layout.h"
#include "layout/pdf_export.h"
#include "model/mapping/document.h"
#include "model/mapping/list_model.h"
#include "fixtures/manuscript.h"
#include "support/test_support.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <gtest/gtest.h>

using namespace evrelle;
using namespace evrelle::testing;

// Lays out a generated manuscript, exports it, and reads the PDF back with external tools to
// compare it with the document it came from. The page count from the layout is the yardstick for
// both the PDF's page count and the number of text pages. One cursor then runs through the
// expected text page by page, so lost, repeated or reordered text shows up at the page where it
// happens.
TEST(RecordPdf, FortyPageManuscriptReadsBackInOrder) {
    if (find_tool(QStringLiteral("pdfinfo")).isEmpty() || find_tool(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdfinfo/pdftotext not installed; PDF output not judged";
    ensure_bundled_fonts();
    const model::ProjectRecord project = generate_manuscript({.chapters = 4, .words = 11000});
    QTextDocument document;
    model::populate(document, project);
    layout::BookLayout book(document, project);
    const int pages = book.refresh();
    EXPECT_GE(pages, 38);
    EXPECT_LE(pages, 42);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("harbour.pdf"));
    layout::write_pdf(book, path, json_text(project.manifest, "title", {}));

    const PdfInfo info = pdf_info(path);
    EXPECT_DOUBLE_EQ(info.width, 432);  // 6 × 9 in trim
    EXPECT_DOUBLE_EQ(info.height, 648);
    EXPECT_EQ(info.pages, pages);

    // Each page: the running head, the body text, the folio. Together the bodies are the manuscript,
    // its list items after their labels, compared without white space, which text extraction is
    // free to add or drop.
    const QRegularExpression space(QStringLiteral("\\s+"));
    QString manuscript;
    // A block's text leaves out its list label, so the label is put in front here to match what
    // the page shows.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        manuscript += (block.textList() ? model::lists::label(*block.textList(), block) : QString()) + block.text();
    manuscript.remove(space);
    ASSERT_TRUE(manuscript.contains(QStringLiteral("1.Rain"))) << "the book holds a numbered list";
    const QStringList texts = pdf_pages(path);
    // Fatal, because the loop indexes texts by page number.
    ASSERT_EQ(texts.size(), pages);
    qsizetype next = 0;
    for (int page = 0; page < pages; ++page) {
        SCOPED_TRACE(page);
        const QStringList tokens = texts[page].split(space, Qt::SkipEmptyParts);
        // Three words of running head, at least one of body and the folio.
        ASSERT_GE(tokens.size(), 5);
        EXPECT_EQ(tokens.mid(0, 3).join(' '), QStringLiteral("The Harbour Lamps"));
        EXPECT_EQ(tokens.last(), QString::number(page + 1));
        // Drops the three head words and the folio: of 5 tokens, 1 is body.
        const QString body = tokens.mid(3, tokens.size() - 4).join(QString());
        ASSERT_EQ(body, manuscript.mid(next, body.size())) << "at character " << next;
        next += body.size();
    }
    // The loop only proves that the bodies form a prefix; this catches a missing end.
    EXPECT_EQ(next, manuscript.size()) << "the whole manuscript, each word once";

    expect_embedded_font_and_clean_structure(path);
}
