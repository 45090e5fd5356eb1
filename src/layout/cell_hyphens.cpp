#include "layout/cell_hyphens.h"

#include "model/mapping/document_format.h"

#include <QAbstractTextDocumentLayout>
#include <QColor>
#include <QPainter>
#include <QRectF>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>
#include <algorithm>

namespace evrelle::layout {

// Like print, a word broken where its cell ends shows a hyphen at the end of its first part.
void draw_cell_hyphens(QPainter& painter, const QTextDocument& document, const QRectF& clip, const QColor& color) {
    QAbstractTextDocumentLayout* native = document.documentLayout();
    // Only what the clip shows is asked for: a table's or a paragraph's place further on would lay
    // the book out that far.
    const int from = std::max(0, native->hitTest(clip.topLeft(), Qt::FuzzyHit));
    const int to = native->hitTest(clip.bottomRight(), Qt::FuzzyHit);
    for (QTextFrame* frame : document.rootFrame()->childFrames()) {
        auto* table = qobject_cast<QTextTable*>(frame);
        if (!table || table->lastPosition() < from) continue;
        if (to >= 0 && table->firstPosition() > to) break;
        // From the first cell of the row the clip's top stands in: its cells left of that point come earlier.
        const QTextTableCell top_cell = table->cellAt(std::max(from, table->firstPosition()));
        const int first = top_cell.isValid() ? table->cellAt(top_cell.row(), 0).firstPosition() : table->firstPosition();
        const int last = to >= 0 ? std::min(to, table->lastPosition()) : table->lastPosition();
        for (QTextBlock block = document.findBlock(first); block.isValid() && block.position() <= last; block = block.next()) {
            const QTextLayout* layout = block.layout();
            if (!layout || layout->lineCount() < 2) continue;
            const QRectF rect = native->blockBoundingRect(block);
            if (!rect.intersects(clip)) continue;
            const QString text = block.text();
            for (int i = 0; i + 1 < layout->lineCount(); ++i) {
                const QTextLine line = layout->lineAt(i);
                // A line outside the clip is another page's: a PDF would keep its hidden hyphen.
                const double top = rect.top() + line.y();
                if (top >= clip.bottom() || top + line.height() <= clip.top()) continue;
                const int end_of_line = line.textStart() + line.textLength() - 1;
                const int next = layout->lineAt(i + 1).textStart();
                if (end_of_line < 0 || next >= text.size() || end_of_line + 1 != next || !text[end_of_line].isLetterOrNumber() ||
                    !text[next].isLetterOrNumber())
                    continue;
                const QTextCharFormat format = model::char_format_at(document, block.position() + end_of_line);
                painter.save();
                painter.setFont(format.font().resolve(document.defaultFont()));
                painter.setPen(model::shows_own_colour(format) ? format.foreground().color() : color);
                painter.drawText(QPointF(rect.left() + line.x() + line.naturalTextWidth(), rect.top() + line.y() + line.ascent()),
                                 QStringLiteral("-"));
                painter.restore();
            }
        }
    }
}

}  // namespace evrelle::layout
