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

// How far the edits since an earlier map reached (no further than `until`) and how far they moved
// the text after them (`shift` positions).
struct EditReach {
    int until = 0;
    int shift = 0;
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
    // document's own layout is completed only as far as the blocks placed. With `edits` (the edits
    // since `previous`), a block after them that starts as it started in `previous` is placed with
    // all the rest as `previous` placed them, moved along.
    ProtectedPages(const QTextDocument& document, double height, const ProtectedPages* previous = nullptr,
                   int dirty = 0, std::optional<int> until_page = std::nullopt,
                   std::optional<EditReach> edits = std::nullopt);

    double height() const { return height_; }
    const std::vector<BlockState>& block_states() const { return block_states_; }

private:
    void place_from(const QTextDocument& document, int first_block_position, std::optional<int> until_page,
                    const ProtectedPages* previous, std::optional<EditReach> edits);
    // At the start of the block at `position`, whose first line stands at `source`: when `previous`
    // placed that block from the same place on its page, takes its placement of the rest over.
    bool take_rest_over(const ProtectedPages& previous, const EditReach& edits, int position, double source);

    double height_ = 0;
    std::vector<BlockState> block_states_;
    // Where placement stands while building.
    int page_ = 0;
    double y_ = 0;
    double space_after_ = 0;
    size_t rest_index_ = 0;  // where the search for a block of the previous map stands
};

// The coverage check: the map holds, in order, exactly one line for each line of each
// visible block of the document's own layout (of each block before `placed_until()` when the map
// stopped early).
bool covers(const QTextDocument& document, const ProtectedPages& map);

}  // namespace evrelle::layout
