#include "publishing/preflight_shape.h"

#include "common/text.h"
#include "model/record/style_registry.h"

#include <iterator>
#include <map>

namespace evrelle::publishing {

// A run of code paragraphs of at most CODE_KEPT lines stays on one page: each keeps its lines
// together and all but the last keep with the next. Longer listings may break between lines, but
// never leave their first line alone at a page's foot nor their last alone at the top. Lines
// count line feeds and line separators alike: imported code joins its lines with the latter.
constexpr int CODE_KEPT = 12;
qsizetype code_lines(const Element& element) {
    return element.text.count(QLatin1Char('\n')) + element.text.count(QChar(0x2028)) + 1;
}
void keep_code_together(std::vector<Element>& elements) {
    for (size_t first = 0; first < elements.size();) {
        if (!is_code(elements[first])) {
            ++first;
            continue;
        }
        size_t end = first;
        qsizetype lines = 0;
        for (; end < elements.size() && is_code(elements[end]); ++end) lines += code_lines(elements[end]);
        if (lines <= CODE_KEPT) {
            for (size_t n = first; n < end; ++n) {
                elements[n].heading_format["keepLinesTogether"] = true;
                if (n + 1 < end) elements[n].heading_format["keepWithNext"] = true;
            }
        } else if (end - first >= 2) {
            if (code_lines(elements[first]) == 1) elements[first].heading_format["keepWithNext"] = true;
            if (code_lines(elements[end - 1]) == 1) elements[end - 2].heading_format["keepWithNext"] = true;
        }
        first = end;
    }
}

// The block's heading formatting: the style definition, its paragraph properties over it, then
// the block's own paragraph properties.
Json heading_format_of(const Json& block, const Json& settings) {
    Json format = model::styles::definition(Json(to_std(model::styles::block_identity(block))), settings);
    const Json paragraph = json_member(format, "paragraph", null_json());
    format.erase("paragraph");
    if (paragraph.is_object()) format.update(paragraph);
    if (const Json& own = json_member(block, "paragraph", null_json()); own.is_object()) format.update(own);
    return format;
}

// The heading level that opens chapters. A manual made from a web page often has one top
// heading, its title (and perhaps one part heading), above the headings of its chapters: the
// first level down that holds several headings opens chapters when each level above it holds one
// heading that comes before every heading of the next. `headings` lists (block index, level).
int chapter_heading_level(const std::vector<std::pair<int, int>>& headings) {
    std::map<int, std::vector<int>> at;  // level to its block indexes, in order
    for (const auto& [index, level] : headings) at[level].push_back(index);
    if (at.empty()) return 1;
    auto top = at.begin();
    while (top->second.size() == 1) {
        const auto next = std::next(top);
        if (next == at.end() || top->second.front() > next->second.front()) return 1;
        top = next;
    }
    return top == at.begin() ? 1 : top->first;
}

}  // namespace evrelle::publishing
