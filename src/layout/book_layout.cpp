#include "layout/book_layout.h"

#include "common/error.h"
#include "layout/completeness.h"
#include "model/mapping/document_format.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <atomic>
#include <limits>
#include <cmath>

namespace evrelle::layout {

namespace slot = model::slot;
using model::units;

namespace {
// Beyond this many edits since the last refresh, mapping each block back costs more than laying
// the book out again.
constexpr size_t MAX_REUSED_CHANGES = 64;
// A reader of the placed lines asks once per refresh pass, a few layout refreshes apart at most.
constexpr size_t MAX_REMEMBERED_REFRESHES = 8;

quint64 next_layout_serial() {
    static std::atomic<quint64> last{0};
    return ++last;
}

// The most pages added to the limit per step of a layout that holds only the first pages: few
// enough that a step of prose stays a few milliseconds, enough that copying the map's lines per
// step is nothing beside laying them out.
constexpr int HEAD_STEP = 16;
// The pages of a first step, before what a page costs is known.
constexpr int FIRST_STEP = 2;

// Swallows the ticks of the toolkit's own lazy-layout timer (the one of ten milliseconds; its
// size-report timer fires at once and stops itself, so it passes).
class LazyLayoutHold final : public QObject {
public:
    explicit LazyLayoutHold(QObject& layout) : layout_(layout) { layout_.installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &layout_ || event->type() != QEvent::Timer) return false;
        const int id = static_cast<QTimerEvent*>(event)->timerId();
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(layout_.thread());
        if (!dispatcher) return false;
        for (const QAbstractEventDispatcher::TimerInfo& timer : dispatcher->registeredTimers(&layout_))
            if (timer.timerId == id) return timer.interval > 0;
        return false;
    }

private:
    QObject& layout_;
};
}  // namespace

QRectF DocumentGeometry::blockBoundingRect(const QTextBlock& block) const {
    return document_.documentLayout()->blockBoundingRect(block);
}

QRectF DocumentGeometry::frameBoundingRect(QTextFrame* frame) const {
    return document_.documentLayout()->frameBoundingRect(frame);
}

int DocumentGeometry::hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const {
    return document_.documentLayout()->hitTest(point, accuracy);
}

BookLayout::BookLayout(QTextDocument& document, const model::ProjectRecord& project, const Registry& registry,
                       std::optional<int> first_pages)
    : document_(document),
      serial_(next_layout_serial()),
      project_(project),
      hooks_(registry.get<LayoutHooks>()),
      native_geometry_(document),
      object_characters_(document) {
    // Settling the pagination first spares laying a freshly filled book out twice.
    choose_page_map_kind();
    // A wrap layout is built whole: a book whose text flows around an object is laid out whole at
    // once. Pictures in the text and objects over the pages move no line of it, so a book with them
    // opens with its first pages like any other.
    if (first_pages && page_map_ != PageMapKind::wrap) {
        head_ = std::max(1, *first_pages);
        lazy_hold_ = std::make_unique<LazyLayoutHold>(*document_.documentLayout());
    } else {
        pages_ = std::max(1, document_.pageCount());
    }
    change_connection_ = QObject::connect(&document_, &QTextDocument::contentsChange,
                                          [this](int position, int removed, int added) { changed(position, removed, added); });
    commit_connection_ = QObject::connect(&document_, &QTextDocument::contentsChanged, [this] { committed(); });
    refresh();
}

BookLayout::~BookLayout() { close(); }

void BookLayout::close() {
    QObject::disconnect(change_connection_);
    QObject::disconnect(commit_connection_);
    lazy_hold_.reset();
}

// ---- a layout that holds the first pages ----

void BookLayout::raise_head(int pages) {
    // A layout that cannot refresh now (suspended, or inside its own refresh) answers from what it holds.
    if (!head_ || pages <= *head_ || refreshing_ || !layout_enabled(document_) || !document_.isLayoutEnabled()) return;
    head_ = pages;
    const PlacedPages* map = placed_pages();
    // The map so far is taken over up to its last item; nothing of it changed.
    mark_dirty(QStringLiteral("layout continued"), map && !map->whole() ? map->placed_until() : 0);
    const int counted = pages_;
    refresh();
    if (extended_ && (pages_ != counted || !head_)) extended_();
}

