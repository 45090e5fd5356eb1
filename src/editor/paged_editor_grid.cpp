// The page grid, zoom and scrolling: where the pages stand on screen. Pagination never depends on
// any of it.
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "layout/book_layout.h"

#include <QResizeEvent>
#include <QScopeGuard>
#include <QHelpEvent>
#include <QScrollBar>
#include <QScrollEvent>
#include <QScrollPrepareEvent>
#include <QScroller>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace evrelle::editor {

namespace {
// Halves go to the even neighbour, as every rounding of the page grid does.
int rounded(double value) { return int(std::nearbyint(value)); }
// Floors towards minus infinity where a plain cast would cut towards zero: -0.02 gives -1, not 0.
// visible_pages can pass a negative quotient near the top and clamps the result. The divisor must
// not be zero.
int floor_div(double a, double b) { return int(std::floor(a / b)); }
}  // namespace

// Zoom scales the finished page size: a page 600 wide at zoom 1.5 takes 900 viewport pixels.
QSizeF PagedEditor::layout_size() const {
    return {core_->page_layout().width() * zoom_, core_->page_layout().height() * zoom_};
}

int PagedEditor::page_columns() const {
    if (!multiple_pages_) return 1;
    const double available = std::max(1, viewport()->width() - 48);
    // n columns need n widths but n - 1 gaps, so one gap is added to the room before dividing.
    // With 1000 available, pages 480 wide and a gap of 20, 1020 / 500 gives 2 columns.
    const int columns = floor_div(available + gap_, std::max(1.0, layout_size().width() + gap_));
    // One column remains even when a page is wider than the viewport, and there are no more
    // columns than pages. The inner max keeps the upper bound of clamp from falling below the
    // lower one in a document with no pages.
    return std::clamp(columns, 1, std::max(1, core_->page_layout().pages()));
}

int PagedEditor::page_rows() const {
    const int columns = page_columns();
    // Rounds up so that a part-filled last row counts: 7 pages in 3 columns give 9 / 3 = 3 rows.
    // No pages still count as one row.
    return std::max(1, (core_->page_layout().pages() + columns - 1) / columns);
}

double PagedEditor::grid_width() const {
    const int columns = page_columns();
    return columns * layout_size().width() + (columns - 1) * gap_;
}

// The grid is centred and stays at least 24 pixels from the left edge.
double PagedEditor::grid_left() const { return std::max(24.0, (viewport()->width() - grid_width()) / 2); }

// Gives the page's top left corner in viewport pixels, with the scroll values already subtracted,
// so it is valid only until the next scroll. Page 5 in 3 columns stands in row 1, column 2. Pages
// off screen get an origin too, possibly a negative one.
QPointF PagedEditor::page_origin(int page) const {
    const int columns = page_columns();
    const int row = floor_div(page, columns);
    const int column = page - row * columns;
    const QSizeF size = layout_size();
    return {grid_left() + column * (size.width() + gap_) - horizontalScrollBar()->value(),
            gap_ + row * (size.height() + gap_) - verticalScrollBar()->value()};
}

// Returns a half-open range of whole rows, first included and second excluded. A page in it may
// still be out of sight sideways or touch the view with just its gap.
std::pair<int, int> PagedEditor::visible_pages() const {
    const int columns = page_columns();
    const double stride = layout_size().height() + gap_;
    const int v = verticalScrollBar()->value();
    const int first_row = std::max(0, floor_div(v - gap_, stride));
    // With a stride of 1000, a gap of 20, a scroll value of 1500 and a height of 800, the first
    // row is floor(1480 / 1000) = 1 and the end row floor(2300 / 1000) + 1 = 3, so rows 1 and 2
    // are covered.
    const int end_row = std::min(page_rows(), floor_div(v + viewport()->height(), stride) + 1);
    const int first = first_row * columns;
    // The last row may be part full, hence the limit to the page count. The outer max turns a view
    // scrolled past the last page into an empty range instead of a reversed one.
    return {first, std::max(first, std::min(core_->page_layout().pages(), end_row * columns))};
}

