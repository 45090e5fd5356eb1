// Links in the exported PDF: a link annotation for each address, a go-to action onto the page of
// each place in the book, and what a PDF cannot carry counted for the notice.
#include "common/ids.h"
#include "layout/book_layout.h"
#include "layout/pdf_export.h"
#include "model/mapping/document.h"
#include "model/record/links.h"
#include "support/pdf_tools.h"
#include "support/test_support.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextDocument>
#include <gtest/gtest.h>

namespace evrelle::testing {
namespace {

Json linked(const QString& text, const QString& link) { return {{"text", to_std(text)}, {"link", to_std(link)}}; }

// A paragraph of one run; this file's own, so that it meets no other test's in a shared batch.
Json link_test_block(const QString& text, const Json& paragraph = Json::object()) {
    return {{"id", to_std(uid())}, {"type", "paragraph"}, {"paragraph", paragraph}, {"runs", Json::array({{{"text", to_std(text)}}})}};
}

TEST(LinkPdf, AddressesAndPlacesBecomeLinkAnnotations) {
    ensure_bundled_fonts();
    model::ProjectRecord project = model::new_project();
    const Json heading = link_test_block(QStringLiteral("Far Heading"),
                                         {{"style", "Heading 1"}, {"styleId", "heading1"}, {"pageBreakBefore", true}});
    const QString target = json_text(heading, "id");
    Json opening = link_test_block(QStringLiteral("Read "));
    for (const Json& run : {linked("the site", "https://example.org/x?a=(1)"), Json{{"text", " or go "}},
                            linked("there", model::links::to_block(target)), Json{{"text", " or "}},
                            linked("nowhere", model::links::to_block(QStringLiteral("0b7c4f0e-3f1d-4f7e-8a55-2c3b9d2e6a10"))),
                            Json{{"text", " or "}}, linked("a file", "file:///etc/passwd")})
        opening["runs"].push_back(run);
    project.blocks = Json::array({opening, link_test_block(QString(QStringLiteral("words ")).repeated(300)), heading,
                                  link_test_block(QStringLiteral("End."))});

    QTextDocument document;
    model::populate(document, project);
    layout::BookLayout book(document, project);
    ASSERT_GE(book.refresh(), 2);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("links.pdf"));
    const layout::PdfLinks links = layout::write_pdf(book, path, QStringLiteral("Links"));
    // The place gone and the file address; the notice names them.
    EXPECT_EQ(links.dropped, 2);
    EXPECT_TRUE(layout::links_notice(links).startsWith("2 linked passages"));

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray pdf = file.readAll();
    EXPECT_EQ(pdf.count("/Subtype /Link"), 3);
    EXPECT_TRUE(pdf.contains("/S /URI\n/URI (https://example.org/x?a=%281%29)"));
    EXPECT_FALSE(pdf.contains("/URI (#"));
    EXPECT_FALSE(pdf.contains("passwd"));
    // The go-to action names the page the heading stands on, in the page tree's order.
    const QRegularExpressionMatch kids =
        QRegularExpression(QStringLiteral("/Type /Pages\\s*/Kids\\s*\\[([^\\]]*)\\]")).match(QString::fromLatin1(pdf));
    ASSERT_TRUE(kids.hasMatch());
    const QStringList pages = kids.captured(1).simplified().split(QStringLiteral(" R"), Qt::SkipEmptyParts);
    const int page = book.anchor_page_position(document.findBlockByNumber(2).position()).page;
    ASSERT_LT(page, pages.size());
    const QRegularExpressionMatch go =
        QRegularExpression(QStringLiteral("/S /GoTo /D \\[(\\d+ \\d+) R /XYZ null ([0-9.]+) null\\]")).match(QString::fromLatin1(pdf));
    ASSERT_TRUE(go.hasMatch());
    EXPECT_EQ(go.captured(1), pages[page].trimmed());
    EXPECT_GT(go.captured(2).toDouble(), book.height() * 0.75 / 2);  // near the top of its page
    EXPECT_LE(go.captured(2).toDouble(), book.height() * 0.75);

    // The rewritten file is still whole: its cross-references hold.
    if (find_tool(QStringLiteral("qpdf")).isEmpty()) GTEST_SKIP() << "qpdf is not installed; the structure not judged";
    int status = -1;
    run_tool(QStringLiteral("qpdf"), {QStringLiteral("--check"), path}, &status);
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace evrelle::testing