bool BookLayout::extend(double budget_ms) {
    QElapsedTimer clock;
    clock.start();
    while (head_) {
        const int limit = *head_;
        const double started = double(clock.nsecsElapsed()) / 1e6;
        // A step takes the pages the time left pays for at what the last steps cost a page; the
        // first one takes few until the cost is known.
        const int step = page_ms_ > 0 ? std::clamp(int((budget_ms - started) / page_ms_), 1, HEAD_STEP) : FIRST_STEP;
        raise_head(limit > std::numeric_limits<int>::max() - step ? std::numeric_limits<int>::max() : limit + step);
        const double spent = double(clock.nsecsElapsed()) / 1e6;
        if (head_ == limit) break;
        // Half the weight to the last step: the toolkit lays the text out in pieces of a few pages,
        // so one step may find its pages laid out already and the next pay for them.
        const double cost = (spent - started) / step;
        page_ms_ = page_ms_ > 0 ? (page_ms_ + cost) / 2 : cost;
        if (spent >= budget_ms) break;
    }
    return !head_;
}

void BookLayout::finish() {
    if (head_) raise_head(std::numeric_limits<int>::max());
}

int BookLayout::settled_pages() const {
    const PlacedPages* map = placed_pages();
    if (!head_) return pages_;
    return map ? std::min(pages_, map->settled_pages()) : 0;
}

void BookLayout::reach_page(int page) {
    if (head_ && page >= settled_pages())
        raise_head(int(std::min<long long>(std::numeric_limits<int>::max(), (long long)std::max(page, *head_) + HEAD_STEP)));
}

void BookLayout::reach_source(double y) {
    while (head_) {
        const PlacedPages* map = placed_pages();
        if (map && !map->lines().empty() && map->lines().back().source + map->lines().back().height > y) return;
        // Doubling keeps a far place a handful of steps away.
        const int limit = *head_;
        raise_head(limit > std::numeric_limits<int>::max() / 2 ? std::numeric_limits<int>::max() : limit * 2);
        if (head_ == limit) return;
    }
}

double BookLayout::setting(const char* key, double fallback) const {
    return json_number(json_member(settings(), key, null_json())).value_or(fallback);
}

double BookLayout::top_margin() const { return units(setting("top", 1440)); }

namespace {
bool landscape(const Json& settings) { return json_text(settings, "orientation", {}) == QLatin1String("landscape"); }
}  // namespace

double BookLayout::width() const {
    return units(landscape(settings()) ? setting("height", 15840) : setting("width", 12240));
}

double BookLayout::height() const {
    return units(landscape(settings()) ? setting("width", 12240) : setting("height", 15840));
}

double BookLayout::body_width() const { return document_.pageSize().width(); }
double BookLayout::body_height() const { return model::body_size(settings()).height(); }

// ---- invalidation and refresh ----

void BookLayout::invalidate(const QString& reason, int position, bool full) {
    // The caller's change is none of the recorded edits: every block is checked again.
    unrecorded_ = true;
    if (full) {
        full_rebuild_ = true;
        read_formats_ = 0;
        any_suppression_ = false;
    }
    mark_dirty(reason, position);
}

void BookLayout::mark_dirty(const QString& reason, int position) {
    dirty_ = dirty_ ? std::min(*dirty_, position) : position;
    reason_ = reason;
    objects_stamp_.reset();
    objects_.clear();
    suppression_stamp_.reset();
    suppressions_.clear();
}

void BookLayout::changed(int position, int removed, int added) {
    mark_dirty(QStringLiteral("content/format change"), position);
    changes_.push_back({position, removed, added});
    flow_stale_ = true;
    object_characters_.changed(document_, position, removed, added);
}

void BookLayout::committed() { mark_dirty(QStringLiteral("content/format commit"), dirty_.value_or(0)); }

int BookLayout::rebuild(const QString& reason) {
    invalidate(reason, 0, true);
    return refresh();
}

