#pragma once

#include "model/record/project.h"

#include <QByteArray>
#include <QString>

namespace evrelle::testing {

// The manuscript as one flat OpenDocument text file, laid out the way this program lays it out:
// the same paper, margins (mirrored for books), default font and size, paragraph indents,
// spacing, line heights, keep and page-break rules, headings, run formats, scene breaks, lists
// (nested by level, numbered or bulleted as the editor shows them), tables
// (widths, header rows, merged cells, padding, borders and shading) and the header and footer
// texts with their fields. An outside word processor that typesets this file therefore sets the
// same book, which makes its timings comparable with ours.
// Pictures are embedded with their bytes, inline or floating where the page painter puts them;
// text-box runs are left out.
QByteArray fodt_document(const model::ProjectRecord& project);

// Writes `fodt_document(project)` to `path` (atomically). Throws Error.
void write_fodt(const model::ProjectRecord& project, const QString& path);

}  // namespace evrelle::testing
