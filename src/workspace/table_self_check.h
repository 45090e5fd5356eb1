#pragma once

#include <QString>

namespace evrelle::workspace {

// The self-check's table check in `folder`: the internal invoice table fixture saved as
// "invoice.pmq" and read back with the same tables and text, then drawn through a PDF writer
// ("invoice.pdf"), a high-resolution printer set to PDF ("invoice-printer.pdf") and a picture of
// page 1 ("invoice.png"). Returns true; a failed verification throws Error.
bool table_check(const QString& folder);

}  // namespace evrelle::workspace