BookLayout::Key BookLayout::make_key() const {
    const Json& s = settings();
    auto value = [&](const char* key) -> const Json& { return json_member(s, key, null_json()); };
    const Json& tab_width = value("tabWidth");
    const Json& widow_orphan = value("widowOrphanControl");
    return {document_.revision(),
            Json::array({body_width(), body_height(), value("font"), value("fontSize"),
                         tab_width.is_null() ? Json(720) : tab_width,
                         Json::array({value("inside"), value("outside"), value("gutter"), value("top"), value("mirrored")}),
                         widow_orphan.is_null() ? Json(true) : widow_orphan})};
}

int BookLayout::refresh() {
    if (refreshing_) return pages_;
    // A toolkit layout that is paused cannot be completed; the pages wait for it like for a
    // suspended page layout.
    if (!layout_enabled(document_) || !document_.isLayoutEnabled()) {
        key_.reset();
        dirty_ = 0;
        unrecorded_ = true;
        return pages_;
    }
    Key key = make_key();
    if (key_ && *key_ == key && !dirty_ && !full_rebuild_) return pages_;

    refreshing_ = true;
    struct Guard {
        bool& flag;
        ~Guard() { flag = false; }
    } guard{refreshing_};

    const bool settings_changed = key_ && key_->settings != key.settings;
    if (full_rebuild_) object_characters_.rescan(document_);

    // The page map is chosen before the layout is checked: a document configured from the settings
    // arrives paginated and is switched to its continuous layout here, before it is completed.
    choose_page_map_kind();
    // What lays the whole book out again, or makes the text flow around an object, ends the
    // partial layout.
    if (head_ && (full_rebuild_ || settings_changed || page_map_ == PageMapKind::wrap)) head_.reset();
    bool rebuilt = false;
    if (head_) {
        // Only the edited paragraphs are checked: checking the rest would lay the whole book out.
        // One found without lines makes the whole layout again, as it does for a complete one.
        const std::optional<std::pair<int, int>> touched = touched_span();
        if (touched && !incomplete_blocks(document_, touched, false).empty()) head_.reset();
    }
    if (!head_) rebuilt = ensure_complete_layout(document_, reason_, full_rebuild_ || settings_changed, touched_span());
    if (rebuilt) {
        key_.reset();
        dirty_ = 0;
    }
    full_rebuild_ = false;
    suppression_stamp_.reset();
    suppressions_.clear();

    const int placed_from = dirty_.value_or(0);
    const bool partial = bool(head_);
    build_page_map(key, rebuilt);
    if (partial && !rebuilt) {
        // The toolkit's lazy layout, resumed after edits, has been seen to leave paragraphs without
        // lines; each paragraph is checked as it is first placed, and one without lines makes the
        // whole layout again, as it does for a complete layout.
        const PlacedPages* placed = placed_pages();
        const int until = std::min(placed ? placed->placed_until() : 0, document_.characterCount());
        if (placed && !incomplete_blocks(document_, std::pair{placed_from, until}, false).empty()) {
            head_.reset();
            lazy_hold_.reset();
            rebuilt = ensure_complete_layout(document_, reason_, true);
            key_.reset();
            dirty_ = 0;
            build_page_map(key, rebuilt);
        }
    }

    ++placements_;
    const PlacedPages* placed = placed_pages();
    if (wrapped_ || !placed)
        replaced_.push_back({placements_, 0, std::numeric_limits<int>::max()});
    else
        replaced_.push_back({placements_, placed->first_placed_page(), placed->last_placed_page()});
    if (replaced_.size() > MAX_REMEMBERED_REFRESHES) replaced_.pop_front();
    last_reflow_ = Reflow{reason_, rebuilt, dirty_.value_or(0)};
    key_ = std::move(key);
    dirty_.reset();
    changes_.clear();
    unrecorded_ = false;
    const PlacedPages* map = placed_pages();
    pages_ = wrapped_ ? wrapped_->pages() : std::max(1, map ? map->pages() : 1);
    if (head_ && (!map || map->whole())) head_.reset();
    if (!head_) lazy_hold_.reset();
    return pages_;
}

