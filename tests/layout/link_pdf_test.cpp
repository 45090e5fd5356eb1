// Links in the exported PDF: a link annotation for each address, a go-to action onto the page of
// each place in the book, and what a PDF cannot carry counted for the notice.
#include "common/ids.h"
#include "layout/book_layout.h"
#include "layout/pdf_export.h"
#include "model/mapping/document.h"
#include "model/mapping/image_document.h"
#include "model/mapping/picture_links.h"
#include "model/record/links.h"
#include "support/pdf_tools.h"
#include "support/test_support.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextDocument>
#include <gtest/gtest.h>
#include <map>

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

// A linked picture, inline or floating, gets an annotation over exactly its rectangle, with its
// address or a go-to action; nothing of the mark that carried it stays in the file.
TEST(LinkPdf, LinkedPicturesBecomeAnnotationsOverThem) {
    ensure_bundled_fonts();
    model::ProjectRecord project = model::new_project(QStringLiteral("document"));
    // A 6 × 9 in page with 0.75 in margins.
    const Json settings = {{"width", 8640}, {"height", 12960}, {"top", 1080}, {"bottom", 1080}, {"inside", 1080},
                           {"outside", 1080}, {"gutter", 0}, {"mirrored", false}};
    for (const auto& [key, value] : settings.items()) project.settings[key] = value;
    const QString id = uid();
    project.extra.set("images/" + to_std(id), solid_png(40, 20));
    const auto inline_picture = [&](const std::string& link) {
        return Json{{"image", {{"id", to_std(id)}, {"width", 1440}, {"height", 720}}}, {"link", link}};
    };
    const Json heading = link_test_block(QStringLiteral("Far Heading"),
                                         {{"style", "Heading 1"}, {"styleId", "heading1"}, {"pageBreakBefore", true}});
    Json pictures = link_test_block(QStringLiteral("See "));
    pictures["runs"].push_back(inline_picture("https://example.org/map"));
    pictures["runs"].push_back(Json{{"text", " and "}});
    pictures["runs"].push_back(inline_picture(to_std(model::links::to_block(json_text(heading, "id")))));
    pictures["runs"].push_back(inline_picture("file:///etc/passwd"));
    // 200 × 150 px at the body's top-left corner: 54 pt from the paper's left and top.
    pictures["runs"].push_back(Json{{"image", {{"id", to_std(id)}, {"layout", "front"}, {"x", 72.0}, {"y", 72.0}, {"page", 0},
                                               {"floatWidth", 3000}, {"floatHeight", 2250}}},
                                    {"link", "https://example.org/float"}});
    project.blocks = Json::array({pictures, heading});

    model::ImageDocument document;
    model::populate(document, project);
    layout::BookLayout book(document, project);
    ASSERT_GE(book.refresh(), 2);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("pictures.pdf"));
    const layout::PdfLinks links = layout::write_pdf(book, path, QStringLiteral("Pictures"));
    EXPECT_EQ(links.dropped, 1);  // the file address
    EXPECT_EQ(links.pictures, 3);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString pdf = QString::fromLatin1(file.readAll());
    EXPECT_FALSE(pdf.contains(QLatin1String(model::PICTURE_LINK_PREFIX)));
    EXPECT_FALSE(pdf.contains("passwd"));
    std::map<QString, QRectF> rects;  // by the action's address or "goto"
    const QRegularExpression annotation(QStringLiteral(
        "/Rect \\[([-0-9.]+) ([-0-9.]+) ([-0-9.]+) ([-0-9.]+)\\]\\s*/Border \\[0 0 0\\]\\s*/A <<\\s*(?:/Type /Action\\s*/S /URI\\s*/URI \\(([^)]*)\\)|/S /GoTo)"));
    for (auto match = annotation.globalMatch(pdf); match.hasNext();) {
        const QRegularExpressionMatch found = match.next();
        const double left = found.captured(1).toDouble(), bottom = found.captured(2).toDouble();
        rects[found.captured(5).isEmpty() ? QStringLiteral("goto") : found.captured(5)] =
            QRectF(left, bottom, found.captured(3).toDouble() - left, found.captured(4).toDouble() - bottom);
    }
    ASSERT_EQ(rects.size(), 3u) << pdf.count("/Subtype /Link");
    for (const char* key : {"https://example.org/map", "goto"}) {
        ASSERT_TRUE(rects.count(key)) << key;
        EXPECT_NEAR(rects[key].width(), 72, 0.05) << key;  // 1 in × 0.5 in
        EXPECT_NEAR(rects[key].height(), 36, 0.05) << key;
        EXPECT_GT(rects[key].top(), 400) << key;  // on the first page's upper half, not at the mark's size
    }
    ASSERT_TRUE(rects.count("https://example.org/float"));
    const QRectF floating = rects["https://example.org/float"];
    EXPECT_NEAR(floating.left(), 54, 0.05);
    EXPECT_NEAR(floating.width(), 150, 0.05);
    EXPECT_NEAR(floating.top() + floating.height(), 9 * 72 - 54, 0.05);
    EXPECT_NEAR(floating.height(), 112.5, 0.05);

    if (find_tool(QStringLiteral("qpdf")).isEmpty()) GTEST_SKIP() << "qpdf is not installed; the structure not judged";
    int status = -1;
    run_tool(QStringLiteral("qpdf"), {QStringLiteral("--check"), path}, &status);
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace evrelle::testing