// Takes a point in viewport pixels, the same space as page_origin. Gaps and the workspace around
// the grid belong to no page and give nullopt.
std::optional<int> PagedEditor::page_at(const QPointF& point) const {
    const auto [first, last] = visible_pages();
    const QSizeF size = layout_size();
    for (int page = first; page < last; ++page)
        if (QRectF(page_origin(page), size).contains(point)) return page;
    return std::nullopt;
}

// The page that holds the top of the caret. It needs at least one page for the clamp bounds to be
// in order; ruler_caret and zoom_anchor_at test for that before they call it.
int PagedEditor::active_page() {
    const int page = core_->page_layout().body_to_page(core_->cursor_body_rect().topLeft()).page;
    return std::clamp(page, 0, core_->page_layout().pages() - 1);
}

// Derives the scroll ranges from the current zoom, gap, columns and viewport size. Run it after
// changing one of these and before setting a scroll value, because QScrollBar cuts values to the
// range it has at that moment.
void PagedEditor::update_scrollbars() {
    const QSizeF size = layout_size();
    const int width = viewport()->width();
    const int height = viewport()->height();

    // Each row brings its own gap and one more stands above the first: 3 rows of 1000 with a gap
    // of 20 in a viewport of 800 give 20 + 3060 - 800 = 2280.
    int vertical_maximum = std::max(0, rounded(gap_ + page_rows() * (size.height() + gap_) - height));
    // The floor can raise the maximum but not lower it, so positions past the end of the pages
    // stay reachable while it is set.
    if (focus_scroll_floor_) vertical_maximum = std::max(vertical_maximum, *focus_scroll_floor_);
    QScrollBar* vertical = verticalScrollBar();
    vertical->setPageStep(height);
    vertical->setSingleStep(std::max(12, rounded(core().document()->defaultFont().pixelSize() * 1.4 * zoom_)));
    vertical->setRange(0, vertical_maximum);

    QScrollBar* horizontal = horizontalScrollBar();
    horizontal->setSingleStep(std::max(12, rounded(24 * zoom_)));
    horizontal->setPageStep(width);
    // A grid wider than the viewport keeps 24 pixels of workspace on both sides.
    horizontal->setRange(0, std::max(0, rounded(grid_width() + 48 - width)));

    // The rulers lie in the margins that set_ruler_visible reserves and take their length from the
    // viewport, so they must be placed again whenever it moves or changes size.
    const QRect area = viewport()->geometry();
    if (ruler_) {
        ruler_->setGeometry(area.left(), frameWidth(), area.width(), RULER_SIZE);
        ruler_->update();
    }
    if (vertical_ruler_) {
        vertical_ruler_->setGeometry(frameWidth(), area.top(), RULER_SIZE, area.height());
        vertical_ruler_->update();
    }
}

std::optional<PagedEditor::RulerCaret> PagedEditor::ruler_caret() {
    const QTextCursor& cursor = core_->cursor();
    // There is no single caret state to show with a selection, an open text box editor or no
    // pages. The page test also has to come before active_page below.
    if (cursor.hasSelection() || !text_box_editor_.isNull() || core_->page_layout().pages() < 1) return std::nullopt;
    const QTextBlock block = cursor.block();
    const QTextList* list = block.textList();
    return RulerCaret{active_page(), block.blockNumber(), block.blockFormat(), list ? list->format() : QTextListFormat()};
}

