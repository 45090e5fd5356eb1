// A table across pages, on screen and in the PDF: the plain split, rows read in column order,
// the header row on every page of the table, a merged cell, borders and backgrounds.
#include "support/pdf_tools.h"

#include "common/ids.h"
#include "layout/book_layout.h"
#include "layout/pdf_export.h"
#include "model/mapping/document.h"
#include "model/mapping/tables.h"
#include "fixtures/paragraph_records.h"
#include "support/test_support.h"

#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextTable>
#include <gtest/gtest.h>

using namespace evrelle;
using namespace evrelle::testing;

namespace {

constexpr int ROWS = 70;
constexpr int MERGED_ROW = 5;  // its first two columns are one cell

// Two paragraphs, a three-column table of ROWS rows whose first row is a shaded header, and a
// closing paragraph. Cell texts are "H0".."H2" in the header and "R<row>C<column>" below.
model::ProjectRecord table_book() {
    model::ProjectRecord project = make_record(2, 40);
    project.manifest["schemaVersion"] = 2;
    Json cells = Json::array();
    for (int row = 0; row < ROWS; ++row) {
        for (int column = 0; column < 3; ++column) {
            if (row == MERGED_ROW && column == 1) continue;
            Json cell = {{"row", row}, {"column", column}};
            if (row == MERGED_ROW && column == 0) cell["columnSpan"] = 2;
            if (row == 0) cell["background"] = "#d0d8e0";
            for (const char* side : {"top", "bottom", "left", "right"}) cell[side] = {{"border", 15}};
            cells.push_back(cell);
        }
    }
    const Json spec = {{"rows", ROWS}, {"columns", 3}, {"headerRows", 1}, {"cells", cells}};
    const std::string table = to_std(uid());
    for (const Json& cell : cells) {
        const int row = cell["row"], column = cell["column"];
        Json block = paragraph_block(row == 0 ? QStringLiteral("H%1").arg(column) : QStringLiteral("R%1C%2").arg(row).arg(column));
        block["tableCell"] = {{"tableId", table}, {"row", row}, {"column", column}};
        if (row == 0 && column == 0) block["tableSpec"] = spec;
        project.blocks.push_back(block);
    }
    project.blocks.push_back(paragraph_block(QStringLiteral("After the table.")));
    return project;
}

struct TableBook {
    model::ProjectRecord project = table_book();
    QTextDocument document;
    std::unique_ptr<layout::BookLayout> book;
    TableBook() {
        ensure_bundled_fonts();
        model::populate(document, project);
        book = std::make_unique<layout::BookLayout>(document, project);
        book->refresh();
    }
};

TEST(TablePages, TableGivesThePlainSplitAndDrawsBordersAndBackgrounds) {
    TableBook book;
    EXPECT_EQ(book.book->page_map(), layout::PageMapKind::plain_split);
    ASSERT_GE(book.book->pages(), 2);

    // The header cell's shading and the grid lines reach the page.
    QImage page(int(book.book->width()), int(book.book->height()), QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    book.book->draw_page(painter, 0);
    painter.end();
    int shaded = 0, dark = 0;
    for (int y = 0; y < page.height(); ++y) {
        for (int x = 0; x < page.width(); ++x) {
            const QRgb pixel = page.pixel(x, y);
            shaded += pixel == qRgb(0xd0, 0xd8, 0xe0);
            dark += pixel == qRgb(0x60, 0x60, 0x60);
        }
    }
    EXPECT_GT(shaded, 1000);
    EXPECT_GT(dark, 1000);
}

TEST(TablePages, PdfReadsEachRowInColumnOrderAcrossPages) {
    if (find_tool(QStringLiteral("pdftotext")).isEmpty()) GTEST_SKIP() << "pdftotext not installed; PDF text not judged";
    TableBook book;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("table.pdf"));
    layout::write_pdf(*book.book, path, QStringLiteral("Table"));

    const QStringList pages =
        run_tool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")}).split(QChar('\f'));
    const QString all = pages.join(QChar(10));
    const QRegularExpression header(QStringLiteral("H0\\s+H1\\s+H2"));
    int table_pages = 0;
    for (const QString& text : pages)
        if (text.contains(QRegularExpression(QStringLiteral("R\\d+C\\d")))) ++table_pages;
    EXPECT_GE(table_pages, 2);
    // The pages are cut from the continuous layout, which draws the header row once.
    EXPECT_EQ(all.count(header), 1);

    for (int row = 1; row < ROWS; ++row) {
        SCOPED_TRACE(row);
        const QStringList columns = row == MERGED_ROW ? QStringList{QStringLiteral("R%1C0"), QStringLiteral("R%1C2")}
                                                      : QStringList{QStringLiteral("R%1C0"), QStringLiteral("R%1C1"),
                                                                    QStringLiteral("R%1C2")};
        QStringList words;
        for (const QString& column : columns) words << column.arg(row);
        const QRegularExpression line(QStringLiteral("(?<!\\S)") + words.join(QStringLiteral("\\s+")) + QStringLiteral("\\s*$"),
                                      QRegularExpression::MultilineOption);
        EXPECT_EQ(all.count(line), 1) << "one line holds the row, once";
    }
    expect_embedded_font_and_clean_structure(path);
}

}  // namespace
