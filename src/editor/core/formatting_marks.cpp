#include "editor/core/formatting_marks.h"

#include "common/fonts/fonts.h"
#include "layout/book_layout.h"
#include "layout/paint_reach.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QStaticText>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <unordered_map>
#include <map>
#include <utility>
#include <optional>

namespace evrelle::editor::formatting_marks {

namespace {

constexpr double PAGE_BREAK_SIZE = 10;
constexpr double PARAGRAPH_MARK_GAP = 2;
constexpr double PAGE_BREAK_GAP = 4;
constexpr double PAGE_BREAK_TOP = 12;
// Keeps a point on the line's top from rounding onto the line above.
constexpr double LINE_NUDGE = 0.01;

// The x of an offset on a line, read from the line itself or from a cache of earlier reads.
using XOf = std::function<double(int offset)>;

// Baseline points of offsets of one line on one page.
class LinePositions {
public:
    // A line lies on one page, and the page moves its points across by the page's left edge alone:
    // the line's start is mapped once.
    LinePositions(layout::BookLayout& book, int page, const VisibleLine& visible, XOf x)
        : rect_(book.geometry().blockBoundingRect(visible.block)),
          start_(book.body_to_page(QPointF(0, rect_.top() + visible.line.y() + LINE_NUDGE))),
          on_page_(start_.page == page), ascent_(visible.line.ascent()), x_(std::move(x)) {}

    double x(int offset) const { return x_(offset); }

    // None when the offset lies on another page.
    std::optional<QPointF> at(int offset) const {
        if (!on_page_) return std::nullopt;
        return QPointF(rect_.left() + x(offset) + start_.point.x(), start_.point.y() + ascent_);
    }

private:
    const QRectF rect_;
    const layout::PagePoint start_;
    const bool on_page_;
    const double ascent_;
    const XOf x_;
};

// An empty paragraph right before or after a table, which the toolkit keeps where a table starts
// or ends the manuscript: its layout hides it in the table's border, so it shows no pilcrow (one
// would stand inside the table's first or last row).
bool hidden_beside_table(const QTextBlock& block) {
    if (block.length() != 1) return false;
    const QTextBlockFormat format = block.blockFormat();
    QTextFrame* frame = QTextCursor(block).currentFrame();
    if (!frame) return false;
    for (QTextFrame* child : frame->childFrames()) {
        if (!qobject_cast<QTextTable*>(child)) continue;
        if (child->lastPosition() == block.position() - 1) return true;
        if (child->firstPosition() == block.position() + 1)
            return !format.hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth) &&
                   !format.hasProperty(QTextFormat::BackgroundBrush);
    }
    return false;
}

void add_line_marks(layout::BookLayout& book, int page, const VisibleLine& visible, XOf x, std::vector<Mark>& marks) {
    const QTextLine& line = visible.line;
    const QString text = visible.block.text();
    const int last = visible.block.length() - 1;  // the paragraph separator's offset
    const int start = line.textStart();
    const int end = std::min(start + line.textLength(), last);
    const double size = mark_size(line.height());
    const LinePositions positions(book, page, visible, std::move(x));

    for (int offset = start; offset < end;) {
        const QChar c = text.at(offset);
        const int width = c.isHighSurrogate() && offset + 1 < text.size() && text.at(offset + 1).isLowSurrogate() ? 2 : 1;
        const QString* mark = c == u' '            ? &SPACE_MARK
                              : c == u'\t'         ? &TAB_MARK
                              : c == QChar::LineSeparator ? &LINE_BREAK_MARK
                                                   : nullptr;
        if (mark) {
            if (std::optional<QPointF> point = positions.at(offset)) {
                if (c == u' ') point->rx() += (positions.x(offset + 1) - positions.x(offset)) / 2;
                marks.push_back({*mark, *point, size});
            }
        }
        offset += width;
    }
    if (start + line.textLength() >= last && !hidden_beside_table(visible.block)) {
        if (std::optional<QPointF> point = positions.at(last))
            marks.push_back({PARAGRAPH_MARK, *point + QPointF(PARAGRAPH_MARK_GAP, 0), size});
    }
    if (start == 0 && (visible.block.blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)) {
        if (std::optional<QPointF> point = positions.at(0))
            marks.push_back({PAGE_BREAK_LABEL,
                             QPointF(book.left(page), std::max(PAGE_BREAK_TOP, point->y() - line.height() - PAGE_BREAK_GAP)),
                             PAGE_BREAK_SIZE});
    }
}

// The paragraph holding the top of a page's band. The page map's first piece names it; edits since
// the map was built may have moved it, so the walk steps back while the paragraph starts below the
// band. The toolkit's hit test would find it too, but shapes every line above the point to do so.
QTextBlock first_block(layout::BookLayout& book, int page, double low) {
    const QTextDocument& document = book.document();
    const layout::Geometry& geometry = book.geometry();
    QTextBlock block;
    if (const layout::PlacedPages* map = book.placed_pages(); map && !map->by_page(page).empty())
        block = document.findBlock(map->by_page(page).front().block_position);
    if (!block.isValid()) return document.findBlock(std::max(0, geometry.hitTest(QPointF(0, low), Qt::FuzzyHit)));
    while (block.previous().isValid() && geometry.blockBoundingRect(block).top() > low) block = block.previous();
    return block;
}

}  // namespace

