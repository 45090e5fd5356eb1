#pragma once

#include "layout/page_map.h"

#include <QPointF>
#include <span>
#include <utility>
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
class ProtectedPages {
public:
    // Builds the map, taking over from `previous` every block that ends before the one preceding
    // the block holding `dirty` (when `previous` is given and `dirty` is above 0).
    ProtectedPages(const QTextDocument& document, double height, const ProtectedPages* previous = nullptr,
                   int dirty = 0);

    double height() const { return height_; }
    const std::vector<PlacedLine>& lines() const { return lines_; }
    const std::vector<BlockState>& block_states() const { return block_states_; }
    // Always at least 1; the pages that received no line but precede one that did count too.
    int pages() const { return int(page_begin_.size()) - 1; }
    // The lines of one page in order; empty beyond the last page.
    std::span<const PlacedLine> by_page(int page) const;

    // (page, page-body point) of a body point.
    std::pair<int, QPointF> to_page(const QPointF& point) const;
    // The body point of a point on a page's body; pages beyond the last count as the last.
    QPointF to_source(int page, const QPointF& point) const;
    // (low, high) source range of the lines of the listed pages; (0, 0) when there are none.
    std::pair<double, double> bounds(const std::vector<int>& pages) const;
    // Bands of the document's own layout that paint the page, joined where their shifts agree.
    std::vector<Region> regions(int page) const;

private:
    void place_from(const QTextDocument& document, int first_block_position);
    void index_pages();

    double height_ = 0;
    std::vector<PlacedLine> lines_;
    std::vector<BlockState> block_states_;
    // Page p holds lines_[page_begin_[p], page_begin_[p + 1]).
    std::vector<size_t> page_begin_;
    // Where placement stands while building.
    int page_ = 0;
    double y_ = 0;
    double space_after_ = 0;
};

}  // namespace evrelle::layout
