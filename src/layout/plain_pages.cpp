#include "layout/plain_pages.h"

#include "layout/frame_bands.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace evrelle::layout {

namespace {

constexpr double CLOSE = 0.01;

// The toolkit keeps layout positions in 1/64 pixel and converts reals by cutting toward zero.
double fixed(double pixels) { return std::trunc(pixels * 64) / 64; }

// Where the toolkit's pen stands for a line (the line's top plus its adjustment) and the height it
// must find room for below the pen before the line moves to the next page.
struct Pen {
    double adjustment = 0;
    double break_height = 0;
};

Pen pen_of(const QTextBlockFormat& format, const QTextLine& line) {
    const double height = line.height();
    switch (format.lineHeightType()) {
    case QTextBlockFormat::FixedHeight: {
        const double line_height = fixed(format.lineHeight(height, 1));
        // The toolkit puts a fixed line's baseline four fifths down its height, in 1/64 pixel.
        const double four_fifths = std::trunc(line_height * 64 * 4 / 5) / 64;
        return {fixed(line.ascent() + std::max(line.leading(), 0.0)) - four_fifths, line_height};
    }
    case QTextBlockFormat::MinimumHeight: {
        const double raw = std::ceil(line.ascent() + line.descent() + line.leading());
        return {fixed(height) - fixed(format.lineHeight(raw, 1)), fixed(format.lineHeight(height, 1))};
    }
    default: return {0, fixed(height)};
    }
}

}  // namespace

PlainPages::PlainPages(const QTextDocument& document, double height, const PlainPages* previous, int dirty,
                       std::optional<int> edited_until, std::optional<int> until_page)
    : height_(height), page_height_(fixed(height)), characters_(document.characterCount()) {
    if (!until_page) document.documentLayout()->documentSize();  // completes the document's own layout

    int start = document.begin().position();
    std::optional<size_t> taken_over;
    const bool comparable = previous && !previous->states_.empty() && previous->page_height_ == page_height_;
    if (!comparable) edited_until.reset();
    // A map built after an edit has about as many pieces as the one before: growing the vectors
    // piece by piece would copy the whole book's lines several times.
    if (previous) {
        lines_.reserve(previous->lines_.size() + 64);
        states_.reserve(previous->states_.size() + 16);
    }
    if (comparable && dirty > 0) {
        const std::vector<State>& states = previous->states_;
        auto after = std::upper_bound(states.begin(), states.end(), dirty,
                                      [](int position, const State& state) { return position < state.position; });
        size_t index = after == states.begin() ? 0 : size_t(after - states.begin()) - 1;
        if (index > 0) --index;  // the item before may end differently only through spacing and breaks
        const State& state = states[index];
        if (state.position < document.characterCount()) {
            at_ = state;
            states_.assign(states.begin(), states.begin() + std::ptrdiff_t(index));
            lines_.assign(previous->lines_.begin(), previous->lines_.begin() + state.lines_before);
            start = state.position;
            first_placed_page_ = state.page;
            taken_over = lines_.size();
        }
    }
    place_from(document, start, previous, edited_until, until_page);

    // A page's pieces that stand as they stood in the document's own layout join into one band,
    // spacing included, so that the page paints in as few draws as its shifts allow.
    for (size_t i = 0; i < lines_.size(); ++i) {
        PlacedLine& line = lines_[i];
        line.advance = line.height;
        if (i + 1 == lines_.size()) break;
        const PlacedLine& next = lines_[i + 1];
        if (next.page == line.page && std::abs((next.top - next.source) - (line.top - line.source)) < 0.1)
            line.advance = std::max(line.height, next.source - line.source);
    }
    if (taken_over) skip_unchanged_pages(*previous, *taken_over);
    index_pages();
}

void PlainPages::new_page() { ++at_.page; }

std::pair<int, QPointF> PlainPages::to_page(const QPointF& point) const {
    if (lines_.empty() || point.y() <= lines_.back().source + lines_.back().height) return PlacedPages::to_page(point);
    const PlacedLine& last = lines_.back();
    const double paginated = last.page * page_height_ + last.top + point.y() - last.source;
    const int page = std::max(last.page, int(std::floor(paginated / page_height_)));
    return {page, QPointF(point.x(), paginated - page * page_height_)};
}

