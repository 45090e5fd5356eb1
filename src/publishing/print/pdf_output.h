#pragma once
// The PDF of a finished print layout: one PDF page per layout page, painted as the preview shows
// it, written into a temporary file beside the target that replaces it only once complete.
#include "publishing/print/generator.h"

#include <QString>

namespace evrelle::publishing {

class PrintLayout;

inline constexpr const char* PDF_CREATOR = "Evrelle Format";

// A generator painting one page per step, yielding the number of pages done; it ends once the
// target has been replaced. Its checks run at the first step. Whatever ends it early (a failure,
// or the caller dropping it) removes the temporary file and leaves the target as it was. What it
// throws is an Error with the sentence for the author. Interface thread; `layout` must outlive it
// and must not be rebuilt meanwhile.
Generator<int> pdf_pages(const PrintLayout& layout, QString filename);

}  // namespace evrelle::publishing
