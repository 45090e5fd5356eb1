#pragma once

#include "layout/page_map.h"

#include <QPointF>
#include <algorithm>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace evrelle::layout {

// Pieces of the document's own, unpaginated layout (lines, or whole table rows) placed on pages,
// and the mapping between body coordinates and pages that follows from them. The widow and orphan
// map and the plain split differ only in where they put each piece.
class PlacedPages {
public:
    virtual ~PlacedPages() = default;
    const std::vector<PlacedLine>& lines() const { return lines_; }
    // Always at least 1; the pages that received no line but precede one that did count too.
    int pages() const { return int(page_begin_.size()) - 1; }
    // The pieces of one page in order; empty beyond the last page.
    std::span<const PlacedLine> by_page(int page) const;

    // (page, page-body point) of a body point.
    virtual std::pair<int, QPointF> to_page(const QPointF& point) const;
    // The body point of a point on a page's body; pages beyond the last count as the last.
    QPointF to_source(int page, const QPointF& point) const;
    // (low, high) source range of the lines of the listed pages; (0, 0) when there are none.
    std::pair<double, double> bounds(const std::vector<int>& pages) const;
    // Bands of the document's own layout that paint the page, joined where their shifts agree.
    std::vector<Region> regions(int page) const;
    // The first page this map placed itself; the pages before it hold the lines of the map it was
    // built from, as they stood there.
    int first_placed_page() const { return first_placed_page_; }
    // The last page this map placed itself: the pages after it hold the lines of that map where
    // they stood there. Beyond every page when it placed the book to its end.
    int last_placed_page() const { return last_placed_page_; }
    // False when the map was asked to stop after some pages: it then holds the book only up to the
    // item (paragraph or table) at `placed_until()`, and the pages before `settled_pages()` (where
    // that item would start at the earliest) are final.
    bool whole() const { return !placed_until_; }
    int placed_until() const { return placed_until_.value_or(std::numeric_limits<int>::max()); }
    int settled_pages() const { return placed_until_ ? std::min(settled_pages_, pages()) : pages(); }

protected:
    PlacedPages() = default;
    // Builds the page index once `lines_` is complete.
    void index_pages();
    // Once `lines_` is complete after taking over the first `from` lines of `previous`: moves the
    // first placed page past the pages whose lines all stand as they stood in `previous`.
    void skip_unchanged_pages(const PlacedPages& previous, size_t from);

    std::vector<PlacedLine> lines_;
    int first_placed_page_ = 0;
    int last_placed_page_ = std::numeric_limits<int>::max();
    std::optional<int> placed_until_;  // the first item left out, when the map stopped early
    int settled_pages_ = 0;            // the page that item would start on at the earliest

private:
    // Page p holds lines_[page_begin_[p], page_begin_[p + 1]).
    std::vector<size_t> page_begin_{0, 0};
};

}  // namespace evrelle::layout
