#pragma once

#include <QRectF>
#include <utility>
#include <vector>

class QTextDocument;
class QTextFrame;

namespace evrelle::layout {

// A horizontal band of a top-level frame in the document's own layout: one table row, or the
// whole frame when it is no table; with the tops and bottoms of the lines it holds, so that a band
// taller than a page can be cut between lines.
struct FrameBand {
    double top = 0;
    double bottom = 0;
    int position = 0;  // the row's first cell
    std::vector<std::pair<double, double>> lines;
};

// The bands of `frame`, whose native rectangle is `rect`, top to bottom. Rows meet halfway between
// one row's content and the next one's.
std::vector<FrameBand> frame_bands(const QTextDocument& document, const QTextFrame& frame, const QRectF& rect);

}  // namespace evrelle::layout
