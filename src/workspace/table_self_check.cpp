/*
 * Takes the invoice fixture through saving, page layout and, on request, Word, and throws at the
 * first requirement that does not hold. The fixture's record fills one image document, which is
 * captured, saved and loaded into a second one. That second document and its loaded record feed a
 * single page layout, shared by the PDF writer, the printer and the picture. The Word step starts
 * again from the loaded record, not from the drawn pages.
 */
#include "workspace/table_self_check.h"

#include "common/error.h"
#include "layout/book_layout.h"
#include "model/mapping/document.h"
#include "model/mapping/image_document.h"
#include "model/mapping/tables.h"
#include "model/storage/package.h"
#include "templates/document_templates.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QTextDocument>
#include <QTextTable>
#include <cmath>

namespace evrelle::workspace {

namespace {

// Collects the descriptions in the order model::tables returns the tables, so comparing two
// results with == covers their number, order and content at once.
Json table_descriptions(const QTextDocument& document) {
    Json described = Json::array();
    for (QTextTable* table : model::tables(document)) described.push_back(model::describe(*table));
    return described;
}

void require(bool condition, const QString& what) {
    if (!condition) throw Error(QStringLiteral("Table check failed: ") + what);
}

}  // namespace

bool table_check(const QString& folder,
                 const std::function<model::ProjectRecord(const model::ProjectRecord&, const QString&)>& word_round_trip) {
    QDir().mkpath(folder);
    const QDir dir(folder);
    const model::ProjectRecord fixture = templates::create_document(QString::fromLatin1(templates::TABLE_FIXTURE_ID));
    model::ImageDocument first;
    model::populate(first, fixture);
    const QString saved = dir.filePath(QStringLiteral("invoice.pmq"));
    // The record comes from capture, not straight from the fixture, so the mapping from document
    // back to record is exercised as well as the file format.
    model::safe_save(saved, model::capture(first, fixture));

    const model::ProjectRecord loaded = model::load(saved);
    model::ImageDocument second;
    model::populate(second, loaded);
    // The count is required first, because two documents without tables would also compare equal
    // below.
    require(model::tables(second).size() == 2, QStringLiteral("the invoice does not hold two tables."));
    require(table_descriptions(second) == table_descriptions(first), QStringLiteral("the tables changed on saving."));
    require(second.toPlainText() == first.toPlainText(), QStringLiteral("the text changed on saving."));

    layout::BookLayout pages(second, loaded);
    // Closes the layout on every way out, including a throw from require. It is declared after
    // pages and so destroyed before it, while the reference is still valid.
    struct Close {
        layout::BookLayout& pages;
        ~Close() { pages.close(); }
    } close{pages};
    pages.refresh();
    {
        const QString name = dir.filePath(QStringLiteral("invoice.pdf"));
        QFile file(name);
        require(file.open(QIODevice::WriteOnly | QIODevice::Truncate), name + QStringLiteral(" could not be written."));
        // Declared after file, so the writer is destroyed first, while its device still exists.
        QPdfWriter writer(&file);
        writer.setResolution(96);
        pages.configure_device(writer);
        pages.output(writer);
    }
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir.filePath(QStringLiteral("invoice-printer.pdf")));
        printer.setFullPage(true);
        pages.configure_device(printer);
        pages.output(printer);
    }
    // The image has 1.5 times the layout's size, rounded to whole pixels: a width of 793.7 gives
    // 1190.55, hence 1191. The painter below must scale by the same factor to fill it.
    QImage picture(int(std::lround(pages.width() * 1.5)), int(std::lround(pages.height() * 1.5)),
                   QImage::Format_ARGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.scale(1.5, 1.5);
    pages.draw_page(painter, 0);
    painter.end();
    require(picture.save(dir.filePath(QStringLiteral("invoice.png"))), QStringLiteral("invoice.png could not be written."));

    if (word_round_trip) {
        const model::ProjectRecord imported = word_round_trip(loaded, dir.filePath(QStringLiteral("invoice.docx")));
        // Pointers into imported.blocks, which stays alive and unchanged to the end of this block.
        std::vector<const Json*> specs;
        for (const Json& block : imported.blocks)
            if (block.contains("tableSpec")) specs.push_back(&block["tableSpec"]);
        require(specs.size() == 2, QStringLiteral("the invoice does not come back from Word with two tables."));
        bool spanned = false;
        // The fallbacks -1, -1 and 0 keep a cell with a missing key from matching. Row 3, column 0
        // with a columnSpan of 4 passes; the same cell with a span of 3 does not.
        for (const Json& cell : json_member(*specs[1], "cells", null_json()))
            spanned = spanned || (cell.value("row", -1) == 3 && cell.value("column", -1) == 0 && cell.value("columnSpan", 0) == 4);
        require(spanned, QStringLiteral("the last row of the second table does not span four columns after Word."));
    }
    return true;
}

}  // namespace evrelle::workspace