void PagedEditor::update_rulers_for_caret() {
    if (!ruler_ && !vertical_ruler_) return;
    // Scrolling, zoom, the page grid, page settings and colours repaint the rulers themselves.
    const std::optional<RulerCaret> caret = ruler_caret();
    // Compares with the state recorded at the last paint, so typing within one paragraph, which
    // leaves page, block and formats equal, costs no repaint. Without a caret state there is
    // nothing to compare and the ruler is repainted each time.
    if (ruler_ && (!caret || caret != ruler_painted_)) ruler_->update();
    if (vertical_ruler_ && (!caret || caret != vertical_ruler_painted_)) vertical_ruler_->update();
}

bool PagedEditor::eventFilter(QObject* watched, QEvent* event) {
    // The state is recorded as the paint event arrives, before the ruler handles it, so
    // update_rulers_for_caret compares with what is really on screen. The event itself goes on to
    // the base class.
    if (event->type() == QEvent::Paint && (watched == ruler_ || watched == vertical_ruler_))
        (watched == ruler_ ? ruler_painted_ : vertical_ruler_painted_) = ruler_caret();
    return QAbstractScrollArea::eventFilter(watched, event);
}

void PagedEditor::set_ruler_visible(bool visible) {
    ruler_visible_ = visible;
    const bool room = visible && (ruler_ || vertical_ruler_);
    // A margin is reserved just for a ruler that exists. It has to be set before
    // update_scrollbars, which reads the viewport geometry that results from it.
    setViewportMargins(room && vertical_ruler_ ? RULER_SIZE : 0, room && ruler_ ? RULER_SIZE : 0, 0, 0);
    if (ruler_) ruler_->setVisible(visible);
    if (vertical_ruler_) vertical_ruler_->setVisible(visible);
    update_scrollbars();
    viewport()->update();
}

// Refreshes what is placed through page_origin. The view mode setters call it directly as well,
// since the grid may have changed while the scroll value stayed the same.
void PagedEditor::scrolled() {
    position_text_box_editor();
    viewport()->update();
    if (ruler_) ruler_->update();
    if (vertical_ruler_) vertical_ruler_->update();
    emit visibleChanged();
}

// Scrolling repaints the whole viewport: the pages are drawn from the scroll values.
void PagedEditor::scrollContentsBy(int, int) { viewport()->update(); }

// ---- zoom ----

std::optional<ZoomAnchor> PagedEditor::zoom_anchor_at(const QPointF& point) {
    if (core_->page_layout().pages() < 1) return std::nullopt;
    std::optional<int> page = page_at(point);
    if (!page) {
        // Over a gap or the workspace: the nearest visible page keeps its point.
        const auto [first, last] = visible_pages();
        double best = 0;
        for (int candidate = first; candidate < last; ++candidate) {
            const QRectF rect(page_origin(candidate), layout_size());
            // Distance from the point to the page along one axis, zero when the point lies within
            // its span: x = 90 against a page from 100 to 500 gives 10.
            const double dx = std::max({rect.left() - point.x(), 0.0, point.x() - rect.right()});
            const double dy = std::max({rect.top() - point.y(), 0.0, point.y() - rect.bottom()});
            const double distance = dx * dx + dy * dy;
            // The first candidate is taken whatever its distance; after that the strict comparison
            // lets the earlier page win a tie.
            if (!page || distance < best) page = candidate, best = distance;
        }
    }
    if (!page) page = active_page();
    // The offset is kept in unzoomed page units so that it survives the change: 300 pixels at zoom
    // 1.5 are stored as 200 and come back as 400 pixels at zoom 2.
    return ZoomAnchor{*page, (point - page_origin(*page)) / std::max(0.01, zoom_), point};
}

void PagedEditor::restore_anchor(const ZoomAnchor& anchor) {
    const int page = std::clamp(anchor.page, 0, core_->page_layout().pages() - 1);
    // page_origin already contains the current scroll values, so the bars move by the difference:
    // a target at 650 that belongs at 400 adds 250 to the scroll value. Both differences come from
    // this one target, taken before either bar moves.
    const QPointF target = page_origin(page) + anchor.local * zoom_;
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + rounded(target.x() - anchor.viewport.x()));
    verticalScrollBar()->setValue(verticalScrollBar()->value() + rounded(target.y() - anchor.viewport.y()));
}

