#pragma once
// Screen-only highlights painted straight over the laid-out lines: a background over a range of
// document positions, and the text within it drawn again in a readable colour. The toolkit's own
// selections join the areas of every selection of a paragraph into one path before drawing it,
// which costs more with each selection; a page full of writing-aid highlights then takes most of
// a keystroke's paint. These cost one fill per piece of a line and one redraw of the line per
// colour.

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <span>
#include <vector>

class QPainter;
class QTextBlock;
class QTextDocument;
class QTextLine;

namespace evrelle::layout {

struct Highlight {
    int from = 0;  // document positions, `from` < `to`
    int to = 0;
    QColor background;
    QColor foreground;

    bool operator==(const Highlight&) const = default;
};

// Disjoint, in document order.
using Highlights = std::vector<Highlight>;

// What highlights given in paint order (a later one over an earlier one where they overlap) show:
// disjoint ranges in document order, each with the colours of the last highlight covering it;
// neighbours of the same colours are joined. Empty ranges show nothing.
Highlights flatten(std::span<const Highlight> in_paint_order);

// Paints `highlights` over the lines of `document` that lie in `clip` (in the document layout's
// own coordinates, as the layout has drawn them), after the text has been drawn.
void paint_highlights(QPainter& painter, const QTextDocument& document, const Highlights& highlights,
                      const QRectF& clip);

// The highlights of a sorted, disjoint list that touch `block`: a slice of it.
std::span<const Highlight> touching(const Highlights& highlights, const QTextBlock& block);

// Draws `line` (of the block at `block_position`, its layout's origin at `origin`) with the highlights
// among `touching` that reach it: their backgrounds first, then each glyph once, in its highlight's
// text colour or the painter's pen. Drawing a highlighted line a second time over itself would
// double the text paint of a page full of writing-aid highlights.
void draw_line(QPainter& painter, const QTextLine& line, int block_position, const QPointF& origin,
               std::span<const Highlight> touching);

}  // namespace evrelle::layout
