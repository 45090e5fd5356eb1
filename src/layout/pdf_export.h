#pragma once

#include "layout/pdf_links.h"

#include <QString>
#include <memory>

namespace evrelle::layout {

class BookLayout;

// Writes the book's pages as a PDF at 96 dots per inch, titled `title` and created by "Evrelle",
// through `configure_device` and `output` without fitting. The PDF goes to a new ".pdf" file in the
// target's folder that then replaces `filename`, so a failure never truncates an earlier export,
// and the export gets the permissions of any new file.
// Internal links go to their places. Returns what of the links the PDF could not carry.
// Throws Error ("Empty PDF output" when the writer produced less than 100 bytes).
PdfLinks write_pdf(BookLayout& book, const QString& filename, const QString& title);

// The same export in short steps, so that a window stays alive while a long book is written: the
// rest of the book is laid out first, then a few pages go out each step, then the file is finished
// and replaces the target. The book must not change between steps. Given up before the end (or
// failing), it leaves the target as it was and no temporary file behind.
class PdfSteps {
public:
    PdfSteps(BookLayout& book, const QString& filename, const QString& title);
    ~PdfSteps();
    PdfSteps(const PdfSteps&) = delete;
    PdfSteps& operator=(const PdfSteps&) = delete;

    // Works for about `budget_ms` milliseconds (at least one piece); true once the target is
    // replaced. Throws Error.
    bool step(double budget_ms);
    // While false, the book is still being laid out.
    bool writing() const;
    int pages_written() const;
    // The book's page count so far.
    int pages() const;
    const PdfLinks& links() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace evrelle::layout