double mark_size(double line_height) { return std::min(14.0, std::max(9.0, line_height * 0.65)); }

int pixel_size(double size) { return std::max(1, int(std::nearbyint(size))); }

std::vector<VisibleLine> visible_lines(layout::BookLayout& book, int page) {
    std::vector<VisibleLine> result;
    const QTextDocument& document = book.document();
    // The widow and orphan map names its lines by their paragraphs' positions, which an edit moves
    // until the next refresh; meanwhile the page shows the lines of its band, as with the plain split.
    if (const layout::ProtectedPages* map = book.protected_pages();
        map && book.lines_current() && !map->by_page(page).empty()) {
        for (const layout::PlacedLine& placed : map->by_page(page)) {
            const QTextBlock block = document.findBlock(placed.block_position);
            if (!block.isValid()) continue;
            const QTextLayout* text_layout = book.text_layout(block);
            if (!text_layout || placed.line_index < 0 || placed.line_index >= text_layout->lineCount()) continue;
            result.push_back({block, text_layout->lineAt(placed.line_index)});
        }
        return result;
    }
    const auto [low, high] = book.source_bounds({page});
    const layout::Geometry& geometry = book.geometry();
    for (QTextBlock block = first_block(book, page, low); block.isValid(); block = block.next()) {
        const QRectF rect = geometry.blockBoundingRect(block);
        if (rect.top() >= high) break;
        const QTextLayout* text_layout = book.text_layout(block);
        if (!text_layout) continue;
        for (int i = 0; i < text_layout->lineCount(); ++i) {
            const QTextLine line = text_layout->lineAt(i);
            const double y = rect.top() + line.y();
            if (low <= y && y < high) result.push_back({block, line});
        }
    }
    return result;
}

std::vector<Mark> items(layout::BookLayout& book, int page) {
    std::vector<Mark> marks;
    for (const VisibleLine& visible : visible_lines(book, page)) {
        const QTextLine line = visible.line;
        add_line_marks(book, page, visible, [line](int offset) { return line.cursorToX(offset); }, marks);
    }
    return marks;
}

class MarksCache::LineXs {
public:
    // Starts a reading of pages: each paragraph met is checked once against what was kept of it.
    void begin(layout::BookLayout& book) {
        book_ = &book;
        const QTextDocument& document = book.document();
        ++reading_;
        if (document.defaultFont() != font_ || document.textWidth() != width_ || blocks_.size() > MAX_BLOCKS) {
            blocks_.clear();
            font_ = document.defaultFont();
            width_ = document.textWidth();
        }
    }

