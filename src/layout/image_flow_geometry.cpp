// Answers about the placed lines: rectangles, hit tests and the caret's line movements. What the
// flow does not know is answered by the document's own layout.
#include "layout/image_flow.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace evrelle::layout {

// Null for a position that starts no recorded block, and also for a recorded block without a
// layout of its own. The pointer refers into blocks_, so it lasts no longer than that entry.
const std::vector<ImageFlow::Metric>* ImageFlow::metrics(int block_position) const {
    const auto found = blocks_.find(block_position);
    if (found == blocks_.end() || !found->second.layout) return nullptr;
    return &found->second.metrics;
}

// Prefers the flow's own layout and falls back to the block's. The two can hold different line
// counts, which is why callers compare a stored line index with lineCount() before using it.
QTextLayout* ImageFlow::text_layout(const QTextBlock& block) const {
    const auto found = blocks_.find(block.position());
    if (found != blocks_.end() && found->second.layout) return found->second.layout.get();
    return block.layout();
}

// Recorded bounds win even when the entry has no layout, unlike in text_layout. Only blocks absent
// from blocks_ get the native rectangle.
QRectF ImageFlow::blockBoundingRect(const QTextBlock& block) const {
    const auto found = blocks_.find(block.position());
    if (found != blocks_.end()) return found->second.bounds;
    return native_->blockBoundingRect(block);
}

// Needs frames_ sorted by first position and free of overlaps, so that the frame just before the
// upper bound is the only candidate. The last position is inclusive. With frames 10 to 20 and 40
// to 50, position 25 lands on the first frame, fails the check against 20 and gives null.
const ImageFlow::Frame* ImageFlow::frame_holding(int position) const {
    const auto after = std::upper_bound(frames_.begin(), frames_.end(), position,
                                        [](int p, const Frame& frame) { return p < frame.first; });
    if (after == frames_.begin()) return nullptr;
    const Frame& frame = *(after - 1);
    return position <= frame.last ? &frame : nullptr;
}

// Picks the last band whose top is at or above native_y, which relies on bands ordered by top. A y
// above them all gets the first band, so null comes back only for a frame without bands.
const ImageFlow::Band* ImageFlow::band_at(const Frame& frame, double native_y) const {
    const Band* found = nullptr;
    for (const Band& band : frame.bands) {
        if (band.top > native_y) break;
        found = &band;
    }
    return found ? found : (frame.bands.empty() ? nullptr : &frame.bands.front());
}

QRectF ImageFlow::frameBoundingRect(QTextFrame* frame) const {
    QRectF rect = native_->frameBoundingRect(frame);
    // A null frame, or one that starts outside the recorded frames, keeps its native rectangle. A
    // frame nested inside a recorded table is moved by the table's delta as a whole.
    if (!frame) return rect;
    const Frame* table = frame_holding(frame->firstPosition());
    if (!table) return rect;
    if (table->frame == frame) {
        // The whole table: from its first band's top to its last band's bottom.
        const double top = rect.top() + table->delta;
        // Later bands may be moved further than the first, so the height has to grow with them. A
        // native table from 100 to 300 with delta 20 and a last band delta of 70 runs from 120 to
        // 370, a height of 250. This needs at least one band.
        return QRectF(rect.left(), top, rect.width(), rect.bottom() + table->bands.back().delta - top);
    }
    return rect.translated(0, table->delta);
}

int ImageFlow::line_entry(double top, int block, int index) const {
    // starts_ runs parallel to lines_, so an index found in one is used in the other. The slack of
    // 0.001 absorbs rounding, because callers recompute the top as block top plus line y.
    auto it = std::lower_bound(starts_.begin(), starts_.end(), top - 0.001);
    for (size_t i = size_t(it - starts_.begin()); i < lines_.size() && lines_[i].top <= top + 0.001; ++i)
        if (lines_[i].block == block && lines_[i].index == index) return int(i);
    // Equal tops beyond the tolerance cannot hold it; a slower look settles odd cases.
    for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].block == block && lines_[i].index == index) return int(i);
    return -1;
}

QRectF ImageFlow::line_rect(const Line& entry) const {
    const QTextBlock block = document_.findBlock(entry.block);
    const QTextLayout* layout = text_layout(block);
    // An entry whose line no longer exists in the layout gives an empty rectangle, which contains
    // no point, so an exact hit test on it fails.
    if (!layout || entry.index >= layout->lineCount()) return {};
    const QTextLine line = layout->lineAt(entry.index);
    return {blockBoundingRect(block).left() + line.x(), entry.top, line.width(), line.height()};
}