void PagedEditor::set_zoom(double percent) {
    // A pending anchor, left by the wheel or by fit_print_page, serves one zoom and is cleared at
    // once. Otherwise the centre of the viewport stays put, and it must be measured before zoom_
    // changes.
    std::optional<ZoomAnchor> anchor = pending_anchor_;
    pending_anchor_.reset();
    if (!anchor) anchor = zoom_anchor_at(QRectF(viewport()->rect()).center());
    zoom_in_progress_ = anchor;
    zoom_ = std::clamp(percent / 100.0, 0.5, 2.0);
    update_scrollbars();
    if (anchor) restore_anchor(*anchor);
    // Scroll ranges settle once the event loop has run; a second pass puts the anchor back.
    const int serial = ++zoom_serial_;
    QTimer::singleShot(0, this, [this, serial] { deferred_zoom_pass(serial); });
    position_text_box_editor();
    viewport()->update();
    if (ruler_) ruler_->update();
    if (vertical_ruler_) vertical_ruler_->update();
    emit visibleChanged();
}

void PagedEditor::deferred_zoom_pass(int serial) {
    // Each set_zoom queues a pass with its own serial. After three quick wheel steps the first two
    // passes stop here and the last one settles the view.
    if (serial != zoom_serial_) return;
    update_scrollbars();
    if (zoom_in_progress_) restore_anchor(*zoom_in_progress_);
    // From here on a resize no longer pulls the view back to the zoom point.
    zoom_in_progress_.reset();
    position_text_box_editor();
    viewport()->update();
    if (ruler_) ruler_->update();
    if (vertical_ruler_) vertical_ruler_->update();
    emit visibleChanged();
}

void PagedEditor::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    update_scrollbars();
    // A resize in the middle of a zoom shifts the centred grid and can change the columns, so the
    // anchor is applied again.
    if (zoom_in_progress_) restore_anchor(*zoom_in_progress_);
    emit visibleChanged();
}

