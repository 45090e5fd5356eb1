#pragma once

#include "common/json.h"
#include "common/registry.h"
#include "layout/geometry.h"
#include "layout/header_footer.h"
#include "layout/highlights.h"
#include "layout/image_flow.h"
#include "layout/page_place.h"
#include "layout/page_map.h"
#include "layout/plain_pages.h"
#include "layout/protected_pages.h"
#include "layout/text_box.h"
#include "model/record/project.h"

#include <QAbstractTextDocumentLayout>
#include <QColor>
#include <QImage>
#include <QMetaObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTextCursor>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <span>
#include <vector>

class QPagedPaintDevice;
class QPainter;
class QTextDocument;
class QTextFragment;
class QTextImageFormat;
class QTextLayout;

namespace evrelle::layout {

struct Suppression {
    bool no_header = false;
    bool no_footer = false;
};

// What the last recomputing refresh did.
struct Reflow {
    QString reason;
    bool full = false;     // the document's geometry was rebuilt in full
    int earliest = 0;      // earliest dirty position
};

using Selections = QList<QAbstractTextDocumentLayout::Selection>;

// Draws a text box record into its rectangle on the page, with the document's default font as the
// fallback font. A master page's box also gets the page's field values to put into its text (none
// for a box of the manuscript) and the night flag. Output draws boxes with `draw_box` while none is
// installed.
using TextBoxPainter = std::function<void(QPainter& painter, const Json& record, const QRectF& rect,
                                          const QFont& fallback_font, const FieldValues& fields, bool night)>;

// The pages a book opens with laid out, more than a window shows at once; the rest follows.
constexpr int OPENING_PAGES = 8;

// What the page layout asks of later subsystems, installed in the program's registry.
struct LayoutHooks {
    TextBoxPainter text_box_painter;
};

// The page model of one live document and its project: cuts the continuous body into the book's
// pages, keeps the page count current while the document changes, maps between body coordinates
// and (page, page point), and paints pages onto screens, printers and PDF writers.
// Neither the document nor the project is owned; both must outlive the layout (or `close` it).
//
// A layout made with `first_pages` lays out only the book's first pages at once, so that a long
// book shows them without waiting for the rest: the page map then holds the book up to a page
// limit, `pages()` counts what it holds so far and `complete()` is false until `extend` or
// `finish` took it to the end. Whatever asks about a place beyond the limit (a page, a point of
// the body, output) first takes the layout that far; edits meanwhile are placed as ever.
class BookLayout {
public:
    BookLayout(QTextDocument& document, const model::ProjectRecord& project,
               const Registry& registry = Registry::empty(), std::optional<int> first_pages = std::nullopt);
    ~BookLayout();
    BookLayout(const BookLayout&) = delete;
    BookLayout& operator=(const BookLayout&) = delete;

    QTextDocument& document() const { return document_; }
    const model::ProjectRecord& project() const { return project_; }
    // A number no other layout of this run had: it keys caches that belong to one layout, where
    // the address of a closed layout may come back for the next one.
    quint64 serial() const { return serial_; }
    const Json& settings() const { return project_.settings; }

    // Paper size in pixels, exchanged for landscape.
    double width() const;
    double height() const;
    // The text area. The width is the document's text width; the height comes from the settings:
    // the document never paginates itself, every page map cuts its continuous layout.
    double body_width() const;
    double body_height() const;
    // The body's top edge on every page, in page pixels.
    double top_margin() const;

