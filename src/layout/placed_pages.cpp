/*
 * Keeps the placed lines in one vector, ordered by page and by source, and answers page and
 * coordinate questions by slicing or searching it. A derived map fills `lines_`, calls
 * skip_unchanged_pages if it took lines over from an earlier map, and then index_pages. by_page
 * reads that index, and to_source, bounds and regions go through by_page; to_page searches the
 * whole vector by source instead.
 */
#include "layout/placed_pages.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace evrelle::layout {

namespace {
// Anything within this distance of a line's source counts as on it.
constexpr double NEAR = 0.01;
}  // namespace

void PlacedPages::index_pages() {
    const int count = lines_.empty() ? 1 : lines_.back().page + 1;
    // Lines on pages 0, 0 and 2 give 0, 2, 2, 3: page 1 is empty, and the extra last entry closes
    // the final page.
    page_begin_.assign(size_t(count) + 1, lines_.size());
    size_t i = 0;
    for (int page = 0; page < count; ++page) {
        while (i < lines_.size() && lines_[i].page < page) ++i;
        page_begin_[size_t(page)] = i;
    }
}

void PlacedPages::skip_unchanged_pages(const PlacedPages& previous, size_t from) {
    const std::vector<PlacedLine>& before = previous.lines_;
    // The last line taken over may join the band of the first placed one differently.
    size_t i = from > 0 ? from - 1 : 0;
    while (i < lines_.size() && i < before.size() && lines_[i] == before[i]) ++i;
    // The first line that differs, where it stands now and where it stood, is the first change.
    int first = lines_.empty() ? 0 : lines_.back().page;
    if (i < lines_.size() || i < before.size()) first = std::numeric_limits<int>::max();
    if (i < lines_.size()) first = lines_[i].page;
    // A line that moved from page 5 to page 6 changes page 5 too, so the earlier page counts.
    if (i < before.size()) first = std::min(first, before[i].page);
    first_placed_page_ = std::max(first_placed_page_, first);
}

std::span<const PlacedLine> PlacedPages::by_page(int page) const {
    if (page < 0 || page >= pages()) return {};
    return std::span<const PlacedLine>(lines_).subspan(page_begin_[size_t(page)],
                                                       page_begin_[size_t(page) + 1] - page_begin_[size_t(page)]);
}

std::pair<int, QPointF> PlacedPages::to_page(const QPointF& point) const {
    if (lines_.empty()) return {0, point};
    // Finds the first line that starts below the point; the one before it is wanted. A y of 99.995
    // still counts as on a line at 100.
    auto after = std::upper_bound(lines_.begin(), lines_.end(), point.y() + NEAR,
                                  [](double y, const PlacedLine& line) { return y < line.source; });
    const PlacedLine& line = after == lines_.begin() ? lines_.front() : *std::prev(after);
    return {line.page, QPointF(point.x(), line.top + point.y() - line.source)};
}

QPointF PlacedPages::to_source(int page, const QPointF& point) const {
    const std::span<const PlacedLine> lines = by_page(std::min(std::max(page, 0), pages() - 1));
    if (lines.empty()) return {point.x(), 0};
    auto after = std::upper_bound(lines.begin(), lines.end(), point.y(),
                                  [](double y, const PlacedLine& line) { return y < line.top; });
    const PlacedLine& line = after == lines.begin() ? lines.front() : *std::prev(after);
    const double dy = std::min(std::max(point.y() - line.top, 0.0), line.height - 0.01);
    return {point.x(), line.source + dy};
}

// The pages must be listed in ascending order, as the first and last non-empty ones give the two
// ends.
std::pair<double, double> PlacedPages::bounds(const std::vector<int>& pages) const {
    const PlacedLine* first = nullptr;
    const PlacedLine* last = nullptr;
    for (int page : pages) {
        const std::span<const PlacedLine> lines = by_page(page);
        if (lines.empty()) continue;
        if (!first) first = &lines.front();
        last = &lines.back();
    }
    if (!first) return {0, 0};
    return {first->source, last->source + last->height};
}

std::vector<Region> PlacedPages::regions(int page) const {
    std::vector<Region> bands;
    for (const PlacedLine& line : by_page(page)) {
        // A line taller than its advance is still painted in full.
        const double bottom = line.source + std::max(line.height, line.advance);
        const double shift = line.top - line.source;
        if (!bands.empty() && std::abs(bands.back().shift - shift) < 0.1 && line.source <= bands.back().bottom + 0.1)
            bands.back().bottom = bottom;
        else
            bands.push_back({line.source, bottom, shift});
    }
    return bands;
}

}  // namespace evrelle::layout
