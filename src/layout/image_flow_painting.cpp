// Painting the body text of one page from the placed lines.
#include "layout/image_flow.h"

#include "layout/cell_hyphens.h"
#include "model/mapping/list_model.h"

#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextList>
#include <algorithm>

namespace evrelle::layout {

void ImageFlow::draw_page(QPainter& painter, int page,
                          const QList<QAbstractTextDocumentLayout::Selection>& selections) const {
    // Pages are equal slices of one continuous flow, each including its top and excluding its
    // bottom. With a height of 700, page 2 covers 1400 up to 2100, and the translation below
    // brings 1400 to the painter's origin.
    const double low = page * height_;
    const double high = (page + 1) * height_;
    painter.save();
    painter.translate(0, -low);

    for (const Frame& frame : frames_) {
        for (const Band& band : frame.bands) {
            // The page's limits are brought into native coordinates by subtracting the delta, then
            // cut to the band. With pages of 700, a band from 600 to 900 with delta 100 is skipped
            // on page 0, where the limit becomes 600, and shown on page 1 at 700 to 1000.
            const double top = std::max(band.top, low - band.delta);
            const double bottom = std::min(band.bottom, high - band.delta);
            if (bottom <= top) continue;
            painter.save();
            painter.translate(0, band.delta);
            const QRectF clip(0, top, width_, bottom - top);
            // The native layout is asked to draw the whole document, so this clip is what keeps
            // everything but the band off the page. Intersecting preserves any clip the caller has
            // set.
            painter.setClipRect(clip, Qt::IntersectClip);
            QAbstractTextDocumentLayout::PaintContext context;
            context.palette.setColor(QPalette::Text, painter.pen().color());
            context.selections = selections;
            context.clip = clip;
            native_->draw(&painter, context);
            draw_cell_hyphens(painter, document_, clip, context.palette.color(QPalette::Text));
            painter.restore();
        }
    }

    if (lines_.empty()) {
        painter.restore();
        return;
    }
    // Blocks in document order from the one holding the last line at or above the page's top.
    const auto after = std::upper_bound(starts_.begin(), starts_.end(), low);
    // Starting from a line rather than a block matters when a paragraph continues from an earlier
    // page: its block begins above this page but still has to be painted.
    const Line& first = lines_[after == starts_.begin() ? 0 : size_t(after - starts_.begin()) - 1];
    for (QTextBlock block = document_.findBlock(first.block); block.isValid(); block = block.next()) {
        const auto found = blocks_.find(block.position());
        if (found == blocks_.end() || !found->second.layout) continue;  // tables are painted above
        const Placed& placed = found->second;
        // Stopping here relies on block tops not decreasing in document order.
        if (placed.bounds.top() >= high) break;
        // A block with bounds of zero height is not skipped, so its lines still get their own test
        // below.
        if (placed.bounds.bottom() < low && placed.bounds.height() > 0) continue;
        QTextLayout& layout = *placed.layout;
        const QPointF origin = placed.bounds.topLeft();

        QList<QTextLayout::FormatRange> ranges;
        const int start = block.position();
        const int end = start + block.length();
        for (const auto& selection : selections) {
            const int from = std::max(start, selection.cursor.selectionStart());
            // Selection limits are document positions, while format ranges count from the block's
            // start. For a block from 100 to 120, a selection from 110 to 130 becomes start 10,
            // length 10.
            const int to = std::min(end, selection.cursor.selectionEnd());
            if (to > from) ranges.append({from - start, to - from, selection.format});
        }
        if (!ranges.isEmpty()) {
            // The caller's clip keeps the lines of other pages off this one.
            layout.draw(&painter, origin, ranges);
        } else {
            for (int i = 0; i < layout.lineCount(); ++i) {
                const QTextLine line = layout.lineAt(i);
                const double top = origin.y() + line.y();
                // A line belongs to the page that holds its top, so it is painted on one page
                // only, even when it reaches past the bottom.
                if (top >= low && top < high) line.draw(&painter, origin);
            }
        }

        const QTextList* list = block.textList();
        if (!list || layout.lineCount() == 0) continue;
        const QTextLine line = layout.lineAt(0);
        const double top = origin.y() + line.y();
        // The label follows the item's first line; pages where the item merely continues show
        // none.
        if (top < low || top >= high) continue;
        const double right = origin.x() + line.x() - 5;
        painter.save();
        painter.setFont(document_.defaultFont());
        // The label's box ends 5 units before the line and is at most 45 wide. Where less room is
        // left it shrinks instead of starting left of zero: a right edge at 30 gives a box from 0
        // to 30.
        painter.drawText(QRectF(std::max(0.0, right - 45), top, std::min(45.0, right), line.height()),
                         Qt::AlignRight | Qt::AlignVCenter, model::lists::label(*list, block));
        painter.restore();
    }
    painter.restore();
}

}  // namespace evrelle::layout
