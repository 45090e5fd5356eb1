#pragma once

#include "layout/pdf_links.h"

#include <QString>

namespace evrelle::layout {

class BookLayout;

// Writes the book's pages as a PDF at 96 dots per inch, titled `title` and created by "Evrelle",
// through `configure_device` and `output` without fitting. The PDF goes to a new ".pdf" file in the
// target's folder that then replaces `filename`, so a failure never truncates an earlier export,
// and the export gets the permissions of any new file.
// Internal links go to their places. Returns what of the links the PDF could not carry.
// Throws Error ("Empty PDF output" when the writer produced less than 100 bytes).
PdfLinks write_pdf(BookLayout& book, const QString& filename, const QString& title);

}  // namespace evrelle::layout