std::pair<int, int> BookLayout::replaced_pages_since(long long since) const {
    const std::pair<int, int> unknown{0, std::numeric_limits<int>::max()};
    if (!lines_current() || wrapped_) return unknown;
    if (since > placements_) return unknown;
    if (since == placements_) return {pages_, -1};
    if (replaced_.empty() || replaced_.front().placement > since + 1) return unknown;
    std::pair<int, int> pages{pages_, -1};
    for (const Replaced& replaced : replaced_) {
        if (replaced.placement <= since) continue;
        pages.first = std::min(pages.first, replaced.first);
        pages.second = std::max(pages.second, replaced.last);
    }
    return pages;
}

bool BookLayout::lines_current() const {
    return key_ && key_->revision == document_.revision() && !dirty_ && !full_rebuild_;
}

std::optional<std::pair<int, int>> BookLayout::touched_span() const {
    // Without recorded edits (a refresh after settings, an invalidation) every block is checked.
    // An edit at the document's start is recorded like any other.
    if (changes_.empty() || changes_.size() > MAX_REUSED_CHANGES || unrecorded_ || !dirty_) return std::nullopt;
    int first = *dirty_;
    int last = 0;
    int grown = 0;
    for (const DocumentChange& change : changes_) {
        if (change.removed == 0 && change.added == 0) return std::nullopt;
        first = std::min(first, change.position);
        last = std::max(last, change.position + std::max(change.added, change.removed));
        grown += std::max(0, change.added - change.removed);
    }
    // Later edits may have moved earlier ones along; reaching further keeps each in the span.
    return std::pair{first, last + grown};
}

std::optional<EditReach> BookLayout::edit_reach() const {
    const std::optional<std::pair<int, int>> touched = touched_span();
    if (!touched) return std::nullopt;
    int shift = 0;
    for (const DocumentChange& change : changes_) shift += change.added - change.removed;
    return EditReach{touched->second, shift};
}

void BookLayout::build_page_map(const Key& key, bool rebuilt) {
    // The previous map is taken over up to the edit only while the pages keep their settings.
    const bool reuse = key_ && key_->settings == key.settings;
    const int dirty = dirty_.value_or(0);
    if (page_map_ == PageMapKind::wrap) {
        protected_.reset();
        split_.reset();
        // Blocks the edits left alone are taken over only from a flow around the same objects.
        const bool keep = wrapped_ && reuse && wrapped_->objects() == exclusions_ && !changes_.empty() &&
                          changes_.size() <= MAX_REUSED_CHANGES;
        // While an image is dragged every refresh follows a change of unrecorded extent, which
        // reuses nothing of the above; blocks whose text and formats are unchanged are still shaped
        // as before, so only their lines are placed again.
        const bool unrecorded = std::any_of(changes_.begin(), changes_.end(),
                                            [](const DocumentChange& c) { return c.removed == 0 && c.added == 0; });
        const bool same_content = !keep && wrapped_ && unrecorded && !rebuilt &&
                                  flow_settings_ == key.settings;
        std::unique_ptr<ImageFlow> previous = std::move(wrapped_);
        wrapped_ = std::make_unique<ImageFlow>(*this, exclusions_, keep || same_content ? previous.get() : nullptr,
                                               changes_, same_content ? ImageFlow::Reuse::same_content : ImageFlow::Reuse::edits);
        flow_settings_ = key.settings;
        flow_stale_ = false;
        flow_revision_ = document_.revision();
        return;
    }
    wrapped_.reset();
    if (page_map_ != PageMapKind::widow_orphan) {
        protected_.reset();
        const std::optional<std::pair<int, int>> touched = touched_span();
        split_ = std::make_unique<PlainPages>(document_, body_height(), reuse ? split_.get() : nullptr, dirty,
                                              touched ? std::optional<int>(touched->second) : std::nullopt, head_);
        return;
    }
    split_.reset();
    auto build = [this](const ProtectedPages* previous, int from) {
        return protected_builder_
                   ? protected_builder_(document_, body_height(), previous, from)
                   : std::make_unique<ProtectedPages>(document_, body_height(), previous, from, head_,
                                                      previous ? edit_reach() : std::nullopt);
    };
    std::unique_ptr<ProtectedPages> map = build(reuse ? protected_.get() : nullptr, dirty);
    if (!covers(*map)) {
        map = build(nullptr, 0);
        if (!covers(*map)) {
            // Nothing of this map is kept or reused: the next refresh recomputes from scratch.
            protected_.reset();
            key_.reset();
            dirty_ = 0;
            throw Error("Page map does not cover the complete document");
        }
    }
    protected_ = std::move(map);
}

