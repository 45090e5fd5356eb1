#pragma once

// The style, numbering and settings parts of a Word package.

#include "common/json.h"
#include "word/docx_runs.h"
#include "word/xml_tree.h"

#include <array>
#include <optional>
#include <vector>

namespace evrelle::word {

// What one numbering definition shows at a level: its first number and, for numbered lists, a
// format of its own.
struct LevelStart {
    long long start = 1;
    QString number_format;
};

// One numbering definition per (list id, list style), in order of first appearance, with the
// first item's start and format at each level it uses.
struct Numbering {
    NumberIds ids;
    std::vector<QString> kinds;  // "bullet" or "number", by number - 1
    std::vector<std::array<std::optional<LevelStart>, 8>> levels;
};
Numbering collect_numbering(const Json& blocks);

// `w:styles`: every style of `style_entries`, built-ins first.
void write_styles(Element& root, const Json& settings);
// The character style of linked text: Word's "Hyperlink", blue and underlined.
void write_hyperlink_style(Element& root);
// `w:numbering`: the abstract definitions, then their instances.
void write_numbering(Element& root, const Numbering& numbering);
// `w:settings`.
void write_settings(Element& root, const Json& settings, bool odd_even);

}  // namespace evrelle::word
