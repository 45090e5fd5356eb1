#pragma once

#include <QString>

namespace evrelle::testing {

// Registers the bundled fonts once per test process (idempotent).
void ensure_bundled_fonts();

// A tool from outside (pdfinfo, qpdf, sqlite3 …) on the PATH; empty when it is not installed.
QString find_tool(const QString& name);

}  // namespace evrelle::testing
