#pragma once
// Heading groups: runs of adjacent headings, each deeper than the one before, that open one
// section together (a part title, a chapter heading, a subtitle). One adjacency rule, applied to
// manuscript blocks and to the reading edition's block stream; positions index the unchanged list.
#include "common/json.h"

#include <functional>
#include <optional>
#include <vector>

namespace evrelle::publishing {

class HeadingGroup {
public:
    HeadingGroup(std::vector<int> heading_positions, std::vector<int> source_positions, std::vector<int> style_levels)
        : heading_positions_(std::move(heading_positions)),
          source_positions_(std::move(source_positions)),
          style_levels_(std::move(style_levels)) {}
    // The headings' indexes, in order; always at least two.
    const std::vector<int>& heading_positions() const { return heading_positions_; }
    // The headings and the blank blocks between them.
    const std::vector<int>& source_positions() const { return source_positions_; }
    // Each heading's level, each greater than the one before.
    const std::vector<int>& style_levels() const { return style_levels_; }
    bool operator==(const HeadingGroup&) const = default;

private:
    std::vector<int> heading_positions_, source_positions_, style_levels_;
};

using BlockTest = std::function<bool(const Json&)>;

// The generic rule over a list of blocks: `level` 0 for a block that is no heading, `empty` for a
// blank block that may stand between headings, `barrier` for a block that ends any run.
std::vector<HeadingGroup> heading_groups(const Json& blocks, const std::function<int(const Json&)>& level,
                                         const BlockTest& empty, const BlockTest& barrier);
// The groups of manuscript block records.
std::vector<HeadingGroup> native_heading_groups(const Json& blocks, const Json& settings);
// The groups of a reading-edition block list.
std::vector<HeadingGroup> read_heading_groups(const Json& blocks);
// Marks the groups, sections and chapter indexes of a reading-edition block list in place.
Json& annotate_read_groups(Json& blocks);
// The first `limit` blocks, extended so that no heading group is cut; all without a limit.
Json complete_heading_prefix(const Json& blocks, std::optional<int> limit = std::nullopt);

}  // namespace evrelle::publishing
