// A picture taller than the text area, in the editor's pages and its PDF: shown whole on one page,
// its aspect kept, while the manuscript keeps the size it stores.
#include "support/pdf_tools.h"

#include "common/ids.h"
#include "layout/book_layout.h"
#include "layout/page_map.h"
#include "layout/pdf_export.h"
#include "model/mapping/document.h"
#include "model/mapping/document_format.h"
#include "model/mapping/safe_document.h"
#include "fixtures/paragraph_records.h"
#include "support/test_support.h"

#include <QTemporaryDir>
#include <QTextFragment>
#include <QTextBlock>
#include <QTextLayout>
#include <array>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

using namespace evrelle;
using namespace evrelle::testing;

namespace {

// A paragraph, a picture 1.5 times the text area's height at half its width (in a paragraph
// that spaces its lines at 120%, as imported ones do), and a paragraph after it.
model::ProjectRecord tall_picture_book(QSizeF& stored) {
    model::ProjectRecord project = model::new_project(QStringLiteral("document"));
    const QSizeF body = model::body_size(project.settings);
    stored = QSizeF(std::round(body.width() / 2), std::round(body.height() * 1.5));
    project.extra.set("images/tall", solid_png(int(stored.width()), int(stored.height()), 0xc02020));
    project.blocks.push_back(paragraph_block(QStringLiteral("Before the figure.")));
    Json figure = paragraph_block(QString(), {{"lineSpacing", 120.0}});
    figure["runs"] = Json::array({{{"image", {{"id", "tall"}, {"width", model::twips(stored.width())},
                                              {"height", model::twips(stored.height())}}}}});
    project.blocks.push_back(figure);
    project.blocks.push_back(paragraph_block(QStringLiteral("After the figure.")));
    return project;
}

// The one picture the book's PDF shows: its height in points and its horizontal and vertical pixel
// densities; none when pdfimages lists another number of pictures drawn at least a point high. (A
// floating picture's place in the text is a speck that draws it too.)
std::optional<std::array<double, 3>> only_pdf_picture(layout::BookLayout& book) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("tall.pdf"));
    layout::write_pdf(book, path, QStringLiteral("Tall"));
    const QStringList rows = run_tool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path}).split(QLatin1Char('\n')).mid(2);
    std::vector<std::array<double, 3>> pictures;
    for (const QString& row : rows) {
        const QStringList columns = row.simplified().split(QLatin1Char(' '));
        if (columns.size() <= 13 || columns[2] != QLatin1String("image")) continue;
        const double points = columns[4].toDouble() / columns[13].toDouble() * 72;
        if (points >= 1) pictures.push_back({points, columns[12].toDouble(), columns[13].toDouble()});
    }
    if (pictures.size() != 1) return std::nullopt;
    return pictures.front();
}

}  // namespace

TEST(TallPicture, FitsTheTextAreaOnScreenAndInThePdfAndKeepsItsStoredSize) {
    ensure_bundled_fonts();
    QSizeF stored;
    const model::ProjectRecord project = tall_picture_book(stored);
    model::SafeDocument document;
    model::populate(document, project);
    layout::BookLayout book(document, project);
    book.refresh();

    // On the pages: the picture's line fits the body, and the text after it follows on the same
    // page or at the head of the next, never after a blank stretch.
    const QTextBlock figure = document.begin().next();
    const QTextLine line = figure.layout()->lineAt(0);
    EXPECT_LE(line.height(), book.body_height());
    EXPECT_GT(line.height(), book.body_height() / 2);
    const layout::PagePoint after = book.body_to_page(document.documentLayout()->blockBoundingRect(figure.next()).topLeft());
    const layout::PagePoint picture = book.body_to_page(document.documentLayout()->blockBoundingRect(figure).topLeft());
    EXPECT_LE(after.page, picture.page + 1);
    if (after.page > picture.page) { EXPECT_LT(after.point.y(), book.top_margin() + book.body_height() / 10); }

    // The manuscript keeps the stored size.
    const model::ProjectRecord captured = model::capture(document, project);
    const Json& image = captured.blocks.at(1)["runs"][0]["image"];
    EXPECT_EQ(image["width"], model::twips(stored.width()));
    EXPECT_EQ(image["height"], model::twips(stored.height()));

    // In the PDF: one picture, drawn at one scale on both axes, no taller than the text area.
    if (find_tool(QStringLiteral("pdfimages")).isEmpty()) GTEST_SKIP() << "pdfimages is not installed; the PDF was not judged";
    const auto drawn = only_pdf_picture(book);
    ASSERT_TRUE(drawn);
    EXPECT_NEAR((*drawn)[1], (*drawn)[2], 1);
    EXPECT_LE((*drawn)[0], book.body_height() * 72 / 96 + 1);
    EXPECT_GT((*drawn)[0], book.body_height() * 72 / 96 / 2);
}