int ImageFlow::hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const {
    for (const Frame& frame : frames_) {
        for (const Band& band : frame.bands) {
            // Bands are stored in native coordinates and shown moved by their delta. A band from
            // 100 to 200 with delta 30 is hit between 130 and 230, and a point at y 150 is passed
            // to the native layout as 120.
            const QRectF moved(frame.rect.left(), band.top + band.delta, frame.rect.width(), band.bottom - band.top);
            if (moved.contains(point)) return native_->hitTest(point - QPointF(0, band.delta), accuracy);
        }
    }
    if (lines_.empty()) return 0;
    auto after = std::upper_bound(starts_.begin(), starts_.end(), point.y());
    const size_t index = after == starts_.begin() ? 0 : size_t(after - starts_.begin()) - 1;
    const Line& entry = lines_[index];
    if (accuracy == Qt::ExactHit && !line_rect(entry).contains(point)) return -1;
    const QTextBlock block = document_.findBlock(entry.block);
    const QTextLayout* layout = text_layout(block);
    if (!layout || entry.index >= layout->lineCount()) return block.position();
    const QTextLine line = layout->lineAt(entry.index);
    // The line counts x from its block's left edge, hence the subtraction.
    return block.position() + line.xToCursor(point.x() - blockBoundingRect(block).left(), QTextLine::CursorBetweenCharacters);
}

// True means the movement was handled here, even if the caret could go no further. Each false
// return comes before the cursor is changed, so the caller can still apply another movement to it.
bool ImageFlow::move_cursor(QTextCursor& cursor, QTextCursor::MoveOperation operation, QTextCursor::MoveMode mode,
                            int count) const {
    if (operation != QTextCursor::Up && operation != QTextCursor::Down && operation != QTextCursor::StartOfLine &&
        operation != QTextCursor::EndOfLine)
        return false;
    if (cursor.currentTable()) {
        // Tables keep the toolkit's own movement between their cells.
        cursor.movePosition(operation, mode, count);
        return true;
    }
    const QTextBlock block = cursor.block();
    const QTextLayout* layout = text_layout(block);
    if (!layout) return false;
    const int offset = cursor.position() - block.position();
    const QTextLine line = layout->lineForTextPosition(offset);
    if (!line.isValid()) return false;

    if (operation == QTextCursor::StartOfLine) {
        cursor.setPosition(block.position() + line.textStart(), mode);
        return true;
    }
    if (operation == QTextCursor::EndOfLine) {
        // A block's length counts its closing separator, so length minus one is the last caret
        // offset within it.
        int end = std::min(block.length() - 1, line.textStart() + line.textLength());
        // On a wrapped line the caret stops before the space or break that ends it.
        if (line.lineNumber() + 1 < layout->lineCount()) end = std::max(line.textStart(), end - 1);
        cursor.setPosition(block.position() + end, mode);
        return true;
    }

    const QRectF rect = blockBoundingRect(block);
    const int entry = line_entry(rect.top() + line.y(), block.position(), line.lineNumber());
    if (entry < 0) return false;
    const int step = operation == QTextCursor::Up ? -count : count;
    // Movement past either end stops at the first or last line: from entry 3, Up with a count of 5
    // gives -2 and then 0. A found entry guarantees that lines_ is not empty, so the range is
    // valid.
    const int target_index = std::clamp(entry + step, 0, int(lines_.size()) - 1);
    // The remembered x keeps the column while the caret passes through shorter lines. A negative
    // value means none is stored, and then the caret's present x is taken, block left included, so
    // that blocks with different left edges line up.
    double x = cursor.verticalMovementX();
    if (x < 0) x = line.cursorToX(offset) + rect.left();

    const Line& target = lines_[size_t(target_index)];
    const QTextBlock target_block = document_.findBlock(target.block);
    const QTextLayout* target_layout = text_layout(target_block);
    if (!target_layout || target.index >= target_layout->lineCount()) return false;
    const QTextLine target_line = target_layout->lineAt(target.index);
    const int position = target_block.position() +
                         target_line.xToCursor(x - blockBoundingRect(target_block).left(), QTextLine::CursorBetweenCharacters);
    cursor.setPosition(position, mode);
    // This must follow setPosition, which replaces the remembered x with its own.
    cursor.setVerticalMovementX(int(std::nearbyint(x)));
    return true;
}

}  // namespace evrelle::layout
