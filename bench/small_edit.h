#pragma once
// The smallest change a writing session makes between two saves, for the benchmarks that store
// or compare revisions of the generated novel.

#include "common/json.h"
#include "model/record/project.h"

#include <string>

namespace evrelle::bench {

// One word appended to a paragraph that moves through the book with `step`.
inline void append_word(model::ProjectRecord& project, int step) {
    const size_t count = project.blocks.size();
    for (size_t k = 0; k < count; ++k) {
        Json& block = project.blocks[(size_t(step) * 37 + k) % count];
        if (block["type"] != "paragraph" || block["runs"].empty() || !block["runs"][0].contains("text")) continue;
        Json& text = block["runs"][0]["text"];
        text = text.get<std::string>() + " again";
        break;
    }
}

}  // namespace evrelle::bench
