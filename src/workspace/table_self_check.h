#pragma once

#include "model/record/project.h"

#include <QString>
#include <functional>

namespace evrelle::workspace {

// The self-check's table check in `folder`: the internal invoice table fixture saved as
// "invoice.pmq" and read back with the same tables and text, then drawn through a PDF writer
// ("invoice.pdf"), a high-resolution printer set to PDF ("invoice-printer.pdf") and a picture of
// page 1 ("invoice.png"); with `word_round_trip`, also written as "invoice.docx" and imported
// again with both tables and the last row's span. Returns true; a failed verification throws Error.
bool table_check(const QString& folder,
                 const std::function<model::ProjectRecord(const model::ProjectRecord&, const QString&)>& word_round_trip = {});

}  // namespace evrelle::workspace