void PagedEditor::wheelEvent(QWheelEvent* event) {
    // Whatever the wheel scrolled, a lifted selection's target is what is under the pointer now.
    const auto retarget = qScopeGuard([this] {
        // Runs on every way out of this method, after the bars have moved, so the target matches
        // the new scroll position.
        if (moving_selection()) update_move_target(move_mouse_pos_);
    });
    core_->cancel_reveal_after_reflow();
    // A running kinetic scroll would otherwise keep writing its own position to the vertical bar.
    scroller_->stop();
    if (event->modifiers() & Qt::ControlModifier) {
        const int delta = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->pixelDelta().y();
        if (delta != 0) {
            pending_anchor_ = zoom_anchor_at(event->position());
            EditorHost* window_host = host();
            // The host gets the step first. Without a host, or when it declines, the zoom changes
            // here by 10 points within 50 to 200, from 100 to 110 for example.
            if (!window_host || !window_host->step_zoom(delta > 0 ? 1 : -1))
                set_zoom(std::clamp(rounded(zoom_ * 100) + (delta > 0 ? 10 : -10), 50, 200));
            event->accept();
            return;
        }
    }
    const QPoint pixels = event->pixelDelta();
    if (!pixels.isNull()) {
        const bool sideways = (event->modifiers() & Qt::ShiftModifier) || std::abs(pixels.x()) > std::abs(pixels.y());
        // With Shift held and no sideways movement, the vertical amount drives the horizontal bar:
        // a delta of (0, -40) scrolls 40 pixels to the right.
        const int amount = sideways && pixels.x() != 0 ? pixels.x() : pixels.y();
        QScrollBar* bar = sideways ? horizontalScrollBar() : verticalScrollBar();
        bar->setValue(bar->value() - amount);
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

// ---- view modes ----

double PagedEditor::page_top_in_viewport(int page) const { return page_origin(page).y(); }

// Scrolls so that the page's top returns to the height it had in the viewport: a top at 1040 in
// the content that stood at 100 needs the value 940. The row is worked out anew because the
// columns may have changed.
void PagedEditor::keep_page_height(int page, double former_top) {
    const int row = floor_div(page, page_columns());
    const double content_top = gap_ + row * (layout_size().height() + gap_);
    verticalScrollBar()->setValue(rounded(content_top - former_top));
}

void PagedEditor::set_writing_view(bool writing) {
    const int page = active_page();
    // Must be read before the gap and columns change, as it is the height to restore. Writing view
    // forces a single column, and leaving it does not bring multiple pages back.
    const double former_top = page_top_in_viewport(page);
    if (writing) multiple_pages_ = false;
    gap_ = writing ? WRITING_GAP : GAP;
    update_scrollbars();
    keep_page_height(page, former_top);
    ensure_cursor_visible();
    scrolled();
}

void PagedEditor::set_multiple_pages(bool enabled) {
    if (enabled == multiple_pages_) {
        update_scrollbars();
        viewport()->update();
        return;
    }
    const int page = active_page();
    const double former_top = page_top_in_viewport(page);
    multiple_pages_ = enabled;
    if (enabled) gap_ = GAP;
    update_scrollbars();
    keep_page_height(page, former_top);
    ensure_cursor_visible();
    scrolled();
}

int PagedEditor::fit_print_page() {
    const int page = active_page();
    const double available_width = std::max(1, viewport()->width() - 48);
    const double available_height = std::max(1, viewport()->height() - 56);
    const layout::BookLayout& pages = core().page_layout();
    const double scale = std::min(available_width / pages.width(), available_height / pages.height());
    // Cutting the fraction keeps the page within the room, and the limits stop it from growing
    // past 100 or shrinking below 50. A page of 800 by 1250 with 800 by 1000 available gives
    // min(1, 0.8), so 80.
    const int percent = std::clamp(int(100 * scale), 50, 100);
    const double left = std::max(24.0, (viewport()->width() - pages.width() * percent / 100.0) / 2);
    // Local point (0, 0) is the page's corner, so set_zoom brings that corner to the left and top
    // chosen here instead of keeping the centre.
    pending_anchor_ = ZoomAnchor{page, QPointF(0, 0), QPointF(left, gap_)};
    set_zoom(percent);
    setFocus();
    return percent;
}

// ---- viewport events: kinetic scrolling and touch ----

bool PagedEditor::viewportEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::ScrollPrepare: {
        auto* prepare = static_cast<QScrollPrepareEvent*>(event);
        prepare->setViewportSize(viewport()->size());
        // Kinetic scrolling is vertical only.
        prepare->setContentPosRange(QRectF(0, 0, 0, verticalScrollBar()->maximum()));
        // QScroller starts from this position and sends its progress back as Scroll events, which
        // the next case turns into scroll bar values.
        prepare->setContentPos(QPointF(0, verticalScrollBar()->value()));
        prepare->accept();
        return true;
    }
    case QEvent::Scroll: {
        auto* scroll = static_cast<QScrollEvent*>(event);
        verticalScrollBar()->setValue(rounded(scroll->contentPos().y()));
        scroll->accept();
        return true;
    }
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        if (touch_event(static_cast<QTouchEvent*>(event))) return true;
        break;
    case QEvent::ToolTip: {
        auto* help = static_cast<QHelpEvent*>(event);
        if (show_link_tip(help->pos(), help->globalPos())) return true;
        break;
    }
    case QEvent::UngrabMouse:
        // Once the mouse grab is lost the release may not arrive, so drags in progress are ended
        // here.
        stop_selection_drag();
        finish_table_resize();
        break;
    default:
        break;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

}  // namespace evrelle::editor
