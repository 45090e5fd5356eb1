/*
 * Lays out the self-check's sample book to the end, then reads the finished pages and sections to
 * report whether ornament artwork, hyphenation, pictures and sections came through.
 */
#include "publishing/print/format_check.h"

#include "common/error.h"
#include "publishing/check_book.h"
#include "publishing/print/hyphenation.h"
#include "publishing/print/print_layout.h"

#include <QDir>
#include <variant>

namespace evrelle::publishing {

std::map<QString, bool> check(const QString& directory) {
    if (!QDir().mkpath(directory)) throw Error(QStringLiteral("Could not create %1").arg(directory));
    const CheckBook book = check_book();
    PrintLayout layout(book.book, book.edition, book.project.extra);
    Generator<QString> build = layout.build();
    // The layout is built lazily, so it must run dry before its pages are read; a layout error is
    // thrown out of next() here.
    while (build.next()) {
    }
    bool ornament = false, images = false;
    for (const PrintPage& page : layout.pages()) {
        images = images || !page.images.empty();
        // An ornament set as text does not count, since the check is about SVG artwork.
        for (const PlacedOrnament& placed : page.ornaments)
            ornament = ornament || std::holds_alternative<QSvgRenderer*>(placed.drawing);
    }
    return {{QStringLiteral("formatResources"), ornament && dictionary(QStringLiteral("en-US")) != nullptr},
            {QStringLiteral("formatImages"), images},
            {QStringLiteral("formatSections"), layout.sections().size() == 4}};
}

}  // namespace evrelle::publishing
