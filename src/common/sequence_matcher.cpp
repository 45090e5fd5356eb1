/*
 * Finds the blocks two code sequences share and derives edit operations and a similarity ratio
 * from them. match_codes runs a short-lived Matcher, which indexes the second sequence by code,
 * takes the longest match of a range and then works on what remains to its left and right. The
 * sorted blocks end with an empty one at both ends, and SequenceMatch::operations relies on it to
 * emit a trailing difference.
 */
#include "common/sequence_matcher.h"

#include <algorithm>

namespace evrelle {

std::string_view tag_name(EditTag tag) {
    switch (tag) {
    case EditTag::Equal: return "equal";
    case EditTag::Replace: return "replace";
    case EditTag::Delete: return "delete";
    case EditTag::Insert: return "insert";
    }
    return "equal";
}

namespace {

// Holds references to both sequences, so they must outlive it. Codes index a table directly: they
// must not be negative, and memory grows with the largest one.
class Matcher {
public:
    Matcher(const std::vector<int>& a, const std::vector<int>& b, MatcherOptions options) : a_(a), b_(b) {
        // Starting at -1 gives an empty table when both sequences are empty.
        int largest = -1;
        for (int code : a) largest = std::max(largest, code);
        for (int code : b) largest = std::max(largest, code);
        positions_.resize(size_t(largest + 1));
        // Filled in rising j, which the early break in longest() depends on.
        for (size_t j = 0; j < b.size(); ++j) positions_[size_t(b[j])].push_back(j);
        popular_.assign(positions_.size(), false);
        if (options.popular_heuristic && b.size() >= 200) {
            // For 250 items the limit is 3, so a code found 4 times is popular. Its positions are
            // dropped, and the main loop of longest() then passes over it.
            const size_t limit = b.size() / 100 + 1;
            for (size_t code = 0; code < positions_.size(); ++code)
                if (positions_[code].size() > limit) {
                    popular_[code] = true;
                    positions_[code].clear();
                }
        }
        // One slot more than b, so that index 0 stays zero and a match at b[0] starts with length
        // 1.
        length_.assign(b.size() + 1, 0);
        next_length_.assign(b.size() + 1, 0);
    }

    // The longest block of equal items within a[alo, ahi) and b[blo, bhi), earliest in a, then
    // in b. Only items that are not popular start it; it then grows over equal neighbours.
    MatchingBlock longest(size_t alo, size_t ahi, size_t blo, size_t bhi) {
        size_t best_i = alo, best_j = blo, best = 0;
        // length_[j + 1]: the length of the match ending at a[i - 1] and b[j]. Only the entries
        // set for the previous item are reset, so the work follows the matches, not |b|.
        std::vector<size_t> touched, next_touched;
        for (size_t i = alo; i < ahi; ++i) {
            next_touched.clear();
            const int code = a_[i];
            for (size_t j : positions_[size_t(code)]) {
                if (j < blo) continue;
                if (j >= bhi) break;
                const size_t k = length_[j] + 1;
                next_length_[j + 1] = k;
                next_touched.push_back(j + 1);
                // Strictly greater, so the first of equally long matches stays. A match of 3
                // ending at i = 7, j = 4 starts at 5 and 2.
                if (k > best) {
                    best_i = i + 1 - k;
                    best_j = j + 1 - k;
                    best = k;
                }
            }
            // Zeroes the old row before the swap, since it becomes the next row to be written.
            for (size_t index : touched) length_[index] = 0;
            std::swap(length_, next_length_);
            std::swap(touched, next_touched);
        }
        // Leaves both rows all zero for the next call, which reuses them.
        for (size_t index : touched) length_[index] = 0;
        // Compares the items themselves, so the block can also take in popular ones, which have no
        // positions left.
        while (best_i > alo && best_j > blo && a_[best_i - 1] == b_[best_j - 1]) {
            --best_i;
            --best_j;
            ++best;
        }
        while (best_i + best < ahi && best_j + best < bhi && a_[best_i + best] == b_[best_j + best]) ++best;
        return {best_i, best_j, best};
    }

    std::vector<MatchingBlock> blocks() {
        std::vector<MatchingBlock> found;
        struct Range {
            size_t alo, ahi, blo, bhi;
        };
        // An explicit stack instead of recursion, so that long inputs cannot exhaust the call
        // stack.
        std::vector<Range> pending{{0, a_.size(), 0, b_.size()}};
        while (!pending.empty()) {
            const Range range = pending.back();
            pending.pop_back();
            const MatchingBlock block = longest(range.alo, range.ahi, range.blo, range.bhi);
            if (block.size == 0) continue;
            found.push_back(block);
            // A range with an empty side can match nothing and is not queued.
            if (range.alo < block.a && range.blo < block.b) pending.push_back({range.alo, block.a, range.blo, block.b});
            if (block.a + block.size < range.ahi && block.b + block.size < range.bhi)
                pending.push_back({block.a + block.size, range.ahi, block.b + block.size, range.bhi});
        }
        // The stack yields blocks out of order, while joining and operations() need them
        // ascending.
        std::sort(found.begin(), found.end(), [](const MatchingBlock& x, const MatchingBlock& y) {
            return x.a != y.a ? x.a < y.a : x.b < y.b;
        });
        std::vector<MatchingBlock> joined;
        // Blocks (0, 0, 2) and (2, 2, 3) become (0, 0, 5).
        for (const MatchingBlock& block : found) {
            if (!joined.empty() && joined.back().a + joined.back().size == block.a &&
                joined.back().b + joined.back().size == block.b)
                joined.back().size += block.size;
            else
                joined.push_back(block);
        }
        joined.push_back({a_.size(), b_.size(), 0});
        return joined;
    }

private:
    const std::vector<int>& a_;
    const std::vector<int>& b_;
    std::vector<std::vector<size_t>> positions_;  // per code, where it occurs in b, ascending
    std::vector<bool> popular_;
    std::vector<size_t> length_, next_length_;
};

}  // namespace

SequenceMatch match_codes(const std::vector<int>& a, const std::vector<int>& b, MatcherOptions options) {
    SequenceMatch match;
    match.size_a = a.size();
    match.size_b = b.size();
    match.blocks = Matcher(a, b, options).blocks();
    return match;
}

// Walks the gaps before each block. For 1 2 3 against 1 4 3 it gives equal, replace [1, 2) by [1,
// 2), equal.
std::vector<EditOperation> SequenceMatch::operations() const {
    std::vector<EditOperation> result;
    size_t i = 0, j = 0;
    for (const MatchingBlock& block : blocks) {
        if (i < block.a && j < block.b) result.push_back({EditTag::Replace, i, block.a, j, block.b});
        else if (i < block.a) result.push_back({EditTag::Delete, i, block.a, j, block.b});
        else if (j < block.b) result.push_back({EditTag::Insert, i, block.a, j, block.b});
        i = block.a + block.size;
        j = block.b + block.size;
        // The closing empty block only flushes the last gap and adds no equal operation.
        if (block.size > 0) result.push_back({EditTag::Equal, block.a, i, block.b, j});
    }
    return result;
}

double SequenceMatch::ratio() const {
    const size_t total = size_a + size_b;
    if (total == 0) return 1.0;
    size_t matched = 0;
    for (const MatchingBlock& block : blocks) matched += block.size;
    // For 1 2 3 against 1 4 3, two items match: 2 · 2 / 6, about 0.67.
    return 2.0 * double(matched) / double(total);
}

}  // namespace evrelle
