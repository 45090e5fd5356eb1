// Building the flow: every paragraph laid out line by line beside the objects, tables moved whole,
// and the paragraphs that an edit left alone taken over from the previous flow.
#include "layout/image_flow.h"

#include "layout/book_layout.h"
#include "layout/frame_bands.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>
#include <algorithm>
#include <cmath>

namespace evrelle::layout {

namespace {

bool flow_at_page_top(double y, double H) { return std::fmod(y, H) <= 0.01; }

// Line advances stand on a 1/64 pixel grid, so that placing the same lines again gives the same
// positions.
double flow_line_grid(double value) { return std::nearbyint(value * 64) / 64; }

// Objects that the toolkit floats itself (a drop cap's picture) are placed only inside the
// toolkit's own layout pass; a line laid out here alone would position them against a frame
// that is not being laid out, and crash. Here they count as plain characters of no width.
QList<QTextLayout::FormatRange> toolkit_floats_as_plain(const QTextBlock& block) {
    QList<QTextLayout::FormatRange> plain;
    const QTextDocument& document = *block.document();
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const QTextCharFormat format = fragment.charFormat();
        if (!format.isImageFormat()) continue;
        const auto* frame = qobject_cast<const QTextFrame*>(document.objectForFormat(format));
        if (!frame || frame->frameFormat().position() == QTextFrameFormat::InFlow) continue;
        QTextCharFormat inert;
        inert.setObjectType(QTextFormat::NoObject);
        inert.setProperty(QTextFormat::ObjectIndex, -1);
        plain.push_back({fragment.position() - block.position(), fragment.length(), inert});
    }
    return plain;
}

}  // namespace

ImageFlow::ImageFlow(BookLayout& book, std::vector<Exclusion> objects, ImageFlow* previous,
                     const std::vector<DocumentChange>& changes, Reuse reuse)
    : book_(book),
      document_(book.document()),
      native_(document_.documentLayout()),
      width_(book.body_width()),
      height_(book.body_height()),
      top_margin_(book.top_margin()),
      lefts_{book.left(0), book.left(1)},
      objects_(std::move(objects)),
      reuse_(reuse) {
    native_->documentSize();  // completes the document's own layout: block edges, tables, objects
    build(previous, changes);
    // Lines were recorded in document order, which is also top to bottom but for the cells of a
    // table row; a stable sort keeps document order among equal tops.
    const auto above = [](const Line& a, const Line& b) { return a.top < b.top; };
    if (!std::is_sorted(lines_.begin(), lines_.end(), above)) std::stable_sort(lines_.begin(), lines_.end(), above);
    starts_.reserve(lines_.size());
    for (const Line& line : lines_) starts_.push_back(line.top);
}

ImageFlow::~ImageFlow() = default;

std::pair<double, double> ImageFlow::edges(const QTextBlock& block, const QTextBlockFormat& format) const {
    // The document's own rectangle of a block starts at its layout's position, which leaves the
    // block's margin and list indent out; the span the document gave its first line has them.
    const QRectF native = native_->blockBoundingRect(block);
    const QTextLayout* own = block.layout();
    if (!own || own->lineCount() == 0) return {native.left(), native.right()};
    const QTextLine first = own->lineAt(0);
    const double start = native.left() + first.x();
    return {start - format.textIndent(), start + first.width()};
}

void ImageFlow::build(ImageFlow* previous, const std::vector<DocumentChange>& changes) {
    const double H = height_;
    const QTextFrame* root = document_.rootFrame();
    const bool frames = !root->childFrames().isEmpty();
    double y = 0;
    double after = 0;
    if (previous) lines_.reserve(previous->lines_.size() + 16);
    for (QTextBlock block = document_.begin(); block.isValid();) {
        const int position = block.position();
        if (frames && document_.frameAt(position) != root) {
            y += after;
            after = 0;
            block = place_table(block, y);
            continue;
        }
        const QTextBlockFormat format = block.blockFormat();
        const auto [left, right] = edges(block, format);
        Placed placed;
        if (!block.isVisible()) {
            placed.bounds = QRectF(left, y, right - left, 0);
            blocks_.emplace_hint(blocks_.end(), position, std::move(placed));
            block = block.next();
            continue;
        }
        // A break before a paragraph already at a page's top would only leave an empty page.
        if ((format.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore) && !flow_at_page_top(y, H))
            y = (std::floor(y / H) + 1) * H;
        // Adjacent spacing collapses to the larger of the two; none at the top of a page.
        if (!flow_at_page_top(y, H)) y += std::max(after, format.topMargin());

        const double origin = y;
        double end = origin;
        placed.block = block;
        // What the layout is shaped from is kept, so that a later flow after a change of unrecorded
        // extent (an image being dragged) can prove a block unchanged; a block taken over from the
        // previous flow brings it along.
        if (reuse_ == Reuse::same_content) placed.content = content_of(block);
        if (!(previous && reuse(block, position, origin, left, right, *previous, changes, placed, end))) {
            end = place_block(block, origin, left, right, placed);
            if (!placed.content) placed.content = content_of(block);
        }
        y = end;
        placed.bounds = QRectF(left, origin, right - left, std::max(0.0, y - origin));
        record(position, placed);
        blocks_.emplace_hint(blocks_.end(), position, std::move(placed));
        after = format.bottomMargin();
        if (format.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysAfter) y = std::ceil(y / H) * H;
        block = block.next();
    }
    pages_ = std::max(1, int(std::ceil((y - TOLERANCE) / H)));
}

