#include "layout/pdf_export.h"

#include "common/atomic_file.h"
#include "common/error.h"
#include "layout/book_layout.h"

#include <QFile>
#include <QFileInfo>
#include <QPdfWriter>

namespace evrelle::layout {

void write_pdf(BookLayout& book, const QString& filename, const QString& title) {
    const QFileInfo target(filename);
    TemporaryGuard temporary{export_temporary(filename, QStringLiteral(".pdf"))};
    QFile file(temporary.path);
    if (!file.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("Could not write %1: %2").arg(temporary.path, file.errorString()));
    {
        QPdfWriter writer(&file);
        writer.setResolution(96);
        writer.setTitle(title);
        writer.setCreator(QStringLiteral("Evrelle"));
        book.configure_device(writer);
        book.output(writer);
    }
    if (!file.flush()) throw Error(QStringLiteral("Could not write %1: %2").arg(filename, file.errorString()));
    if (file.size() < 100) throw Error("Empty PDF output");
    sync_file_descriptor(file.handle(), temporary.path);
    file.close();
    replace_file(temporary.path, target.absoluteFilePath());
    temporary.renamed = true;
}

}  // namespace evrelle::layout
