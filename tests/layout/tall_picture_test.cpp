// A picture taller than the text area, in the editor's pages and its PDF: shown whole on one page,
// its aspect kept, while the manuscript keeps the size it stores.
#include "support/pdf_tools.h"

#include "common/ids.h"
#include "layout/book_layout.h"
#include "layout/pdf_export.h"
#include "model/mapping/document.h"
#include "model/mapping/document_format.h"
#include "model/mapping/safe_document.h"
#include "fixtures/paragraph_records.h"
#include "support/test_support.h"

#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>
#include <gtest/gtest.h>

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
    if (after.page > picture.page) EXPECT_LT(after.point.y(), book.top_margin() + book.body_height() / 10);

    // The manuscript keeps the stored size.
    const model::ProjectRecord captured = model::capture(document, project);
    const Json& image = captured.blocks.at(1)["runs"][0]["image"];
    EXPECT_EQ(image["width"], model::twips(stored.width()));
    EXPECT_EQ(image["height"], model::twips(stored.height()));

    // In the PDF: one picture, drawn at one scale on both axes, no taller than the text area.
    if (find_tool(QStringLiteral("pdfimages")).isEmpty()) GTEST_SKIP() << "pdfimages is not installed; the PDF was not judged";
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("tall.pdf"));
    layout::write_pdf(book, path, QStringLiteral("Tall"));
    const QStringList rows = run_tool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path}).split(QLatin1Char('\n')).mid(2);
    QStringList pictures;
    for (const QString& row : rows)
        if (const QStringList columns = row.simplified().split(QLatin1Char(' ')); columns.size() > 13 && columns[2] == QLatin1String("image"))
            pictures << row.simplified();
    ASSERT_EQ(pictures.size(), 1) << rows.join(QLatin1Char('\n')).toStdString();
    const QStringList columns = pictures.front().split(QLatin1Char(' '));
    const double pixels_high = columns[4].toDouble(), x_ppi = columns[12].toDouble(), y_ppi = columns[13].toDouble();
    EXPECT_NEAR(x_ppi, y_ppi, 1);
    const double shown_points = pixels_high / y_ppi * 72;
    EXPECT_LE(shown_points, book.body_height() * 72 / 96 + 1);
    EXPECT_GT(shown_points, book.body_height() * 72 / 96 / 2);
}