void BookLayout::choose_page_map_kind() {
    const Json& widow_orphan = json_member(settings(), "widowOrphanControl", null_json());
    // The objects' records are read again only after a change that may have touched one.
    const QSizeF body(body_width(), body_height());
    if (exclusions_generation_ != object_characters_.generation() || exclusions_body_ != body) {
        exclusions_ = exclusions(document_, object_characters_, body);
        exclusions_generation_ = object_characters_.generation();
        exclusions_body_ = body;
    }
    page_map_ = choose_page_map(document_, object_characters_, exclusions_,
                                !widow_orphan.is_boolean() || widow_orphan.get<bool>());
    // The document never cuts its own pages. A paginating layout lays out again, on every edit,
    // each later paragraph that crosses a page boundary (a 400-page book then costs tens of
    // milliseconds a keystroke); every page map reads the continuous layout instead, the plain
    // split too (PlainPages cuts it by the toolkit's own rules).
    const QSizeF size = document_.pageSize();
    if (size.height() != -1) document_.setPageSize(QSizeF(size.width(), -1));
}

bool BookLayout::covers(const ProtectedPages& map) const { return layout::covers(document_, map); }

OrderedJson BookLayout::diagnostics(std::optional<int> scroll_maximum) {
    const Reflow reflow = last_reflow_.value_or(Reflow{QStringLiteral("unknown"), false, 0});
    return diagnostic_state(*this, reflow.reason, reflow.full, reflow.earliest, scroll_maximum);
}

// ---- geometry and mapping ----

const ImageFlow* BookLayout::wrapped() const {
    if (!wrapped_ || flow_stale_ || flow_revision_ != document_.revision()) return nullptr;
    return wrapped_.get();
}

const Geometry& BookLayout::geometry() {
    if (!wrapped_) return native_geometry_;
    refresh();
    if (const ImageFlow* flow = wrapped()) return *flow;
    return native_geometry_;
}

QTextLayout* BookLayout::text_layout(const QTextBlock& block) {
    if (!wrapped_) return block.layout();
    refresh();
    if (const ImageFlow* flow = wrapped()) return flow->text_layout(block);
    return block.layout();
}

bool BookLayout::move_cursor(QTextCursor& cursor, QTextCursor::MoveOperation operation, QTextCursor::MoveMode mode,
                             int count) {
    if (!wrapped_) return false;
    refresh();
    const ImageFlow* flow = wrapped();
    if (!flow) return false;
    const bool vertical = operation == QTextCursor::Up || operation == QTextCursor::Down;
    // Every other caret move makes the cursor store its x on the document's own line, which beside
    // an object is not where the caret stands; only a column this layout stored is kept.
    if (vertical && !(column_ && column_->first == cursor.position() && column_->second == cursor.verticalMovementX()))
        cursor.setVerticalMovementX(-1);
    if (!flow->move_cursor(cursor, operation, mode, count)) return false;
    if (vertical) column_ = std::pair{cursor.position(), cursor.verticalMovementX()};
    return true;
}

double BookLayout::left(int page) const {
    const Json& mirrored = json_member(settings(), "mirrored", null_json());
    if (mirrored.is_boolean() && mirrored.get<bool>() && page % 2 != 0) return units(setting("outside", 1440));
    return units(setting("inside", 1440) + setting("gutter", 0));
}

const PlacedPages* BookLayout::placed_pages() const {
    if (protected_) return protected_.get();
    return split_.get();
}

std::pair<double, double> BookLayout::source_bounds(const std::vector<int>& pages) {
    if (!pages.empty()) reach_page(*std::max_element(pages.begin(), pages.end()));
    if (const PlacedPages* map = placed_pages()) return map->bounds(pages);
    if (pages.empty()) return {0, 0};
    const double body = body_height();
    return {pages.front() * body, (pages.back() + 1) * body};
}