    // The current page count, without refreshing; while the layout is not complete, the pages
    // counted so far.
    int pages() const { return pages_; }
    // False while the page map holds only the book's first pages.
    bool complete() const { return !head_; }
    // The pages that stand as they will stand once the layout is complete (all while it is).
    int settled_pages() const;
    // Lays out more of the book for about `budget_ms` milliseconds; true once it is complete.
    bool extend(double budget_ms);
    // Lays the rest of the book out now.
    void finish();
    // Called after more of the book was laid out, whatever asked for it: the page count moved.
    void on_extended(std::function<void()> extended) { extended_ = std::move(extended); }
    // Moves each time a refresh placed the lines anew; with the document's revision it tells
    // whether anything read from the placed lines is still current.
    long long placements() const { return placements_; }
    // Moves whenever an image or a text box may have come, gone or changed.
    long long objects_generation() const { return object_characters_.generation(); }
    // The first and the last page whose lines the refreshes since the one `placements()` counted as
    // `since` placed anew: the lines of the pages outside stand where they stood then. From 0 to
    // beyond every page when that is unknown (edits not refreshed yet, a wrap layout, refreshes
    // older than the few remembered); from the page count to -1 when none was placed anew.
    std::pair<int, int> replaced_pages_since(long long since) const;
    int replaced_since(long long since) const { return replaced_pages_since(since).first; }
    // True while the page map was built for the document as it stands: no edit or invalidation
    // since the last recomputing refresh. Until then its pieces name blocks by their positions
    // before the edits.
    bool lines_current() const;
    // The editor raises the count while its caret lies beyond the last page; the next recomputing
    // refresh stores the real count again.
    void raise_pages(int count) { pages_ = std::max(pages_, count); }

    int refresh();
    void invalidate(const QString& reason = QStringLiteral("document change"), int position = 0, bool full = false);
    void changed(int position, int removed, int added);
    int rebuild(const QString& reason = QStringLiteral("integrity rebuild"));
    // Makes the next refresh recompute and build its page map from scratch.
    void clear_key() { key_.reset(); }
    // A floating object that wraps no text moved or changed: output reads it again, the pages stay.
    void objects_changed() {
        objects_stamp_.reset();
        objects_.clear();
    }
    // Stops following the document; nothing else is released.
    void close();

    const std::optional<Reflow>& last_reflow() const { return last_reflow_; }
    // The page map in use since the last recomputing refresh.
    PageMapKind page_map() const { return page_map_; }
    // The widow and orphan map, while it is the page map.
    const ProtectedPages* protected_pages() const { return protected_.get(); }
    // The plain split, while it is the page map.
    const PlainPages* plain_pages() const { return split_.get(); }
    // The wrap layout, while it is the page map and was built for the document as it stands; none
    // otherwise (also while the document's layout is suspended after an edit).
    const ImageFlow* wrapped() const;
    // The page map's placed pieces, whichever map places them; none before the first recomputing
    // refresh.
    const PlacedPages* placed_pages() const;

    // Builds the widow and orphan map from (document, body height, previous map, dirty position).
    // Tests replace it to see a map that does not cover the document.
    using ProtectedBuilder = std::function<std::unique_ptr<ProtectedPages>(
        const QTextDocument&, double, const ProtectedPages*, int)>;
    void set_protected_builder(ProtectedBuilder builder) { protected_builder_ = std::move(builder); }
    // The diagnostic record of the last recomputing refresh.
    OrderedJson diagnostics(std::optional<int> scroll_maximum = std::nullopt);

    // While wrapping, these refresh first and answer from the wrap layout.
    const Geometry& geometry();
    QTextLayout* text_layout(const QTextBlock& block);
    // Offers a caret movement to the wrap layout (after refreshing); false when there is none or it
    // declined, and the caller moves the cursor itself.
    bool move_cursor(QTextCursor& cursor, QTextCursor::MoveOperation operation, QTextCursor::MoveMode mode,
                     int count = 1);

    std::pair<double, double> source_bounds(const std::vector<int>& pages);
    double left(int page) const;
    PagePoint body_to_page(const QPointF& point);
    QPointF page_to_body(int page, const QPointF& point);
    PagePoint anchor_page_position(int position);
    // `fragment` may be invalid (no fragment).
    PageRect floating_image_geometry(const QTextFragment& fragment, const QTextImageFormat& image_format);
    Suppression suppression(int page);

    // Paints page `page` (below the page count) with the painter's origin at the paper's corner, in
    // page pixels. `output_lines`, when given, replaces the page map's lines of this page.
    // `highlights` are painted over the text and the selections; they must not overlap any selection.
    void draw_page(QPainter& painter, int page, const Selections& selections = {},
                   const std::optional<QColor>& text_color = std::nullopt, bool include_floating = true,
                   const std::vector<PlacedLine>* output_lines = nullptr, const Highlights& highlights = {});
    // True when the paged device (PDF writer or printer) took the page size and orientation.
    bool configure_device(QPagedPaintDevice& device);
    // Paints pages first to last − 1 (last 0: to the end). `fit_page` scales each page down to the
    // device's paper and centres it. Throws Error; painting on the device has ended either way.
    void output(QPagedPaintDevice& device, int first = 0, int last = 0, bool fit_page = false);

