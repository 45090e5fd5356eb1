#include "layout/pdf_export.h"

#include "common/atomic_file.h"
#include "common/error.h"
#include "layout/book_layout.h"
#include "layout/pdf_links.h"

#include <QFile>
#include <QFileInfo>
#include <QPdfWriter>

namespace evrelle::layout {

PdfLinks write_pdf(BookLayout& book, const QString& filename, const QString& title) {
    const QFileInfo target(filename);
    TemporaryGuard temporary{export_temporary(filename, QStringLiteral(".pdf"))};
    QFile file(temporary.path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Truncate))
        throw Error(QStringLiteral("Could not write %1: %2").arg(temporary.path, file.errorString()));
    {
        QPdfWriter writer(&file);
        writer.setResolution(96);
        writer.setTitle(title);
        writer.setCreator(QStringLiteral("Evrelle"));
        book.configure_device(writer);
        book.output(writer);
    }
    PdfLinks links;
    if (const std::map<QByteArray, PdfPlace> places = link_places(book, links); links.internal > 0) {
        // Same length in, same length out: the file's cross-reference table stays true.
        if (!file.flush() || !file.seek(0))
            throw Error(QStringLiteral("Could not write %1: %2").arg(filename, file.errorString()));
        QByteArray pdf = file.readAll();
        point_internal_links(pdf, places);
        if (!file.seek(0) || file.write(pdf) != pdf.size())
            throw Error(QStringLiteral("Could not write %1: %2").arg(filename, file.errorString()));
    }
    if (!file.flush()) throw Error(QStringLiteral("Could not write %1: %2").arg(filename, file.errorString()));
    if (file.size() < 100) throw Error("Empty PDF output");
    sync_file_descriptor(file.handle(), temporary.path);
    file.close();
    replace_file(temporary.path, target.absoluteFilePath());
    temporary.renamed = true;
    return links;
}

}  // namespace evrelle::layout