double ImageFlow::place_block(const QTextBlock& block, double origin, double left, double right,
                              Placed& placed) const {
    const QTextBlockFormat format = block.blockFormat();
    auto layout = std::make_unique<QTextLayout>(block);
    if (const QTextLayout* own = block.layout()) layout->setTextOption(own->textOption());
    if (const QList<QTextLayout::FormatRange> plain = toolkit_floats_as_plain(block); !plain.isEmpty())
        layout->setFormats(plain);
    layout->setCacheEnabled(true);

    double y = origin;
    layout->beginLayout();
    for (int i = 0;; ++i) {
        QTextLine line = layout->createLine();
        if (!line.isValid()) break;
        const double indent = i == 0 ? format.textIndent() : 0;
        line.setLineWidth(std::max(1.0, right - left - indent));
        double h = line.height();
        Space found;
        for (;;) {
            found = space(y, h, left + std::min(0.0, indent), right);
            if (found.y > y) {
                y = found.y;
                continue;
            }
            // A narrower line may break where a taller glyph or picture sits: ask again with its height.
            line.setLineWidth(std::max(1.0, found.hi - found.lo - std::max(0.0, indent)));
            if (line.height() > h + TOLERANCE) {
                h = line.height();
                continue;
            }
            break;
        }
        const double x = found.lo - left + std::max(0.0, indent);
        line.setPosition(QPointF(x, y - origin));
        const double advance = flow_line_grid(std::max(h, format.lineHeight(h, 1)));
        placed.metrics.push_back({h, advance, line.width(), x, y - origin});
        y += advance;
    }
    layout->endLayout();
    placed.layout = std::move(layout);
    return y;
}

ImageFlow::Content ImageFlow::content_of(const QTextBlock& block) {
    Content content{block.text(), block.blockFormatIndex(), block.charFormatIndex(), {}};
    for (auto it = block.begin(); !it.atEnd(); ++it)
        if (const QTextFragment fragment = it.fragment(); fragment.isValid())
            content.fragments.emplace_back(fragment.length(), fragment.charFormatIndex());
    return content;
}

bool ImageFlow::reuse(const QTextBlock& block, int position, double origin, double left, double right,
                      ImageFlow& previous, const std::vector<DocumentChange>& changes, Placed& placed,
                      double& end) const {
    if (reuse_ == Reuse::same_content) {
        // The layout is taken over only on the very block it was made on, shaped from the same text
        // and formats; the objects may have moved, so its lines are always placed again.
        const auto found = previous.blocks_.find(position);
        if (found == previous.blocks_.end() || !found->second.layout || found->second.metrics.empty()) return false;
        Placed& before = found->second;
        if (before.block != block || !before.content || !placed.content || *before.content != *placed.content)
            return false;
        if (std::abs(before.bounds.left() - left) > TOLERANCE || std::abs(before.bounds.right() - right) > TOLERANCE)
            return false;
        return replace_lines(block, origin, left, right, before, placed, end);
    }

    const int old = old_position(position, block.length(), changes);
    if (old < 0) return false;
    const auto found = previous.blocks_.find(old);
    if (found == previous.blocks_.end() || !found->second.layout || found->second.metrics.empty()) return false;
    Placed& before = found->second;
    if (std::abs(before.bounds.left() - left) > TOLERANCE || std::abs(before.bounds.right() - right) > TOLERANCE) return false;

    // Untouched by the edits, the block's text and formats are those the previous flow kept.
    if (std::abs(before.bounds.top() - origin) <= 0.001) {
        placed.layout = std::move(before.layout);
        placed.metrics = before.metrics;
        placed.content = std::move(before.content);
        end = before.bounds.bottom();
        return true;
    }
    if (!replace_lines(block, origin, left, right, before, placed, end)) return false;
    placed.content = std::move(before.content);
    return true;
}

bool ImageFlow::replace_lines(const QTextBlock& block, double origin, double left, double right, Placed& before,
                              Placed& placed, double& end) const {
    // The lines keep their breaks only where the same widths are free.
    const double indent = block.blockFormat().textIndent();
    std::vector<Metric> metrics = before.metrics;
    double y = origin;
    for (size_t i = 0; i < metrics.size(); ++i) {
        Metric& metric = metrics[i];
        const double first = i == 0 ? indent : 0;
        Space free = space(y, metric.height, left + std::min(0.0, first), right);
        while (free.y > y) {
            y = free.y;
            free = space(y, metric.height, left + std::min(0.0, first), right);
        }
        if (std::abs(std::max(1.0, free.hi - free.lo - std::max(0.0, first)) - metric.width) > 0.02) return false;
        metric.x = free.lo - left + std::max(0.0, first);
        metric.y = y - origin;
        y += metric.advance;
    }
    placed.layout = std::move(before.layout);
    for (size_t i = 0; i < metrics.size(); ++i) {
        QTextLine line = placed.layout->lineAt(int(i));
        if (std::abs(line.x() - metrics[i].x) > 0.001 || std::abs(line.y() - metrics[i].y) > 0.001)
            line.setPosition(QPointF(metrics[i].x, metrics[i].y));
    }
    placed.metrics = std::move(metrics);
    end = y;
    return true;
}