PagePoint BookLayout::body_to_page(const QPointF& point) {
    reach_source(point.y());
    if (const PlacedPages* map = placed_pages()) {
        const auto [page, local] = map->to_page(point);
        return {page, QPointF(local.x() + left(page), local.y() + top_margin())};
    }
    const double body = body_height();
    const int page = std::max(0, int(std::floor(point.y() / body)));
    return {page, QPointF(point.x() + left(page), point.y() - page * body + top_margin())};
}

QPointF BookLayout::page_to_body(int page, const QPointF& point) {
    reach_page(page);
    if (const PlacedPages* map = placed_pages())
        return map->to_source(page, QPointF(point.x() - left(page), point.y() - top_margin()));
    const double body = body_height();
    return {point.x() - left(page), std::min(body - 0.01, std::max(0.0, point.y() - top_margin())) + page * body};
}

PagePoint BookLayout::anchor_page_position(int position) {
    const QTextBlock block = document_.findBlock(std::max(0, position));
    if (!block.isValid()) return {0, QPointF(left(0), top_margin())};
    const QRectF rect = geometry().blockBoundingRect(block);
    const QTextLayout* layout = text_layout(block);
    const int offset = std::max(0, position - block.position());
    QPointF point = rect.topLeft();
    if (layout && layout->lineCount() > 0) {
        QTextLine line = layout->lineForTextPosition(offset);
        if (!line.isValid()) line = layout->lineAt(0);
        if (line.isValid()) {
            int cursor = offset;
            point = QPointF(rect.left() + line.cursorToX(&cursor), rect.top() + line.y());
        }
    }
    PagePoint result = body_to_page(point);
    result.page = std::clamp(result.page, 0, pages_ - 1);
    return result;
}

namespace {

double format_number(const QTextFormat& format, int property, double fallback) {
    return format.hasProperty(property) ? format.property(property).toDouble() : fallback;
}

// Places one axis of an anchored image inside its frame (base, span) by its alignment text.
double place(double base, double span, double size, double offset, const QString& align) {
    const QString a = align.toLower();
    if (a == QLatin1String("center") || a == QLatin1String("inside") || a == QLatin1String("outside"))
        return base + (span - size) / 2;
    if (a == QLatin1String("right") || a == QLatin1String("bottom")) return base + span - size;
    if (a == QLatin1String("left") || a == QLatin1String("top")) return base;
    return base + offset;
}

}  // namespace

