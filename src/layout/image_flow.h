#pragma once

#include "layout/geometry.h"
#include "layout/page_map.h"

#include <QAbstractTextDocumentLayout>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTextBlock>
#include <QTextCursor>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QPainter;
class QTextBlockFormat;
class QTextDocument;
class QTextLayout;
class QTextTable;

namespace evrelle::layout {

class BookLayout;

// One content change of the document since the last refresh: (position, removed, added).
struct DocumentChange {
    int position = 0;
    int removed = 0;
    int added = 0;
};

// What `ImageFlow::space` found for a line or a table: the interval [lo, hi) of body x it may use
// at `y`, or (fits false) the next y at which to try again.
struct Space {
    double lo = 0;
    double hi = 0;
    double y = 0;
    bool fits = false;
};

// The page map of a book whose body holds floating objects that the text wraps around ("square"
// or "topbottom" images and text boxes). Every paragraph is laid out again, line by line, in a
// text layout of its own; the toolkit still shapes the text, the flow only chooses each line's
// width and place. Painting, hit tests, the caret and line movements all read these lines, so the
// screen shows what is printed.
// Coordinates are continuous body coordinates: x from the body's left edge, y down through all
// pages, page p covering [p × H, (p + 1) × H). Built whole in the constructor and read-only after.
class ImageFlow final : public Geometry {
public:
    static constexpr double GAP = 12.0;

    // One placed line of a laid-out paragraph, relative to its block's rectangle.
    struct Metric {
        double height = 0;   // the height the line was placed with
        double advance = 0;  // from this line's top to the next one's
        double width = 0;
        double x = 0;
        double y = 0;
    };
    // One line of the book: its top in body coordinates, its block and its index in that block's
    // layout. Sorted by top, document order on ties.
    struct Line {
        double top = 0;
        int block = 0;
        int index = 0;
    };
    // A band of a table's native rectangle, moved down by `delta`: rows that a page boundary would
    // cut move whole to the next page, so one table may hold several bands.
    struct Band {
        double top = 0;     // native
        double bottom = 0;  // native
        double delta = 0;
    };
    struct Frame {
        QTextTable* table = nullptr;  // none for a top-level frame that is no table
        QTextFrame* frame = nullptr;
        QRectF rect;        // native
        double delta = 0;   // the shift of its first band
        std::vector<Band> bands;
        int first = 0;      // first and last positions of the table
        int last = 0;
    };

    // How a previous flow lends its layouts.
    enum class Reuse {
        // Blocks that `changes` provably left alone, mapped back through them; the previous flow
        // was built around the same objects.
        edits,
        // Blocks whose text and formats are as they were, at the same position; the objects may
        // differ, so every taken-over block has its lines placed again. Serves the changes whose
        // extent is not recorded (an image being dragged).
        same_content,
    };

    // `previous`, when given, lends the layouts of the blocks that `changes` left alone; it is
    // dropped by the caller afterwards.
    ImageFlow(BookLayout& book, std::vector<Exclusion> objects, ImageFlow* previous = nullptr,
              const std::vector<DocumentChange>& changes = {}, Reuse reuse = Reuse::edits);
    ~ImageFlow() override;
    ImageFlow(const ImageFlow&) = delete;
    ImageFlow& operator=(const ImageFlow&) = delete;

    double width() const { return width_; }
    double height() const { return height_; }
    const std::vector<Exclusion>& objects() const { return objects_; }
    int pages() const { return pages_; }
    const std::vector<Line>& lines() const { return lines_; }
    const std::vector<Frame>& frames() const { return frames_; }
    // The placed lines of a block laid out by the flow; none for blocks in tables.
    const std::vector<Metric>* metrics(int block_position) const;

    // The free interval for a line of `line_height` whose top would stand at body y `y`, between
    // `left` and `right`; `whole` asks for the full width (tables).
    Space space(double y, double line_height, double left, double right, bool whole = false) const;

    // The flow's layout of the block, or the block's own layout when the flow has none.
    QTextLayout* text_layout(const QTextBlock& block) const;
    QRectF blockBoundingRect(const QTextBlock& block) const override;
    QRectF frameBoundingRect(QTextFrame* frame) const override;
    int hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const override;

    // Up, Down, StartOfLine and EndOfLine over the placed lines; false for any other operation or
    // a cursor on no known line, and the caller moves the cursor itself.
    bool move_cursor(QTextCursor& cursor, QTextCursor::MoveOperation operation, QTextCursor::MoveMode mode,
                     int count = 1) const;

    // Paints the body text of one page; the painter stands at the page's body origin, clipped to
    // the body.
    void draw_page(QPainter& painter, int page, const QList<QAbstractTextDocumentLayout::Selection>& selections) const;

private:
    // Positions within this of each other count as equal (page tops, widths, edges).
    static constexpr double TOLERANCE = 0.01;

    // What a block's layout was shaped from: its text and the formats of its fragments.
    struct Content {
        QString text;
        int block_format = -1;
        int char_format = -1;
        std::vector<std::pair<int, int>> fragments;  // (length, format index)
        bool operator==(const Content&) const = default;
    };
    struct Placed {
        QRectF bounds;
        std::unique_ptr<QTextLayout> layout;  // none for blocks in tables
        std::vector<Metric> metrics;
        QTextBlock block;                     // the block the layout was made on
        std::optional<Content> content;       // none for blocks in tables
    };
    static Content content_of(const QTextBlock& block);

    void build(ImageFlow* previous, const std::vector<DocumentChange>& changes);
    // The left and right edges of the space a paragraph's lines may use, in body x.
    std::pair<double, double> edges(const QTextBlock& block, const QTextBlockFormat& format) const;
    QTextBlock place_table(QTextBlock block, double& y);
    void place_table_bands(Frame& frame, double& y) const;
    double place_block(const QTextBlock& block, double origin, double left, double right, Placed& placed) const;
    bool reuse(const QTextBlock& block, int position, double origin, double left, double right, ImageFlow& previous,
               const std::vector<DocumentChange>& changes, Placed& placed, double& end) const;
    bool replace_lines(const QTextBlock& block, double origin, double left, double right, Placed& before,
                       Placed& placed, double& end) const;
    void record(int position, const Placed& placed);
    const Frame* frame_holding(int position) const;
    const Band* band_at(const Frame& frame, double native_y) const;
    // Index in `lines_` of (block, line index), or -1.
    int line_entry(double top, int block, int index) const;
    QRectF line_rect(const Line& line) const;

    BookLayout& book_;
    QTextDocument& document_;
    QAbstractTextDocumentLayout* native_;
    double width_ = 0;
    double height_ = 0;
    double top_margin_ = 0;
    std::vector<double> lefts_;  // left(page) for pages 0 and 1 (mirroring alternates)
    std::vector<Exclusion> objects_;
    std::map<int, Placed> blocks_;
    std::vector<Line> lines_;
    std::vector<double> starts_;
    std::vector<Frame> frames_;
    int pages_ = 1;
    Reuse reuse_ = Reuse::edits;
};

// Maps a block of the current document back to its position before `changes` (oldest first);
// -1 when an edit touched it or a change without a recorded extent is among them.
int old_position(int start, int length, const std::vector<DocumentChange>& changes);

}  // namespace evrelle::layout
