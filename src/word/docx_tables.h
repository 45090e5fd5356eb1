#pragma once

// Native tables as Word tables.

#include "common/json.h"
#include "word/xml_tree.h"

#include <map>
#include <utility>

namespace evrelle::word {

// The cell elements of a written table by (row, column) of each cell's own position.
using TableCells = std::map<std::pair<int, int>, Element*>;

// Appends one `w:tbl` for the `TableSpec` `spec`, whose extra key `_available` is the text width
// in twips (9360 when absent), and returns the cells the caller fills with paragraphs.
TableCells export_table(Element& body, const Json& spec);

}  // namespace evrelle::word