void PlainPages::take_breaks(int count, double at) {
    for (int i = 0; i < count; ++i) {
        // Before the first line of the book a break would only make an empty first page.
        if (lines_.empty()) continue;
        const double y = at + at_.shift;
        new_page();
        at_.shift = std::max(y, at_.page * page_height_) - at;
    }
}

void PlainPages::place_piece(double top, double bottom, double pen, double break_height, int position,
                             int line_index) {
    double y = pen + at_.shift;
    // As the toolkit does: to the next page while the piece does not fit below the pen, unless it
    // would not fit on any page.
    while (y + break_height > (at_.page + 1) * page_height_ && page_height_ >= break_height) {
        new_page();
        y = std::max(y, at_.page * page_height_);
    }
    at_.shift = y - pen;
    const double height = bottom - top;
    lines_.push_back({top, height, height, at_.page, top + at_.shift - at_.page * page_height_, position, line_index});
}

bool PlainPages::take_rest(const QTextBlock& block, double source, const PlainPages& previous) {
    const int moved = characters_ - previous.characters_;
    const std::vector<State>& before = previous.states_;
    const int position = block.position() - moved;
    const auto found = std::lower_bound(before.begin(), before.end(), position,
                                        [](const State& state, int at) { return state.position < at; });
    if (found == before.end() || found->position != position) return false;
    const State& then = *found;
    const size_t first_line = size_t(then.lines_before);
    if (first_line >= previous.lines_.size()) return false;
    const PlacedLine& line = previous.lines_[first_line];
    if (line.block_position != position || line.line_index != 0) return false;
    // The document's own layout moved the rest by `lowered` as a whole; the rest is cut as before
    // when the paragraph starts on the same page at the same paginated height. (Positions are
    // whole 1/64 pixels, so the sums are exact.)
    const double lowered = source - line.source;
    if (then.page != at_.page || then.shift - lowered != at_.shift || then.previous_bottom != at_.previous_bottom ||
        then.break_owed != at_.break_owed)
        return false;

    const int added_lines = int(lines_.size()) - then.lines_before;
    const auto follow = [&](State state) {
        state.position += moved;
        state.lines_before += added_lines;
        state.shift -= lowered;
        return state;
    };
    for (auto it = found; it != before.end(); ++it) states_.push_back(follow(*it));
    for (size_t i = first_line; i < previous.lines_.size(); ++i) {
        PlacedLine taken = previous.lines_[i];
        taken.block_position += moved;
        taken.source += lowered;
        lines_.push_back(taken);
    }
    at_ = follow(previous.at_);
    if (previous.placed_until_) placed_until_ = *previous.placed_until_ + moved;
    settled_pages_ = previous.settled_pages_;
    // The rest keeps its pages and its places on them.
    last_placed_page_ = then.page;
    return true;
}