QTextBlock ImageFlow::place_table(QTextBlock block, double& y) {
    const double H = height_;
    const QTextFrame* root = document_.rootFrame();
    QTextFrame* frame = document_.frameAt(block.position());
    while (frame->parentFrame() && frame->parentFrame() != root) frame = frame->parentFrame();

    Frame entry;
    entry.table = qobject_cast<QTextTable*>(frame);
    entry.frame = frame;
    entry.rect = native_->frameBoundingRect(frame);
    entry.first = frame->firstPosition();
    entry.last = frame->lastPosition();
    const QRectF& rect = entry.rect;
    if (rect.height() <= H) {
        // A table that fits a page goes whole to the first place where its full width is free; the
        // search also moves it off a page it would overhang, so no row of it meets a page boundary.
        for (;;) {
            const Space found = space(y, rect.height(), rect.left(), rect.right(), true);
            if (found.y == y && found.hi - found.lo >= rect.width() - TOLERANCE) break;
            y = found.y > y ? found.y : (std::floor(y / H) + 1) * H;
        }
        entry.bands.push_back({rect.top(), rect.bottom(), y - rect.top()});
    } else {
        place_table_bands(entry, y);
    }
    entry.delta = entry.bands.front().delta;
    y = rect.bottom() + entry.bands.back().delta;

    const int index = int(frames_.size());
    frames_.push_back(std::move(entry));
    const Frame& placed_frame = frames_[size_t(index)];
    for (; block.isValid() && block.position() <= placed_frame.last; block = block.next()) {
        Placed placed;
        const QRectF native = native_->blockBoundingRect(block);
        const Band* band = band_at(placed_frame, native.top());
        placed.bounds = native.translated(0, band ? band->delta : placed_frame.delta);
        if (const QTextLayout* layout = block.layout(); layout && block.isVisible()) {
            for (int i = 0; i < layout->lineCount(); ++i) {
                const double top = native.top() + layout->lineAt(i).y();
                const Band* line_band = band_at(placed_frame, top);
                lines_.push_back({top + (line_band ? line_band->delta : placed_frame.delta), block.position(), i});
            }
        }
        blocks_.emplace(block.position(), std::move(placed));
    }
    return block;
}

void ImageFlow::place_table_bands(Frame& frame, double& y) const {
    // A table taller than a page is not moved for objects, but its rows are placed as the plain
    // split places them: a row that a page boundary would cut starts the next page, and a row
    // taller than a page is cut between its lines. Bands of equal shift are joined.
    const double H = height_;
    double shift = y - frame.rect.top();
    auto add = [&](double top, double bottom) {
        if (!frame.bands.empty() && frame.bands.back().delta == shift && frame.bands.back().bottom == top)
            frame.bands.back().bottom = bottom;
        else
            frame.bands.push_back({top, bottom, shift});
    };
    for (const FrameBand& band : frame_bands(document_, *frame.frame, frame.rect)) {
        const double top = band.top + shift;
        const double page_end = (std::floor(top / H) + 1) * H;
        if (band.bottom - band.top <= H) {
            if (band.bottom + shift > page_end + TOLERANCE && !flow_at_page_top(top, H)) shift = page_end - band.top;
            add(band.top, band.bottom);
            continue;
        }
        double piece = band.top;
        while (piece < band.bottom) {
            const double bottom_of_page = (std::floor((piece + shift) / H + TOLERANCE / H) + 1) * H;
            if (band.bottom + shift <= bottom_of_page + TOLERANCE) {
                add(piece, band.bottom);
                break;
            }
            double cut = bottom_of_page - shift;
            for (bool moved = true; moved;) {
                moved = false;
                for (const auto& [line_top, line_bottom] : band.lines)
                    if (line_top < cut - TOLERANCE && line_bottom > cut + TOLERANCE && line_top > piece + TOLERANCE)
                        cut = line_top, moved = true;
            }
            if (cut > piece + TOLERANCE) add(piece, cut);
            shift = bottom_of_page - cut;
            piece = cut;
        }
    }
    if (frame.bands.empty()) frame.bands.push_back({frame.rect.top(), frame.rect.bottom(), shift});
}

void ImageFlow::record(int position, const Placed& placed) {
    for (size_t i = 0; i < placed.metrics.size(); ++i)
        lines_.push_back({placed.bounds.top() + placed.metrics[i].y, position, int(i)});
}

}  // namespace evrelle::layout