    double x(const QTextBlock& block, const QTextLine& line, int offset) {
        Paragraph& paragraph = current(block);
        const size_t index = size_t(line.lineNumber());
        const int from = line.textStart();
        if (index >= paragraph.xs.size() || offset < from || offset > from + line.textLength())
            return line.cursorToX(offset);
        std::vector<double>& xs = paragraph.xs[index];
        double& known = xs[size_t(offset - from)];
        if (std::isnan(known)) known = line.cursorToX(offset);
        return known;
    }

private:
    static constexpr size_t MAX_BLOCKS = 2000;

    // What a line's x values follow from, beside the paragraph's text and formats.
    struct LineShape {
        int start = 0;
        int length = 0;
        double x = 0;
        double width = 0;
        double natural = 0;
        bool operator==(const LineShape&) const = default;
    };
    struct Paragraph {
        QString text;
        QTextBlockFormat format;
        std::vector<std::pair<int, QTextCharFormat>> runs;
        std::vector<LineShape> lines;
        std::vector<std::vector<double>> xs;  // per line, from its start; NaN until read
        long long checked = -1;
    };

    static std::vector<std::pair<int, QTextCharFormat>> runs_of(const QTextBlock& block) {
        std::vector<std::pair<int, QTextCharFormat>> runs;
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (const QTextFragment fragment = it.fragment(); fragment.isValid())
                runs.emplace_back(fragment.position() - block.position(), fragment.charFormat());
        return runs;
    }

    static std::vector<LineShape> lines_of(const QTextLayout& layout) {
        std::vector<LineShape> lines;
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine line = layout.lineAt(i);
            lines.push_back({line.textStart(), line.textLength(), line.x(), line.width(), line.naturalTextWidth()});
        }
        return lines;
    }

    Paragraph& current(const QTextBlock& block) {
        Paragraph& paragraph = blocks_[block.fragmentIndex()];
        if (paragraph.checked == reading_) return paragraph;
        paragraph.checked = reading_;
        const QTextLayout* layout = book_->text_layout(block);
        std::vector<LineShape> lines = layout ? lines_of(*layout) : std::vector<LineShape>{};
        QString text = block.text();
        QTextBlockFormat format = block.blockFormat();
        std::vector<std::pair<int, QTextCharFormat>> runs = runs_of(block);
        if (lines == paragraph.lines && text == paragraph.text && format == paragraph.format && runs == paragraph.runs)
            return paragraph;
        const size_t kept = format == paragraph.format ? unchanged_lines(paragraph, text, runs, lines) : 0;
        paragraph.text = std::move(text);
        paragraph.format = std::move(format);
        paragraph.runs = std::move(runs);
        paragraph.lines = std::move(lines);
        paragraph.xs.resize(kept);
        for (size_t i = kept; i < paragraph.lines.size(); ++i)
            paragraph.xs.emplace_back(size_t(paragraph.lines[i].length) + 1, std::numeric_limits<double>::quiet_NaN());
        return paragraph;
    }

    // Without right-to-left text or direction controls, a line's x values follow from its own box,
    // its text and formats up to the first letter of the next line (which may kern with its last)
    // and whether it ends the paragraph (which keeps it from being justified).
    static bool left_to_right(const QString& text) {
        for (const QChar c : text) {
            if (c.isSurrogate()) return false;
            switch (c.direction()) {
            case QChar::DirR: case QChar::DirAL: case QChar::DirAN: case QChar::DirRLE: case QChar::DirRLO:
            case QChar::DirLRE: case QChar::DirLRO: case QChar::DirPDF: case QChar::DirRLI: case QChar::DirLRI:
            case QChar::DirFSI: case QChar::DirPDI:
                return false;
            default:
                break;
            }
        }
        return true;
    }

    // How many of the paragraph's first lines keep their x values after an edit: typing changes the
    // line it is in and those after it.
    static size_t unchanged_lines(const Paragraph& before, const QString& text,
                                  const std::vector<std::pair<int, QTextCharFormat>>& runs,
                                  const std::vector<LineShape>& lines) {
        if (!left_to_right(text) || !left_to_right(before.text)) return 0;
        const size_t common = std::min(before.lines.size(), lines.size());
        size_t kept = 0;
        while (kept < common && kept < before.xs.size()) {
            const LineShape& line = lines[kept];
            const bool last = kept + 1 == lines.size();
            if (line != before.lines[kept] || last != (kept + 1 == before.lines.size())) break;
            const int reach = line.start + line.length + 1;
            if (QStringView(text).left(reach) != QStringView(before.text).left(reach)) break;
            const auto in_reach = [reach](const std::pair<int, QTextCharFormat>& run) { return run.first < reach; };
            const auto ours = std::find_if_not(runs.begin(), runs.end(), in_reach);
            const auto theirs = std::find_if_not(before.runs.begin(), before.runs.end(), in_reach);
            if (!std::equal(runs.begin(), ours, before.runs.begin(), theirs)) break;
            ++kept;
        }
        return kept;
    }

    std::unordered_map<int, Paragraph> blocks_;  // by the paragraph's place in the document's block map
    layout::BookLayout* book_ = nullptr;
    long long reading_ = 0;
    QFont font_;
    double width_ = -1;
};