    // The text of the last heading (a paragraph whose style is outlined) that starts on or before
    // the page; "" before the first. One walk fills every page's text, kept until the document's
    // revision or the body size changes.
    QString section_text(int page);
    // The master state of the document (`read_state`), parsed again only when its text changes:
    // every page paint asks for it several times.
    const Json& master_state();
    const LayoutHooks& hooks() const { return hooks_; }
    // The laid-out text boxes of every paint of this document (pages, master pages, the editor's
    // surface): a box is laid out again only when its text or frame changed.
    FrameCache& text_boxes() { return text_boxes_; }

    // The plain split's lines, one list per page, for output: the document's renderer draws a line
    // that overhangs a band's edge on both sides, and PDF readers then find its text twice. None
    // where the document has frames, objects or backgrounds that only the full renderer draws, or
    // while another page map places the lines.
    std::optional<std::vector<std::vector<PlacedLine>>> native_output_lines();

private:
    struct Key {
        int revision = 0;
        Json settings;  // every part but the revision
        bool operator==(const Key&) const = default;
    };
    struct ImageEntry {
        int z = 0;
        QRectF rect;
        QString name;  // the picture's resource name
        std::optional<QString> link;
    };
    struct BoxEntry {
        int z = 0;
        Json record;
    };
    struct PageObjects {
        std::vector<ImageEntry> images;
        std::vector<BoxEntry> boxes;
    };

    Key make_key() const;
    // Records a change from `position` on without forgetting the recorded edits.
    void mark_dirty(const QString& reason, int position);
    double setting(const char* key, double fallback) const;
    void draw_objects(QPainter& painter, int page, bool behind);
    void draw_picture(QPainter& painter, const QRectF& rect, const QString& name);
    void build_object_cache();
    // Draws the lines the current paint reaches, the highlights with them.
    void draw_placed_lines(QPainter& painter, std::span<const PlacedLine> lines, const Highlights& highlights);
    // One band of the document's own layout onto a paged device, each line once.
    void draw_band(QPainter& painter, QAbstractTextDocumentLayout::PaintContext context, const QRectF& band);
    Selections as_selections(const Highlights& highlights);
    void choose_page_map_kind();
    // `rebuilt`: the document's own layout was just laid out again in full.
    void build_page_map(const Key& key, bool rebuilt);
    // The positions the recorded edits since the last refresh may have reached; none when unknown.
    std::optional<std::pair<int, int>> touched_span() const;
    // How far the recorded edits since the last refresh reached and moved the text after them.
    std::optional<EditReach> edit_reach() const;
    bool covers(const ProtectedPages& map) const;
    void draw_header_footer(QPainter& painter, int page, const std::optional<QColor>& text_color);
    // Makes page `page` settle, laying out as far as it needs.
    void reach_page(int page);
    // The document's contents or formats changed.
    void committed();
    // Takes the page limit to `pages` (at least) and places what it lets in.
    void raise_head(int pages);
    // Lays out until the page map holds the body down to `y`.
    void reach_source(double y);

    QTextDocument& document_;
    quint64 serial_;
    const model::ProjectRecord& project_;
    const LayoutHooks hooks_;
    DocumentGeometry native_geometry_;
    QMetaObject::Connection change_connection_;
    QMetaObject::Connection commit_connection_;

