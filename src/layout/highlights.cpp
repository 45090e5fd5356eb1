/*
 * Turns overlapping highlights into disjoint ranges and paints them on laid-out lines of text. The
 * sorted, disjoint list that flatten returns is what touching and paint_highlights need, since
 * both find their place in it by binary search on the range ends. The slice for one block then
 * becomes pixel rectangles on one line, which are filled before the text is drawn in its highlight
 * colours. paint_highlights goes over text that is already there, while draw_line draws the whole
 * line itself. No state is kept between calls.
 */
#include "layout/highlights.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QRegion>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <queue>

namespace evrelle::layout {

namespace {

struct Piece {
    QRect rect;
    QColor background;
    QColor foreground;
};

// The pieces of `line` (of the block at `block_position`, its layout's origin at `origin`) that the
// highlights among `touching` cover, in their order.
std::vector<Piece> pieces_of(const QTextLine& line, int block_position, const QPointF& origin,
                             std::span<const Highlight> touching) {
    std::vector<Piece> pieces;
    const int start = block_position + line.textStart();
    const int end = start + line.textLength();
    if (end <= start) return pieces;
    QRectF natural;
    for (const Highlight& highlight : touching) {
        if (highlight.to <= start || highlight.from >= end) continue;
        // The natural rectangle is measured once, at the first highlight that reaches the line; it
        // gives the edge wherever a highlight runs on past the line's start or end.
        if (pieces.empty()) natural = line.naturalTextRect();
        const qreal left = highlight.from <= start ? natural.left() : line.cursorToX(highlight.from - block_position);
        const qreal right = highlight.to >= end ? natural.right() : line.cursorToX(highlight.to - block_position);
        // In right-to-left text the end can lie left of the start, hence the minimum and the
        // absolute width. Rounding goes outwards to whole pixels: 10.4 to 20.2 becomes 10 to 21.
        const QRect rect = QRectF(origin.x() + std::min(left, right), origin.y() + line.y(), std::abs(right - left),
                                  line.height())
                               .toAlignedRect();
        if (!rect.isEmpty()) pieces.push_back({rect, highlight.background, highlight.foreground});
    }
    return pieces;
}

// Draws `line` once per text colour of `pieces`, each time clipped to the pieces of that colour.
void draw_in_colours(QPainter& painter, const QTextLine& line, const QPointF& origin, std::vector<Piece> pieces) {
    // Each round removes at least the front piece, whose colour is the one being matched, so the
    // loop ends.
    while (!pieces.empty()) {
        const QColor colour = pieces.front().foreground;
        QRegion region;
        std::erase_if(pieces, [&](const Piece& piece) {
            if (piece.foreground != colour) return false;
            region += piece.rect;
            return true;
        });
        painter.save();
        // Intersecting keeps the clip the caller has set; replacing it would let text out of that
        // area.
        painter.setClipRegion(region, Qt::IntersectClip);
        // Text without a colour of its own takes the painter's pen.
        painter.setPen(colour);
        line.draw(&painter, origin);
        painter.restore();
    }
}

// Paints the highlights among `touching` that reach `line`, drawn already: every background over
// the text, then the line again in each text colour.
void paint_line(QPainter& painter, const QTextLine& line, int block_position, const QPointF& origin,
                std::span<const Highlight> touching) {
    std::vector<Piece> pieces = pieces_of(line, block_position, origin, touching);
    // All backgrounds come before any text, since a later fill could cover glyphs already redrawn
    // in a neighbouring piece.
    for (const Piece& piece : pieces) painter.fillRect(piece.rect, piece.background);
    draw_in_colours(painter, line, origin, std::move(pieces));
}

}  // namespace

std::span<const Highlight> touching(const Highlights& highlights, const QTextBlock& block) {
    const int start = block.position();
    const int end = start + block.length();
    // Disjoint ranges in order have ascending ends too, so the ends can be searched. For a block
    // covering 10 to 20, a highlight 2 to 10 is passed over, 12 to 15 is taken and 20 to 25 stops
    // the scan.
    const auto first = std::upper_bound(highlights.begin(), highlights.end(), start,
                                        [](int position, const Highlight& highlight) { return position < highlight.to; });
    auto last = first;
    while (last != highlights.end() && last->from < end) ++last;
    // The span points into the caller's list and holds only while that list is unchanged.
    return {first, last};
}

// Sweeps over the sorted range ends and emits one range between neighbouring positions. With A
// over 0 to 10 and a later B over 4 to 6, the result is A 0 to 4, B 4 to 6, A 6 to 10.
Highlights flatten(std::span<const Highlight> in_paint_order) {
    struct Edge {
        int at;
        int index;
        bool opens;
    };
    std::vector<Edge> edges;
    edges.reserve(in_paint_order.size() * 2);
    for (std::size_t i = 0; i < in_paint_order.size(); ++i) {
        const Highlight& highlight = in_paint_order[i];
        if (highlight.from >= highlight.to) continue;
        edges.push_back({highlight.from, int(i), true});
        edges.push_back({highlight.to, int(i), false});
    }
    // The order among equal positions does not matter, because the sweep takes in all edges at a
    // position before it picks the top highlight.
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.at < b.at; });

    // The highlight on top is the latest in paint order among those open.
    std::priority_queue<int> open;
    // The queue can remove only its top, so a closed highlight is marked here and dropped once it
    // surfaces.
    std::vector<char> closed(in_paint_order.size(), 0);
    Highlights shown;
    for (std::size_t e = 0; e < edges.size();) {
        const int at = edges[e].at;
        for (; e < edges.size() && edges[e].at == at; ++e) {
            if (edges[e].opens) open.push(edges[e].index);
            else closed[std::size_t(edges[e].index)] = 1;
        }
        while (!open.empty() && closed[std::size_t(open.top())]) open.pop();
        // With nothing open there is a gap, which yields no range; the second test keeps the read
        // of the next edge within the list.
        if (open.empty() || e == edges.size()) continue;
        const Highlight& top = in_paint_order[std::size_t(open.top())];
        const int next = edges[e].at;
        if (!shown.empty() && shown.back().to == at && shown.back().background == top.background &&
            shown.back().foreground == top.foreground)
            shown.back().to = next;
        else
            shown.push_back({at, next, top.background, top.foreground});
    }
    return shown;
}

