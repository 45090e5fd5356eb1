#include "layout/pdf_export.h"

#include "common/atomic_file.h"
#include "common/error.h"
#include "layout/book_layout.h"

#include <QDir>
#include <QFileInfo>
#include <QPdfWriter>
#include <QTemporaryFile>

namespace evrelle::layout {

void write_pdf(BookLayout& book, const QString& filename, const QString& title) {
    const QFileInfo target(filename);
    QTemporaryFile temporary(target.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX.tmp").arg(target.fileName())));
    if (!temporary.open())
        throw Error(QStringLiteral("Cannot create a temporary file beside %1: %2").arg(filename, temporary.errorString()));
    {
        QPdfWriter writer(&temporary);
        writer.setResolution(96);
        writer.setTitle(title);
        writer.setCreator(QStringLiteral("Evrelle"));
        book.configure_device(writer);
        book.output(writer);
    }
    if (!temporary.flush()) throw Error(QStringLiteral("Cannot write %1: %2").arg(filename, temporary.errorString()));
    if (temporary.size() < 100) throw Error("Empty PDF output");
    sync_file_descriptor(temporary.handle(), temporary.fileName());
    temporary.close();
    replace_file(temporary.fileName(), target.absoluteFilePath());
    temporary.setAutoRemove(false);
}

}  // namespace evrelle::layout
