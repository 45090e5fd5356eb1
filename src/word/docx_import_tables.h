#pragma once

// Word tables in: one `w:tbl` as native table-cell paragraph blocks.

#include "common/json.h"
#include "word/xml_read.h"

#include <vector>

namespace evrelle::word {

class WordReader;

inline constexpr int MAX_TABLE_ROWS = 10000;
inline constexpr int MAX_TABLE_COLUMNS = 100;
inline constexpr int MAX_TABLE_CELLS = 100000;

// The table's blocks sorted by (row, column), the first carrying the `TableSpec`. Throws Error
// "Word table exceeds supported dimensions" beyond the limits. None when every row was deleted in
// a tracked change.
// A fixed width is left as Word gives it: the page is known only once the whole body is read.
std::vector<Json> import_table(WordReader& reader, const XmlElement& table);
// Caps the fixed widths of the tables among `blocks` at the text width the export writes
// against: the page as it is turned, less its margins and gutter.
void cap_fixed_table_widths(Json& blocks, const Json& settings);

}  // namespace evrelle::word