void paint_highlights(QPainter& painter, const QTextDocument& document, const Highlights& highlights, const QRectF& clip) {
    if (highlights.empty()) return;
    QAbstractTextDocumentLayout* native = document.documentLayout();
    for (QTextBlock block = document.findBlock(highlights.front().from); block.isValid();) {
        const std::span<const Highlight> over = touching(highlights, block);
        if (!over.empty()) {
            // The block's lines are drawn from the corner of its layout, where its bounding box starts.
            const QRectF box = native->blockBoundingRect(block);
            if (box.top() > clip.bottom()) break;
            if (box.bottom() >= clip.top()) {
                const QTextLayout* layout = block.layout();
                for (int i = 0; layout && i < layout->lineCount(); ++i) {
                    const QTextLine line = layout->lineAt(i);
                    const double top = box.top() + line.y();
                    if (top > clip.bottom() || top + line.height() < clip.top()) continue;
                    paint_line(painter, line, block.position(), box.topLeft(), over);
                }
            }
        }
        // On to the block of the next highlight that reaches past this one.
        const int end = block.position() + block.length();
        // Searching from the block's last position also finds a highlight that ends exactly at the
        // block's end. For a block 10 to 20 and a highlight 12 to 20, the walk goes to the
        // following block, where the slice may be empty and nothing is painted.
        const auto next = std::upper_bound(highlights.begin(), highlights.end(), end - 1,
                                           [](int position, const Highlight& highlight) { return position < highlight.to; });
        if (next == highlights.end()) break;
        block = next->from < end ? block.next() : document.findBlock(next->from);
    }
}

void draw_line(QPainter& painter, const QTextLine& line, int block_position, const QPointF& origin,
               std::span<const Highlight> touching) {
    std::vector<Piece> pieces = pieces_of(line, block_position, origin, touching);
    if (pieces.empty()) {
        line.draw(&painter, origin);
        return;
    }
    QRegion covered;
    for (const Piece& piece : pieces) {
        painter.fillRect(piece.rect, piece.background);
        covered += piece.rect;
    }
    // The rest of the line in the pen, the ink its glyphs reach past the line's box included.
    const int reach = int(std::ceil(line.height())) * 2;
    const QRect around = QRectF(origin.x() + line.x(), origin.y() + line.y(), line.width(), line.height())
                             .toAlignedRect()
                             .adjusted(-reach, -reach, reach, reach);
    painter.save();
    // The pieces are cut out so that their glyphs are not drawn in the pen as well as in their
    // highlight's colour.
    painter.setClipRegion(QRegion(around) - covered, Qt::IntersectClip);
    line.draw(&painter, origin);
    painter.restore();
    draw_in_colours(painter, line, origin, std::move(pieces));
}

}  // namespace evrelle::layout
