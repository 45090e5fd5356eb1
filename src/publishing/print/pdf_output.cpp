/*
 * Paints a completed print layout into a PDF, one page per resume of the coroutine. The layout is
 * checked first, then a temporary file, a writer and a painter are stacked on each other, and each
 * step draws a page and yields the running count. After the last page they are shut down in the
 * opposite order, and only then does the file take the target's name.
 */
#include "publishing/print/pdf_output.h"

#include "common/atomic_file.h"
#include "common/error.h"
#include "publishing/edition_record.h"
#include "publishing/print/print_layout.h"

#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <memory>

namespace evrelle::publishing {

Generator<int> pdf_pages(const PrintLayout& layout, QString filename) {
    if (!layout.complete() || layout.pages().empty()) throw Error("Finish the book preview before exporting it.");
    // The layout keeps the revision of the book it was built from; an edition recorded against
    // another revision is refused, not exported with stale text.
    if (json_text(layout.edition(), "sourceRevision") != layout.book().source_revision)
        throw Error("The manuscript changed. Update the edition before exporting.");
    validate_setup(layout.setup());

    // Destroyed in reverse on every road out: the painter ends, the writer lets go of the file,
    // and the temporary file goes unless it was renamed over the target.
    TemporaryGuard temporary{export_temporary(filename, QStringLiteral(".pdf"))};
    QFile file(temporary.path);
    if (!file.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("Could not write %1: %2").arg(temporary.path, file.errorString()));
    auto writer = std::make_unique<QPdfWriter>(&file);
    writer->setResolution(96);  // one layout unit is one device unit
    writer->setTitle(json_text(layout.setup(), "title"));
    writer->setCreator(QString::fromLatin1(PDF_CREATOR));
    const QPageSize size(QSizeF(layout.width() / 96, layout.height() / 96), QPageSize::Inch, QString(),
                         QPageSize::ExactMatch);
    if (!writer->setPageLayout(QPageLayout(size, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0))))
        throw Error("The PDF writer could not apply this book size.");
    QPainter painter;
    if (!painter.begin(writer.get())) throw Error("The PDF could not be opened for writing. Choose another folder.");
    const int count = int(layout.pages().size());
    for (int index = 0; index < count; ++index) {
        // A QPdfWriter starts out with its first page open, so asking for one at index 0 would
        // leave a blank page in front.
        if (index > 0 && !writer->newPage())
            throw Error("The PDF writer could not add a page. Check available disk space.");
        layout.draw_page(painter, index);
        co_yield index + 1;
    }
    painter.end();
    writer.reset();  // completes the file
    if (!file.flush()) throw Error(QStringLiteral("Could not write %1: %2").arg(filename, file.errorString()));
    if (file.size() < 100) throw Error("The PDF writer produced an empty file.");
    sync_file_descriptor(file.handle(), temporary.path);
    file.close();
    replace_file(temporary.path, QFileInfo(filename).absoluteFilePath());
    // Set last: if the replacement throws, the flag is still false and the guard removes the
    // temporary file.
    temporary.renamed = true;
}

}  // namespace evrelle::publishing
