#include "layout/protected_pages.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <optional>

namespace evrelle::layout {

namespace {

// Anything within this distance of a page's top counts as the top.
constexpr double AT_TOP = 0.01;

// Qt keeps line positions in 1/64 pixel.
double to_fixed(double pixels) { return std::nearbyint(pixels * 64) / 64; }

struct Line {
    double source, height, advance;
};

}  // namespace

ProtectedPages::ProtectedPages(const QTextDocument& document, double height, const ProtectedPages* previous,
                               int dirty, std::optional<int> until_page, std::optional<EditReach> edits)
    : height_(height) {
    if (!until_page) document.documentLayout()->documentSize();  // completes the document's own layout

    int start = document.begin().position();
    std::optional<size_t> taken_over;
    if (previous && dirty > 0 && !previous->block_states_.empty()) {
        const std::vector<BlockState>& states = previous->block_states_;
        // The block holding the dirty position, then one more back: an edit can pull a line up
        // into the block before it only through that block's last lines.
        auto after = std::upper_bound(states.begin(), states.end(), dirty,
                                      [](int position, const BlockState& state) { return position < state.position; });
        size_t index = after == states.begin() ? 0 : size_t(after - states.begin()) - 1;
        if (index > 0) --index;
        const BlockState& state = states[index];
        // Everything before the dirty position is unchanged, so this is still a block start; the
        // check only guards against a caller that passed a later position than it changed.
        if (document.findBlock(state.position).position() == state.position) {
            page_ = state.page;
            y_ = state.y;
            space_after_ = state.space_after;
            block_states_.assign(states.begin(), states.begin() + std::ptrdiff_t(index));
            lines_.assign(previous->lines_.begin(), previous->lines_.begin() + state.lines_before);
            start = state.position;
            first_placed_page_ = state.page;
            taken_over = lines_.size();
        }
    }
    // The rest is taken over only from a map of the whole book, into one that places the whole book.
    const bool rest = previous && edits && !until_page && previous->whole();
    place_from(document, start, until_page, rest ? previous : nullptr, edits);
    if (taken_over) skip_unchanged_pages(*previous, *taken_over);
    index_pages();
}

void ProtectedPages::place_from(const QTextDocument& document, int first_block_position,
                                std::optional<int> until_page, const ProtectedPages* previous,
                                std::optional<EditReach> edits) {
    QAbstractTextDocumentLayout* native = document.documentLayout();
    std::vector<Line> block_lines;
    auto next_page = [this] {
        ++page_;
        y_ = 0;
    };

    for (QTextBlock block = document.findBlock(first_block_position); block.isValid(); block = block.next()) {
        const int position = block.position();
        // Every page before this one is final once no later block can start on it.
        if (until_page && page_ >= *until_page && !lines_.empty()) {
            placed_until_ = position;
            settled_pages_ = page_;
            return;
        }
        const bool visible = block.isVisible();
        const QTextLayout* layout = visible ? block.layout() : nullptr;
        const QTextBlockFormat format = block.blockFormat();

        block_lines.clear();
        if (layout) {
            const double top = native->blockBoundingRect(block).top();
            for (int i = 0; i < layout->lineCount(); ++i) {
                const QTextLine line = layout->lineAt(i);
                const double line_height = line.height();
                block_lines.push_back(
                    {top + line.y(), line_height, to_fixed(std::max(line_height, format.lineHeight(line_height, 1.0)))});
            }
        }
        if (previous && position > edits->until && !block_lines.empty() &&
            take_rest_over(*previous, *edits, position, block_lines.front().source))
            return;

        block_states_.push_back({position, page_, y_, space_after_, int(lines_.size())});
        if (!visible) continue;

        const QTextFormat::PageBreakFlags breaks = format.pageBreakPolicy();
        if ((breaks & QTextFormat::PageBreak_AlwaysBefore) && y_ > AT_TOP) next_page();
        // Paragraph spacing collapses to the larger of the two and is dropped at the top of a page.
        if (y_ > AT_TOP) y_ += std::max(space_after_, format.topMargin());

        const size_t count = block_lines.size();
        size_t next = 0;
        while (next < count) {
            const double room = height_ - y_;
            size_t fit = 0;
            double used = 0;
            for (size_t i = next; i < count && used + block_lines[i].height <= room + AT_TOP; ++i, ++fit)
                used += block_lines[i].advance;
            const size_t remaining = count - next;
            if (y_ > AT_TOP && (fit == 0 || (fit == 1 && remaining > 1) || (fit == 2 && remaining == 3))) {
                next_page();
                continue;
            }
            if (remaining - fit == 1 && fit >= 3) --fit;  // no widow: two lines go on together
            if (fit == 0) fit = 1;                        // a line taller than the body stands alone
            for (size_t i = next; i < next + fit; ++i) {
                const Line& line = block_lines[i];
                lines_.push_back({line.source, line.height, line.advance, page_, y_, position, int(i)});
                y_ += line.advance;
            }
            next += fit;
            if (next < count) next_page();
        }

        space_after_ = format.bottomMargin();
        if (breaks & QTextFormat::PageBreak_AlwaysAfter) next_page();
    }
}

bool ProtectedPages::take_rest_over(const ProtectedPages& previous, const EditReach& edits, int position,
                                    double source) {
    const std::vector<BlockState>& states = previous.block_states_;
    const int old_position = position - edits.shift;
    while (rest_index_ < states.size() && states[rest_index_].position < old_position) ++rest_index_;
    if (rest_index_ >= states.size()) return false;
    const BlockState& state = states[rest_index_];
    // Placement goes on from a block start as it went on there before only from the same place on
    // a page, after the same spacing.
    if (state.position != old_position || state.y != y_ || state.space_after != space_after_) return false;
    const size_t first_line = size_t(state.lines_before);
    if (first_line >= previous.lines_.size()) return false;
    const PlacedLine& first = previous.lines_[first_line];
    if (first.block_position != old_position || first.line_index != 0) return false;

    // The toolkit moved every later line alike, and the pages after move alike.
    const double moved = source - first.source;
    const int pages = page_ - state.page;
    const int lines = int(lines_.size()) - state.lines_before;
    block_states_.reserve(block_states_.size() + (states.size() - rest_index_));
    for (size_t i = rest_index_; i < states.size(); ++i) {
        BlockState later = states[i];
        later.position += edits.shift;
        later.page += pages;
        later.lines_before += lines;
        block_states_.push_back(later);
    }
    lines_.reserve(lines_.size() + (previous.lines_.size() - first_line));
    for (size_t i = first_line; i < previous.lines_.size(); ++i) {
        PlacedLine later = previous.lines_[i];
        later.source += moved;
        later.page += pages;
        later.block_position += edits.shift;
        lines_.push_back(later);
    }
    return true;
}

bool covers(const QTextDocument& document, const ProtectedPages& map) {
    auto line = map.lines().begin();
    const auto end = map.lines().end();
    // Blocks follow each other without a gap: summing their lengths spares looking each up.
    int position = document.begin().position();
    for (QTextBlock block = document.begin(); block.isValid(); position += block.length(), block = block.next()) {
        if (position >= map.placed_until()) break;
        if (!block.isVisible()) continue;
        const int count = block.layout() ? block.layout()->lineCount() : 0;
        for (int index = 0; index < count; ++index, ++line)
            if (line == end || line->block_position != position || line->line_index != index) return false;
    }
    return line == end;
}

}  // namespace evrelle::layout
