// The caret on screen, hit testing of screen points (also between and beside the pages) and
// keeping the caret in view.
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "layout/book_layout.h"

#include <QScrollBar>
#include <QTextDocument>
#include <algorithm>
#include <cmath>

namespace evrelle::editor {

QRectF PagedEditor::caret_rect() {
    const QRectF body = core_->cursor_body_rect();
    const layout::PagePoint at = core().page_layout().body_to_page(body.topLeft());
    // The page is not limited: a caret beyond the page count still gets a rectangle.
    return {page_origin(at.page) + at.point * zoom_, QSizeF(std::max(1.0, zoom_), body.height() * zoom_)};
}

QRectF PagedEditor::cursor_view_rect(const QTextCursor& cursor) {
    const QRectF body = core_->cursor_body_rect(cursor);
    const layout::PagePoint at = core().page_layout().body_to_page(body.topLeft());
    const int page = std::clamp(at.page, 0, core().page_layout().pages() - 1);
    return {page_origin(page) + at.point * zoom_,
            QSizeF(std::max(1.5, body.width() * zoom_), std::max(12.0, body.height() * zoom_))};
}

int PagedEditor::hit(const QPointF& point) {
    std::optional<int> page = page_at(point);
    if (!page) {
        // The gap right of and below a page belongs to that page; the workspace above and left of
        // the grid to the first row and column; an empty cell of the last row to the last page.
        const QSizeF size = layout_size();
        const int columns = page_columns();
        const int rows = page_rows();
        const double x = point.x() + horizontalScrollBar()->value() - grid_left();
        const double y = point.y() + verticalScrollBar()->value() - gap_;
        const int column = std::clamp(int(std::floor(x / std::max(1.0, size.width() + gap_))), 0, columns - 1);
        const int row = std::clamp(int(std::floor(y / std::max(1.0, size.height() + gap_))), 0, rows - 1);
        page = std::min(core().page_layout().pages() - 1, row * columns + column);
    }
    const QPointF local = (point - page_origin(*page)) / zoom_;
    const QPointF body = core().page_layout().page_to_body(*page, local);
    const int position = core().page_layout().geometry().hitTest(body, Qt::FuzzyHit);
    return std::clamp(position, 0, std::max(0, core().document()->characterCount() - 1));
}

void PagedEditor::ensure_cursor_visible() {
    if (!isVisible() || core_->reflow_pending()) return;
    const QRectF r = caret_rect();
    const int width = viewport()->width();
    const int height = viewport()->height();
    // A caret closer than 20 pixels to an edge ends 30 pixels inside it; one farther in stays.
    QScrollBar* vertical = verticalScrollBar();
    if (r.top() < 20)
        vertical->setValue(vertical->value() + int(std::nearbyint(r.top())) - 30);
    else if (r.bottom() > height - 20)
        vertical->setValue(vertical->value() + int(std::nearbyint(r.bottom() - height)) + 30);
    QScrollBar* horizontal = horizontalScrollBar();
    if (r.left() < 20)
        horizontal->setValue(horizontal->value() + int(std::nearbyint(r.left())) - 30);
    else if (r.right() > width - 20)
        horizontal->setValue(horizontal->value() + int(std::nearbyint(r.right() - width)) + 30);
}

}  // namespace evrelle::editor
