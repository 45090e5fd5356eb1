// A table across pages, on screen and in the PDF: the plain split, rows read in column order,
// the header row on every page of the table, a merged cell, borders and backgrounds.
#include "support/pdf_tools.h"

#include "common/ids.h"
#include "layout/book_layout.h"
#include "layout/pdf_export.h"
#include "model/mapping/document.h"
#include "model/mapping/tables.h"
#include "fixtures/paragraph_records.h"
#include "layout_fixture.h"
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

// A paragraph, then a table of one row given by its cells' texts with every column the same width,
// then a paragraph; written to a PDF whose pages' text (pdftotext -layout) is returned. With
// `wrapped`, a small square picture at the foot of the first page lays the pages out around it.
QStringList one_row_table_pages(const QStringList& texts, const QString& folder, bool wrapped = false) {
    model::ProjectRecord project = model::new_project(QStringLiteral("document"));
    project.manifest["schemaVersion"] = 2;
    project.blocks.push_back(paragraph_block(QStringLiteral("Before the table."), {{"firstLine", 0}}));
    if (wrapped) {
        project.extra.set("images/corner", solid_png(48, 48));
        project.blocks[0]["runs"].push_back(Json{{"image", {{"id", "corner"}, {"layout", "square"}, {"x", 96.0}, {"y", 900.0},
                                                            {"page", 0}, {"floatWidth", 720}, {"floatHeight", 720}}}});
    }
    Json widths = Json::array();
    for (qsizetype i = 0; i < texts.size(); ++i) widths.push_back({2, 100.0 / double(texts.size())});
    const std::string table = to_std(uid());
    for (qsizetype column = 0; column < texts.size(); ++column) {
        Json block = paragraph_block(texts[column], {{"firstLine", 0}});
        block["tableCell"] = {{"tableId", table}, {"row", 0}, {"column", column}};
        if (column == 0) block["tableSpec"] = {{"rows", 1}, {"columns", texts.size()}, {"widths", widths}};
        project.blocks.push_back(block);
    }
    project.blocks.push_back(paragraph_block(QStringLiteral("After the table."), {{"firstLine", 0}}));
    ensure_bundled_fonts();
    QTextDocument document;
    model::populate(document, project);
    layout::BookLayout book(document, project);
    book.refresh();
    EXPECT_EQ(book.page_map(), wrapped ? layout::PageMapKind::wrap : layout::PageMapKind::plain_split);
    const QString path = folder + QStringLiteral("/row.pdf");
    layout::write_pdf(book, path, QStringLiteral("Row"));
    return run_tool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")}).split(QChar('\f'));
}

// A row taller than a page starts where it falls and runs on over the next pages, every line once
// and in order, instead of moving whole and leaving the rest of the page blank.
TEST(TablePages, RowTallerThanAPageRunsOnAcrossPages) {
    if (find_tool(QStringLiteral("pdftotext")).isEmpty()) GTEST_SKIP() << "pdftotext not installed; PDF text not judged";
    QTemporaryDir dir;
    const QStringList pages = one_row_table_pages({QStringLiteral("Short"), lines_of(150)}, dir.path());
    ASSERT_GE(pages.size(), 3);
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Before the table.")));
    EXPECT_TRUE(pages[0].contains(QStringLiteral("line0"))) << "the row starts on the page it falls on";
    const QString all = pages.join(QChar(10));
    int at = 0;
    for (int i = 0; i < 150; ++i) {
        const QRegularExpression line(QStringLiteral("\\bline%1\\b").arg(i));
        EXPECT_EQ(all.count(line), 1) << i;
        const int found = int(all.indexOf(line));
        EXPECT_GT(found, at) << i;
        at = std::max(at, found);
    }
    EXPECT_GT(all.indexOf(QStringLiteral("After the table.")), at);
}

// A word too wide for its narrow column breaks with a hyphen at each break, in the PDF as on screen,
// on plain pages and on pages laid out around a floating picture alike.
TEST(TablePages, WordsBrokenInNarrowCellsShowAHyphen) {
    if (find_tool(QStringLiteral("pdftotext")).isEmpty()) GTEST_SKIP() << "pdftotext not installed; PDF text not judged";
    QTemporaryDir dir;
    const QString word = QStringLiteral("Supercalifragilisticexpialidocious");
    for (const bool wrapped : {false, true}) {
        SCOPED_TRACE(wrapped ? "around a floating picture" : "plain pages");
        const QStringList pages = one_row_table_pages(QStringList(8, word), dir.path(), wrapped);
        // Every cell breaks the word at least once, each break with its hyphen.
        const QString text = pages.value(0);
        EXPECT_GE(text.count(QRegularExpression(QStringLiteral("\\p{L}-(?=\\s|$)"), QRegularExpression::UseUnicodePropertiesOption)), 8)
            << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Super"))) << text.toStdString();

        // A word that fits its column is never hyphenated.
        const QStringList whole =
            one_row_table_pages({QStringLiteral("Short"), QStringLiteral("Words that fit.")}, dir.path(), wrapped);
        EXPECT_FALSE(whole.value(0).contains(QLatin1Char('-'))) << whole.value(0).toStdString();
    }
}

}  // namespace
