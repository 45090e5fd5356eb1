#pragma once
// The reading stream recomposed into a manuscript's Format content: the selected edition (or the
// Format record itself) parsed and composed for the "read" output.
#include "common/json.h"
#include "publish/engine/reading_blocks.h"
#include "publishing/book.h"

#include <vector>

namespace evrelle::publish {

struct DocumentReading;

// Replaces `stream.blocks` (the manuscript stream, one block per snapshot block) by the Format
// content; pictures of the Format data itself join `stream.assets`. Throws Error for the author.
// The reading must hold a snapshot.
void format_content(ReadStream& stream, const DocumentReading& reading, const Json& edition, const Json& settings,
                    const std::vector<publishing::Section>& details);

}  // namespace evrelle::publish
