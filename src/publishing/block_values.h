#pragma once
// Values the preflight reads from one manuscript block.
#include "common/json.h"

#include <QString>
#include <optional>

namespace evrelle::publishing {

// The outline level 0 to 9 of a block: its style's, else the paragraph's own; a value that is
// not a whole number reads as 0 and a fraction is cut.
int heading_level(const Json& block, const Json& settings);

// One map per text run with only `text` and the inline keys the book keeps (`bold`, `italic`,
// `underline`, `strike`, `vertical`), plus `font` where it differs from `base_font`.
Json semantic_runs(const Json& block, const std::optional<QString>& base_font = std::nullopt);

// The number of a heading such as "Chapter 12", "Chapter Twelve" or "chapter twenty-one"; nothing
// for other text, and for digits beyond what a 64-bit integer holds.
std::optional<qint64> chapter_number(const QString& text);

}  // namespace evrelle::publishing
