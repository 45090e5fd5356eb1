// Where a line may stand beside the wrapping objects of its page, and where a kept block of the
// previous flow stood before the edits.
#include "layout/image_flow.h"

#include <QLatin1String>
#include <algorithm>
#include <cmath>
#include <optional>

namespace evrelle::layout {

// The last member of the result tells whether the line may stand at y between the returned edges.
// When it is false, the third member is the y to try next, and the edges are simply those passed
// in.
Space ImageFlow::space(double y, double line_height, double left, double right, bool whole) const {
    const double H = height_;
    const int page = std::max(0, int(std::floor(y / H)));
    const double local = y - page * H;
    // A line at a page's top stays there even when it is taller than the body.
    if (local + line_height > H + TOLERANCE && local > TOLERANCE) return {left, right, (page + 1) * H, false};

    struct Interval {
        double lo, hi;
    };
    std::vector<Interval> free{{left, right}};
    std::optional<double> lowest_bottom;
    const double body_left = lefts_[size_t(page % 2)];
    for (const Exclusion& object : objects_) {
        if (object.page != page) continue;
        // Object positions include the margins, while line positions start at the body. The left
        // margin depends on whether the page index is even or odd.
        const double ox = object.x - body_left;
        const double otop = object.y - top_margin_;
        const double obottom = otop + object.height + GAP;
        if (local + line_height <= otop - GAP || local >= obottom) continue;
        if (ox + object.width + GAP <= left || ox - GAP >= right) continue;
        const double bottom = std::min((page + 1) * H, page * H + obottom);
        // The nearest bottom is kept, not the furthest, because room may already open up where the
        // first of several objects ends.
        lowest_bottom = lowest_bottom ? std::min(*lowest_bottom, bottom) : bottom;
        if (object.mode == QLatin1String("topbottom")) {
            free.clear();
            break;
        }
        std::vector<Interval> cut;
        for (const Interval& interval : free) {
            // Each object cuts the strips left by those before it. An object from 100 to 200 in a
            // free strip from 0 to 400 leaves 0 to 100 - GAP and 200 + GAP to 400; empty
            // remainders are dropped.
            const Interval before{interval.lo, std::min(interval.hi, ox - GAP)};
            const Interval after{std::max(interval.lo, ox + object.width + GAP), interval.hi};
            if (before.hi > before.lo) cut.push_back(before);
            if (after.hi > after.lo) cut.push_back(after);
        }
        free = std::move(cut);
    }

    const double minimum = std::min(180.0, 0.3 * (right - left));
    if (!free.empty()) {
        // The widest side wins; on a tie the first, which is the leftmost.
        const Interval* best = &free.front();
        for (const Interval& interval : free)
            if (interval.hi - interval.lo > best->hi - best->lo) best = &interval;
        const bool full = best->lo <= left && best->hi >= right;
        if (best->hi - best->lo >= minimum && (!whole || full)) return {best->lo, best->hi, y, true};
    }
    if (!lowest_bottom) return {left, right, y, true};
    // The step of at least TOLERANCE makes every retry move down, so a caller that repeats with
    // the returned y cannot stay in place.
    return {left, right, std::max(y + TOLERANCE, *lowest_bottom), false};
}

int old_position(int start, int length, const std::vector<DocumentChange>& changes) {
    int end = start + length;
    // Walks from the newest change to the oldest, since each change's position is valid only in
    // the text as it stood right after that change. A result of -1 means the block cannot be
    // traced back untouched.
    for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
        const DocumentChange& change = *it;
        if (change.removed == 0 && change.added == 0) return -1;
        if (end <= change.position) continue;
        // With 2 characters replaced by 5 at position 10, a block starting at 20 goes back to 17.
        // One starting at 15 touches the end of the insertion and gives -1, because the comparison
        // is strict.
        if (start > change.position + change.added) {
            start += change.removed - change.added;
            end += change.removed - change.added;
            continue;
        }
        return -1;
    }
    return start;
}

}  // namespace evrelle::layout