PageRect BookLayout::floating_image_geometry(const QTextFragment& fragment, const QTextImageFormat& image_format) {
    double width = image_format.property(slot::IMAGE_FLOAT_WIDTH).toDouble();
    double height = image_format.property(slot::IMAGE_FLOAT_HEIGHT).toDouble();
    if (width == 0) width = 96;
    if (height == 0) height = 96;
    // A picture taller than the text area shows whole within it; its stored size stays.
    const QSizeF shown = shown_floating_size({width, height}, {body_width(), body_height()});
    width = shown.width();
    height = shown.height();
    const double x = format_number(image_format, slot::IMAGE_FLOAT_X, 0);
    const double y = format_number(image_format, slot::IMAGE_FLOAT_Y, 0);
    const std::optional<Json> anchor = model::image_anchor_data(image_format);

    if (!anchor || !fragment.isValid()) {
        // While the rest of the book is being laid out, a page beyond those counted may still come.
        const int page = std::clamp(image_format.property(slot::IMAGE_FLOAT_PAGE).toInt(), 0,
                                    head_ ? std::numeric_limits<int>::max() : pages_ - 1);
        return {page, QRectF(x, y, width, height)};
    }

    // Images imported from Word follow the paragraph that holds their character.
    const PagePoint at = anchor_page_position(fragment.position());
    const int page = at.page;
    const double page_width = this->width();
    const double page_height = this->height();
    const double body_left = left(page);
    const double body_top = top_margin();
    const double body_right = body_left + body_width();
    const double body_bottom = body_top + body_height();
    const double right_margin = std::max(0.0, page_width - body_right);
    const double bottom_margin = std::max(0.0, page_height - body_bottom);
    const Json& mirrored = json_member(settings(), "mirrored", null_json());
    const bool mirrored_odd = mirrored.is_boolean() && mirrored.get<bool>() && page % 2 != 0;

    const QString h_relative = json_text(*anchor, "hRelative", {});
    double h_base = 0, h_span = page_width;
    if (h_relative == QLatin1String("margin") || h_relative == QLatin1String("column")) {
        h_base = body_left, h_span = body_width();
    } else if (h_relative == QLatin1String("character")) {
        h_base = at.point.x(), h_span = 0;
    } else if (h_relative == QLatin1String("leftMargin")) {
        h_base = 0, h_span = body_left;
    } else if (h_relative == QLatin1String("rightMargin")) {
        h_base = body_right, h_span = right_margin;
    } else if (h_relative == QLatin1String("insideMargin")) {
        h_base = mirrored_odd ? body_right : 0, h_span = mirrored_odd ? right_margin : body_left;
    } else if (h_relative == QLatin1String("outsideMargin")) {
        h_base = mirrored_odd ? 0 : body_right, h_span = mirrored_odd ? body_left : right_margin;
    }

    const QString v_relative = json_text(*anchor, "vRelative", {});
    double v_base = 0, v_span = page_height;
    if (v_relative == QLatin1String("margin")) {
        v_base = body_top, v_span = body_height();
    } else if (v_relative == QLatin1String("paragraph") || v_relative == QLatin1String("line")) {
        v_base = at.point.y(), v_span = 0;
    } else if (v_relative == QLatin1String("topMargin")) {
        v_base = 0, v_span = body_top;
    } else if (v_relative == QLatin1String("bottomMargin")) {
        v_base = body_bottom, v_span = bottom_margin;
    }

    return {page, QRectF(place(h_base, h_span, width, x, json_text(*anchor, "hAlign", {})),
                         place(v_base, v_span, height, y, json_text(*anchor, "vAlign", {})), width, height)};
}

Suppression BookLayout::suppression(int page) {
    const std::pair<int, std::optional<Key>> stamp{document_.revision(), key_};
    if (suppression_stamp_ != stamp) {
        suppressions_.clear();
        suppression_stamp_ = stamp;
        // Few books set the flags: without a format that carries one, no page needs its
        // paragraphs placed, which costs more than the rest of a page's bands. A document only
        // ever adds formats, so only those added since the last look are read (all of them again
        // after the document was filled anew).
        const QList<QTextFormat> formats = document_.allFormats();
        if (formats.size() < read_formats_) {
            read_formats_ = 0;
            any_suppression_ = false;
        }
        any_suppression_ = any_suppression_ ||
                           std::any_of(formats.begin() + read_formats_, formats.end(), [](const QTextFormat& format) {
                               return format.isBlockFormat() && (format.boolProperty(slot::SUPPRESS_HEADER) ||
                                                                 format.boolProperty(slot::SUPPRESS_FOOTER));
                           });
        read_formats_ = formats.size();
    }
    if (!any_suppression_) return {};
    reach_page(page);
    if (const auto found = suppressions_.find(page); found != suppressions_.end()) return found->second;

    const double low = source_bounds({page}).first;
    const int hit = geometry().hitTest(QPointF(0, low + 1), Qt::FuzzyHit);
    Suppression result;
    for (QTextBlock block = document_.findBlock(std::max(0, hit)); block.isValid(); block = block.next()) {
        const QTextLayout* layout = text_layout(block);
        const double first_line = layout && layout->lineCount() > 0 ? layout->lineAt(0).y() : 0;
        const int block_page = body_to_page(geometry().blockBoundingRect(block).topLeft() + QPointF(0, first_line)).page;
        if (block_page > page) break;
        if (block_page != page) continue;
        const QTextBlockFormat format = block.blockFormat();
        result.no_header = result.no_header || format.boolProperty(slot::SUPPRESS_HEADER);
        result.no_footer = result.no_footer || format.boolProperty(slot::SUPPRESS_FOOTER);
    }
    suppressions_[page] = result;
    return result;
}

}  // namespace evrelle::layout