// A floating picture 1.5 times the text area's height is shown whole within the text area, its
// aspect kept, whether the text wraps around it or not: on the page, where the text makes room
// for it, in the PDF, and for the editor's handles; the manuscript keeps its stored size.
TEST(TallPicture, FloatingOnesFitTheTextAreaTooAndKeepTheirStoredSize) {
    ensure_bundled_fonts();
    const bool judge_pdf = !find_tool(QStringLiteral("pdfimages")).isEmpty();
    for (const char* mode : {"square", "front"}) {
        SCOPED_TRACE(mode);
        model::ProjectRecord project = model::new_project(QStringLiteral("document"));
        const QSizeF body = model::body_size(project.settings);
        const QSizeF stored(std::round(body.width() / 2), std::round(body.height() * 1.5));
        project.extra.set("images/tall", solid_png(int(stored.width()), int(stored.height()), 0xc02020));
        Json paragraph = evrelle::testing::paragraph_block(QStringLiteral("Words beside the figure. ").repeated(40));
        paragraph["runs"].push_back(Json{{"image", {{"id", "tall"}, {"layout", mode}, {"x", 96.0}, {"y", 96.0}, {"page", 0},
                                                    {"floatWidth", model::twips(stored.width())},
                                                    {"floatHeight", model::twips(stored.height())}}}});
        project.blocks.push_back(paragraph);
        model::SafeDocument document;
        model::populate(document, project);
        layout::BookLayout book(document, project);
        book.refresh();

        // Where the page draws it and the editor's handles stand.
        std::optional<layout::PageRect> placed;
        for (auto it = document.begin().begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                placed = book.floating_image_geometry(it.fragment(), it.fragment().charFormat().toImageFormat());
        ASSERT_TRUE(placed);
        EXPECT_NEAR(placed->rect.height(), book.body_height(), 0.01);
        EXPECT_NEAR(placed->rect.width() / placed->rect.height(), stored.width() / stored.height(), 0.001);
        // The text makes room for the picture as shown, not as stored.
        if (QLatin1String(mode) == QLatin1String("square")) {
            EXPECT_EQ(book.page_map(), layout::PageMapKind::wrap);
            const std::vector<layout::Exclusion> objects = layout::exclusions(document, QSizeF(book.body_width(), book.body_height()));
            ASSERT_EQ(objects.size(), 1u);
            EXPECT_NEAR(objects.front().height, placed->rect.height(), 0.01);
        }

        const model::ProjectRecord captured = model::capture(document, project);
        const Json& image = captured.blocks.at(0)["runs"].back()["image"];
        EXPECT_EQ(image["floatHeight"], model::twips(stored.height()));

        if (!judge_pdf) continue;
        const auto picture = only_pdf_picture(book);
        ASSERT_TRUE(picture);
        EXPECT_NEAR((*picture)[1], (*picture)[2], 1);
        EXPECT_NEAR((*picture)[0], book.body_height() * 72 / 96, 1);
    }
    if (!judge_pdf) GTEST_SKIP() << "pdfimages is not installed; the PDF was not judged";
}
