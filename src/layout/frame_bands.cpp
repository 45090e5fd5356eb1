/*
 * Cuts a frame's rectangle into horizontal bands, one for each table row or a single one for any
 * other frame, and collects the line extents inside each. For a table, a first pass over the cells
 * gathers lines and the content's top and bottom by row; a second pass sets the borders between
 * rows from those, so it needs the first one finished.
 */
#include "layout/frame_bands.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace evrelle::layout {

std::vector<FrameBand> frame_bands(const QTextDocument& document, const QTextFrame& frame, const QRectF& rect) {
    QAbstractTextDocumentLayout* native = document.documentLayout();
    // The lines of the blocks reaching [from, to], and the rectangles of the first and the last of
    // those blocks. A block's rectangle inside a table is costly to find, so each is read once.
    auto lines_of = [&](int from, int to, std::vector<std::pair<double, double>>& into) {
        std::optional<QRectF> first;
        QRectF last;
        // findBlock returns the block containing `from`, so the scan may begin before that
        // position. An empty range yields two null rectangles.
        for (QTextBlock b = document.findBlock(from); b.isValid() && b.position() <= to; b = b.next()) {
            last = native->blockBoundingRect(b);
            if (!first) first = last;
            const QTextLayout* layout = b.layout();
            // A hidden block still counts for the first and last rectangles but adds no lines.
            if (!layout || !b.isVisible()) continue;
            // Line positions are relative to their block's layout, so the block's top is added to
            // bring them into document coordinates.
            const double top = last.top();
            for (int i = 0; i < layout->lineCount(); ++i)
                into.emplace_back(top + layout->lineAt(i).y(), top + layout->lineAt(i).y() + layout->lineAt(i).height());
        }
        return std::pair{first.value_or(QRectF()), last};
    };
    std::vector<FrameBand> bands;
    if (const auto* table = qobject_cast<const QTextTable*>(&frame); table && table->rows() > 0) {
        const int rows = table->rows();
        constexpr double NONE = std::numeric_limits<double>::infinity();
        // The infinities mean that no cell has supplied a top or bottom for the row, and they lose
        // every min and max against a real value.
        std::vector<double> content_top(size_t(rows), NONE), content_bottom(size_t(rows), -NONE);
        bands.resize(size_t(rows));
        for (int r = 0; r < rows; ++r) {
            bands[size_t(r)].position = -1;
            for (int c = 0; c < table->columns(); ++c) {
                const QTextTableCell cell = table->cellAt(r, c);
                // cellAt returns a merged cell for every grid place it covers. Only its top left
                // place counts, so its lines are taken once.
                if (!cell.isValid() || cell.row() != r || cell.column() != c) continue;
                if (bands[size_t(r)].position < 0) bands[size_t(r)].position = cell.firstPosition();
                const auto [first, last] = lines_of(cell.firstPosition(), cell.lastPosition(), bands[size_t(r)].lines);
                content_top[size_t(r)] = std::min(content_top[size_t(r)], first.top());
                // A spanning cell ends in its last row: one starting in row 1 with a row span of 2
                // sets the content bottom of row 2, not row 1.
                const size_t end = size_t(std::min(rows - 1, r + cell.rowSpan() - 1));
                content_bottom[end] = std::max(content_bottom[end], last.bottom());
            }
            // A row covered wholly by cells from above has no first cell of its own and takes the
            // table's first position.
            if (bands[size_t(r)].position < 0) bands[size_t(r)].position = frame.firstPosition();
        }
        bands.front().top = rect.top();
        for (int r = 1; r < rows; ++r) {
            const double above = content_bottom[size_t(r - 1)], below = content_top[size_t(r)];
            // Content ending at 100 above and starting at 110 below meets at 105. When no cell
            // ends in the row above, the lower row's content top is used alone.
            double meet = std::isfinite(above) && std::isfinite(below) ? (above + below) / 2
                          : std::isfinite(below)                        ? below
                                                                        : bands[size_t(r - 1)].top;
            // Keeps borders in order and inside `rect`, so neighbouring bands share an edge and
            // none has a negative height.
            meet = std::clamp(meet, bands[size_t(r - 1)].top, rect.bottom());
            bands[size_t(r)].top = bands[size_t(r - 1)].bottom = meet;
        }
        bands.back().bottom = rect.bottom();
    } else {
        FrameBand whole{rect.top(), rect.bottom(), frame.firstPosition(), {}};
        lines_of(frame.firstPosition(), frame.lastPosition(), whole.lines);
        bands.push_back(std::move(whole));
    }
    return bands;
}

}  // namespace evrelle::layout
