#pragma once

#include "layout/placed_pages.h"

#include <optional>
#include <vector>

class QTextDocument;

namespace evrelle::layout {

// The placement state at the start of one block, from which a later build can resume.
struct BlockState {
    int position = 0;          // the block's start position
    int page = 0;
    double y = 0;
    double space_after = 0;    // the space after the block before it
    int lines_before = 0;      // lines placed before the block

    bool operator==(const BlockState&) const = default;
};

// Places every line the document's own layout has shaped onto pages of a given body height, so
// that no paragraph leaves a single line at the foot of a page (orphan) or at the head of the next
// (widow). Lines are taken as they are: nothing in the document changes and no line is reshaped.
// Immutable once built.
class ProtectedPages final : public PlacedPages {
public:
    // Builds the map, taking over from `previous` every block that ends before the one preceding
    // the block holding `dirty` (when `previous` is given and `dirty` is above 0). With
    // `until_page`, placing stops before the first block that starts on that page or later, and the
    // document's own layout is completed only as far as the blocks placed.
    ProtectedPages(const QTextDocument& document, double height, const ProtectedPages* previous = nullptr,
                   int dirty = 0, std::optional<int> until_page = std::nullopt);

    double height() const { return height_; }
    const std::vector<BlockState>& block_states() const { return block_states_; }

private:
    void place_from(const QTextDocument& document, int first_block_position, std::optional<int> until_page);

    double height_ = 0;
    std::vector<BlockState> block_states_;
    // Where placement stands while building.
    int page_ = 0;
    double y_ = 0;
    double space_after_ = 0;
};

// The coverage check: the map holds, in order, exactly one line for each line of each
// visible block of the document's own layout (of each block before `placed_until()` when the map
// stopped early).
bool covers(const QTextDocument& document, const ProtectedPages& map);

}  // namespace evrelle::layout