    int pages_ = 1;
    PageMapKind page_map_ = PageMapKind::plain_split;
    std::unique_ptr<ProtectedPages> protected_;
    std::unique_ptr<PlainPages> split_;
    std::unique_ptr<ImageFlow> wrapped_;
    // The page limit of a layout that holds only the first pages; none once complete.
    std::optional<int> head_;
    // Holds back the toolkit's own timed steps of laying the document out while `head_` is set:
    // they grow to a fifth of a long book at a time, and the rest is laid out in `extend`'s slices.
    std::unique_ptr<QObject> lazy_hold_;
    std::function<void()> extended_;
    // What the last steps of `extend` cost a page, in milliseconds (0 before the first): a page of
    // tables and pictures costs several of prose, so the pages a step takes follow it.
    double page_ms_ = 0;
    // The flow answers only for the document state it was built for: a change, or an edit block
    // begun since (the document's revision moves), makes it stale until the next refresh.
    bool flow_stale_ = true;
    int flow_revision_ = -1;
    std::vector<Exclusion> exclusions_;  // of the last page map choice
    long long exclusions_generation_ = -1;
    QSizeF exclusions_body_;  // the text area they were read for
    long long placements_ = 0;  // of the object characters they were read at
    // (placements, first page placed anew) of the last few refreshes, oldest first.
    struct Replaced {
        long long placement;
        int first;
        int last;
    };
    std::deque<Replaced> replaced_;
    std::optional<std::pair<int, int>> column_;  // (caret position, x) after the last line move
    Json flow_settings_;                          // the settings part of the key the flow was built under
    ProtectedBuilder protected_builder_;
    ObjectCharacters object_characters_;
    std::optional<Key> key_;
    std::optional<int> dirty_ = 0;
    std::vector<DocumentChange> changes_;
    // Something not in `changes_` changed since the last refresh (an opening, an invalidation).
    bool unrecorded_ = true;
    bool full_rebuild_ = false;
    bool refreshing_ = false;
    QString reason_ = QStringLiteral("document opened");
    std::optional<Reflow> last_reflow_;

    // Dropped by every invalidation; each is valid for the (revision, key) it was built under.
    std::optional<std::pair<int, std::optional<Key>>> objects_stamp_;
    std::map<std::pair<int, bool>, PageObjects> objects_;
    struct SectionCache {
        int revision = -1;
        double width = -1;
        double height = -1;
        std::vector<QString> sections;  // per page
    } sections_;
    std::optional<std::pair<QString, Json>> masters_;  // the state's text and its parse
    FrameCache text_boxes_;
    std::optional<std::pair<int, std::optional<Key>>> suppression_stamp_;
    std::map<int, Suppression> suppressions_;
    bool any_suppression_ = false;  // some paragraph format of the document carries a flag
    qsizetype read_formats_ = 0;     // the document's formats looked at for the flags
};

// One page of `BookLayout::output` on a painter already active on `device`, its new page begun;
// `lines` as `native_output_lines` gives them for the page, when it does.
void output_page(BookLayout& book, QPainter& painter, QPagedPaintDevice& device, int page, bool fit_page,
                 const std::vector<PlacedLine>* lines);

// Scales the painter so that a page of `book` sits on paper of `paper` page pixels: scaled down to
// fit, never up, and centred.
void fit_to_paper(QPainter& painter, const BookLayout& book, const QSizeF& paper);

// `BookLayout::output` a few pages at a time, so that the window stays alive while a long book
// goes to a printer or a PDF. The book is laid out whole first and must not change between steps.
// The painter begins on the device at once (Error "Could not open the output device") and has
// ended once the last page is out, a step has failed, or the steps are given up.
class OutputSteps {
public:
    OutputSteps(BookLayout& book, QPagedPaintDevice& device, int first = 0, int last = 0, bool fit_page = false);
    ~OutputSteps();
    OutputSteps(const OutputSteps&) = delete;
    OutputSteps& operator=(const OutputSteps&) = delete;

    // Paints pages for about `budget_ms` milliseconds (at least one); true once every page is out.
    // Throws Error.
    bool step(double budget_ms);
    // The pages painted so far, and how many there are to paint.
    int painted() const { return page_ - first_; }
    int count() const { return stop_ - first_; }

private:
    BookLayout& book_;
    QPagedPaintDevice& device_;
    std::optional<std::vector<std::vector<PlacedLine>>> lines_;
    std::unique_ptr<QPainter> painter_;
    int first_ = 0, stop_ = 0, page_ = 0;
    bool fit_page_ = false;
};

}  // namespace evrelle::layout
