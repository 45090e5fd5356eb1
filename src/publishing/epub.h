#pragma once
// The EPUB 3 writer: one edition of a canonical book as a reflowable ebook. Plain data in, a file
// out; no widget, painter or font object, so it runs on the session's storage worker.
#include "common/json.h"
#include "model/record/project.h"
#include "publishing/book.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace evrelle::publishing {

// Answers true when the export must stop (the manuscript changed or its session ended).
using Cancelled = std::function<bool()>;

// Writes the ebook of `edition` to `filename`, replacing it only once the whole archive has been
// written and checked. `resources` are the manuscript's package entries (pictures by "images/"
// name); `matter_sections` replace the book's own front and back pages of the book-details kinds.
// Throws Error with the sentence for the author; the target is then as it was.
void write_epub(const Book& book, const Json& edition, const QString& filename, const model::ExtraEntries& resources,
                const Cancelled& cancelled = {},
                const std::optional<std::vector<Section>>& matter_sections = std::nullopt);

// The sentence that names the linked passages of `book` its ebook shows as plain text (a link to
// a place the book does not hold, or to an address of another kind than web or mail); empty
// when there are none.
QString epub_links_notice(const Book& book);

}  // namespace evrelle::publishing
