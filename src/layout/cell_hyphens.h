#pragma once
// The hyphen a table cell shows where a word too wide for it is broken, drawn over the toolkit's
// own drawing of the cells: by the pages of the plain layout and by those laid out around
// floating objects alike.

class QColor;
class QPainter;
class QRectF;
class QTextDocument;

namespace evrelle::layout {

// Draws the hyphen at the end of each line of a table cell that breaks inside a word, for the
// cells the document's own layout places within `clip` (in its coordinates; the painter stands
// where that layout draws). A break at an optional hyphen shows its own and is left alone.
void draw_cell_hyphens(QPainter& painter, const QTextDocument& document, const QRectF& clip, const QColor& color);

}  // namespace evrelle::layout