MarksCache::MarksCache() : xs_(std::make_unique<LineXs>()) {}
MarksCache::~MarksCache() = default;

const std::vector<Mark>& MarksCache::items(layout::BookLayout& book, int page) {
    const int revision = book.document().revision();
    if (book_ != &book || placements_ != book.placements() || revision_ != revision) {
        pages_.clear();
        book_ = &book;
        placements_ = book.placements();
        revision_ = revision;
    }
    auto found = pages_.find(page);
    if (found != pages_.end()) return found->second;
    // A long scroll keeps only the pages around the view.
    if (pages_.size() >= 16) pages_.clear();
    xs_->begin(book);
    std::vector<Mark> marks;
    for (const VisibleLine& visible : visible_lines(book, page)) {
        const QTextBlock block = visible.block;
        const QTextLine line = visible.line;
        add_line_marks(book, page, visible, [&, block, line](int offset) { return xs_->x(block, line, offset); }, marks);
    }
    found = pages_.emplace(page, std::move(marks)).first;
    return found->second;
}

void draw(layout::BookLayout& book, QPainter& painter, int page, const QColor& color) {
    draw(items(book, page), painter, color);
}

void draw(const std::vector<Mark>& marks, QPainter& painter, const QColor& color) {
    if (marks.empty()) return;
    painter.save();
    painter.setPen(color);
    const QString family = fonts::interface_font_family();
    // Most marks of a page share one size and a handful of texts: each is shaped once per draw.
    struct Shaped {
        QStaticText text;
        double ascent = 0;
        double shift = 0;  // a dot is centred on its point
    };
    std::map<std::pair<int, QString>, Shaped> shaped;
    int current = -1;
    // A repaint of one paragraph's band draws the marks there.
    const std::optional<QRectF> reached = layout::reached_by_paint(painter);
    for (const Mark& mark : marks) {
        if (reached && (mark.point.y() - 2 * mark.size > reached->bottom() || mark.point.y() + mark.size < reached->top()))
            continue;
        const int pixels = pixel_size(mark.size);
        if (pixels != current) {
            QFont font(family);
            font.setPixelSize(pixels);
            painter.setFont(font);
            current = pixels;
        }
        auto [it, added] = shaped.try_emplace({pixels, mark.text});
        if (added) {
            const QFontMetricsF metrics(painter.font());
            it->second.text = QStaticText(mark.text);
            it->second.text.setTextFormat(Qt::PlainText);
            it->second.text.prepare(painter.transform(), painter.font());
            it->second.ascent = metrics.ascent();
            if (mark.text == SPACE_MARK) it->second.shift = metrics.horizontalAdvance(SPACE_MARK) / 2;
        }
        painter.drawStaticText(mark.point - QPointF(it->second.shift, it->second.ascent), it->second.text);
    }
    painter.restore();
}

}  // namespace evrelle::editor::formatting_marks
