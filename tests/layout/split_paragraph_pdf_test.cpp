// A paragraph that breaks across pages puts each of its lines in the PDF's text once, on its own
// page: clipped text stays in a PDF, so a line drawn outside its page's body would be read twice.
#include "support/pdf_tools.h"

#include "layout/book_layout.h"
#include "layout/pdf_export.h"
#include "model/mapping/document.h"
#include "fixtures/paragraph_records.h"
#include "support/test_support.h"

#include <QMap>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextDocument>
#include <gtest/gtest.h>
#include <ostream>

using namespace evrelle;
using namespace evrelle::testing;

namespace {

// Words "u<paragraph>n<index>", unique in the whole book.
QString numbered(int paragraph, int words) {
    QStringList parts;
    for (int i = 0; i < words; ++i) parts << QStringLiteral("u%1n%2").arg(paragraph).arg(i);
    return parts.join(QLatin1Char(' '));
}

struct Case {
    const char* name;
    bool table;     // a table takes the drawing of the document's own layout
    bool widows;    // lines placed one by one
    bool printer;   // File › Print… to a PDF file rather than the export
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class SplitParagraphPdf : public ::testing::TestWithParam<Case> {};

TEST_P(SplitParagraphPdf, EachLineOnceOnItsPage) {
    if (find_tool(QStringLiteral("pdftotext")).isEmpty() || find_tool(QStringLiteral("pdfinfo")).isEmpty())
        GTEST_SKIP() << "pdftotext/pdfinfo not installed; the PDF's text not judged";
    ensure_bundled_fonts();
    const Case c = GetParam();
    model::ProjectRecord project = model::new_project();
    project.manifest["schemaVersion"] = 2;
    project.settings["widowOrphanControl"] = c.widows;
    constexpr int PARAGRAPHS = 6, WORDS = 260;
    for (int p = 0; p < PARAGRAPHS; ++p) {
        Json block = paragraph_block(numbered(p, WORDS));
        project.blocks.push_back(block);
        if (c.table && p == 0)
            for (const Json& cell : table_blocks({{"rows", 2}, {"columns", 2}})) project.blocks.push_back(cell);
    }
    QTextDocument document;
    model::populate(document, project);
    layout::BookLayout book(document, project);
    const int pages = book.refresh();
    ASSERT_GE(pages, 3);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("split.pdf"));
    if (c.printer) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        ASSERT_TRUE(book.configure_device(printer));
        book.output(printer);
    } else {
        layout::write_pdf(book, path, QStringLiteral("Split"));
    }
    ASSERT_EQ(pdf_info(path).pages, pages);

    // The body starts at the top margin (layout pixels, 96 a inch; the PDF's boxes are points).
    const double body_top = book.top_margin() * 72 / 96;
    const double body_bottom = (book.top_margin() + book.body_height()) * 72 / 96;
    const QRegularExpression token(QStringLiteral("^u\\d+n\\d+$"));
    QMap<QString, int> seen;  // word -> page
    QStringList repeated;
    for (int page = 1; page <= pages; ++page) {
        for (const auto& [word, box] : pdf_page_words(path, page)) {
            if (!token.match(word).hasMatch()) continue;
            if (seen.contains(word)) repeated << QStringLiteral("%1 (pages %2 and %3)").arg(word).arg(seen[word]).arg(page);
            seen[word] = page;
            EXPECT_GE(box.top(), body_top - 4) << word.toStdString() << " above the body of page " << page;
            EXPECT_LE(box.bottom(), body_bottom + 4) << word.toStdString() << " below the body of page " << page;
        }
    }
    EXPECT_TRUE(repeated.isEmpty()) << repeated.mid(0, 10).join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(seen.size(), PARAGRAPHS * WORDS) << "every word is in the text";
}

INSTANTIATE_TEST_SUITE_P(Paths, SplitParagraphPdf,
                         ::testing::Values(Case{"plain", false, false, false}, Case{"table", true, false, false},
                                           Case{"widows", false, true, false}, Case{"widows_table", true, true, false},
                                           Case{"printed_table", true, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
