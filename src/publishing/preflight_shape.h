#pragma once

// How the preflight reads the shape of a manuscript: which heading level opens chapters, the
// formatting a heading carries, and code listings kept on one page.

#include "common/json.h"
#include "publishing/book.h"

#include <utility>
#include <vector>

namespace evrelle::publishing {

// Keeps a run of code paragraphs of up to a dozen lines together on one page.
void keep_code_together(std::vector<Element>& elements);
// The block's heading formatting: its style's definition, then its own paragraph properties.
Json heading_format_of(const Json& block, const Json& settings);
// The heading level that opens chapters, from the (block index, level) of every heading.
int chapter_heading_level(const std::vector<std::pair<int, int>>& headings);

}  // namespace evrelle::publishing