void PlainPages::place_from(const QTextDocument& document, int first_position, const PlainPages* previous,
                            std::optional<int> edited_until, std::optional<int> until_page) {
    QAbstractTextDocumentLayout* native = document.documentLayout();
    const QTextFrame* root = document.rootFrame();
    const bool frames = !root->childFrames().isEmpty();

    for (QTextBlock block = document.findBlock(first_position); block.isValid();) {
        // Every page before this one is final once no later item can start on it.
        if (until_page && at_.page >= *until_page && !lines_.empty()) {
            placed_until_ = block.position();
            settled_pages_ = at_.page;
            return;
        }
        QTextFrame* frame = frames ? document.frameAt(block.position()) : nullptr;
        // Past the edits, a paragraph that starts as it did before starts the same rest of the book.
        if (edited_until && block.position() > *edited_until && (!frame || frame == root) && block.isVisible()) {
            const QTextLayout* layout = block.layout();
            if (layout && layout->lineCount() > 0 &&
                take_rest(block, native->blockBoundingRect(block).top() + layout->lineAt(0).y(), *previous))
                return;
        }
        if (frames) {
            if (frame && frame != root) {
                while (frame->parentFrame() && frame->parentFrame() != root) frame = frame->parentFrame();
                at_.position = block.position();
                at_.lines_before = int(lines_.size());
                states_.push_back(at_);
                place_frame(document, *frame);
                const int end = frame->lastPosition();
                while (block.isValid() && block.position() <= end) block = block.next();
                continue;
            }
        }
        at_.position = block.position();
        at_.lines_before = int(lines_.size());
        states_.push_back(at_);
        if (!block.isVisible()) {
            block = block.next();
            continue;
        }

        const QTextBlockFormat format = block.blockFormat();
        const double top = native->blockBoundingRect(block).top();
        // The toolkit adds the spacing after it takes a page break before the paragraph.
        const double spacing = at_.previous_bottom < 0 ? 0 : std::max(at_.previous_bottom, format.topMargin());
        const QTextFormat::PageBreakFlags breaks = format.pageBreakPolicy();
        take_breaks(int(at_.break_owed) + int(bool(breaks & QTextFormat::PageBreak_AlwaysBefore)), top - spacing);

        if (const QTextLayout* layout = block.layout()) {
            for (int i = 0; i < layout->lineCount(); ++i) {
                const QTextLine line = layout->lineAt(i);
                const double source = top + line.y();
                const Pen pen = pen_of(format, line);
                place_piece(source, source + line.height(), source + pen.adjustment, pen.break_height,
                            block.position(), i);
            }
        }
        at_.previous_bottom = format.bottomMargin();
        at_.break_owed = bool(breaks & QTextFormat::PageBreak_AlwaysAfter);
        block = block.next();
    }
}

void PlainPages::place_frame(const QTextDocument& document, const QTextFrame& frame) {
    QAbstractTextDocumentLayout* native = document.documentLayout();
    QRectF rect = native->frameBoundingRect(const_cast<QTextFrame*>(&frame));
    // The frame's rectangle takes its margin in; the paragraph after it may stand in that margin.
    if (const QTextBlock after = document.findBlock(frame.lastPosition() + 1); after.isValid() && after.isVisible())
        rect.setBottom(std::max(rect.top(), std::min(rect.bottom(), native->blockBoundingRect(after).top())));
    const QTextFormat::PageBreakFlags breaks = frame.frameFormat().pageBreakPolicy();
    take_breaks(int(at_.break_owed) + int(bool(breaks & QTextFormat::PageBreak_AlwaysBefore)), rect.top());

    const std::vector<FrameBand> bands = frame_bands(document, frame, rect);
    for (const FrameBand& band : bands) {
        if (band.bottom - band.top <= page_height_) {
            place_piece(band.top, band.bottom, band.top, band.bottom - band.top, band.position, -1);
            continue;
        }
        // A row taller than the body stays where it starts and is cut between lines at each page's
        // foot.
        double piece = band.top;
        while (piece < band.bottom) {
            const double page_bottom = (at_.page + 1) * page_height_;
            if (band.bottom + at_.shift <= page_bottom + CLOSE) {
                lines_.push_back({piece, band.bottom - piece, band.bottom - piece, at_.page,
                                  piece + at_.shift - at_.page * page_height_, band.position, -1});
                break;
            }
            double cut = page_bottom - at_.shift;
            for (bool moved = true; moved;) {
                moved = false;
                for (const auto& [top, bottom] : band.lines)
                    if (top < cut - CLOSE && bottom > cut + CLOSE && top > piece + CLOSE) cut = top, moved = true;
            }
            if (cut > piece + CLOSE)
                lines_.push_back({piece, cut - piece, cut - piece, at_.page, piece + at_.shift - at_.page * page_height_,
                                  band.position, -1});
            new_page();
            at_.shift = at_.page * page_height_ - cut;
            piece = cut;
        }
    }
    at_.previous_bottom = -1;
    at_.break_owed = bool(breaks & QTextFormat::PageBreak_AlwaysAfter);
}

}  // namespace evrelle::layout
