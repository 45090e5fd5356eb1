// The caret: its rectangle in the body and on screen, hit testing of screen points (also between
// and beside the pages), keeping the caret in view, and `cursor_updated`, the end of every move.
#include "editor/paged_editor.h"

#include "editor/document_state.h"
#include "model/mapping/document_format.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace evrelle::editor {

QRectF PagedEditor::cursor_body_rect(const std::optional<QTextCursor>& given) {
    const QTextCursor& cursor = given ? *given : cursor_;
    const QTextBlock block = cursor.block();
    const QRectF rect = page_layout_->geometry().blockBoundingRect(block);
    const QTextLayout* layout = page_layout_->text_layout(block);
    const int offset = cursor.position() - block.position();
    const QTextLine line = layout ? layout->lineForTextPosition(offset) : QTextLine();
    if (!line.isValid()) {
        // Not laid out yet: a caret as tall as a line of the default font would be.
        const double height = std::max(12.0, document_->defaultFont().pixelSize() * 1.2);
        return {rect.topLeft(), QSizeF(1.2, height)};
    }
    return {rect.left() + line.cursorToX(offset), rect.top() + line.y(), 1.2, line.height()};
}

QRectF PagedEditor::caret_rect() {
    const QRectF body = cursor_body_rect();
    const layout::PagePoint at = page_layout_->body_to_page(body.topLeft());
    // The page is not limited: a caret beyond the page count still gets a rectangle.
    return {page_origin(at.page) + at.point * zoom_, QSizeF(std::max(1.0, zoom_), body.height() * zoom_)};
}

QRectF PagedEditor::cursor_view_rect(const QTextCursor& cursor) {
    const QRectF body = cursor_body_rect(cursor);
    const layout::PagePoint at = page_layout_->body_to_page(body.topLeft());
    const int page = std::clamp(at.page, 0, page_layout_->pages() - 1);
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
        page = std::min(page_layout_->pages() - 1, row * columns + column);
    }
    const QPointF local = (point - page_origin(*page)) / zoom_;
    const QPointF body = page_layout_->page_to_body(*page, local);
    const int position = page_layout_->geometry().hitTest(body, Qt::FuzzyHit);
    return std::clamp(position, 0, std::max(0, document_->characterCount() - 1));
}

void PagedEditor::ensure_cursor_visible() {
    if (!isVisible() || reflow_timer_.isActive()) return;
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

void PagedEditor::clear_text_box_insertion_format() {
    // Text typed right after a text box's anchor must never become part of the box.
    if (!cursor_.hasSelection() && model::text_box_data(cursor_.charFormat()))
        cursor_.setCharFormat(manuscript_char_format(project_.settings));
}

void PagedEditor::clear_drop_cap_insertion_format() {
    if (cursor_.hasSelection()) return;
    const QTextBlock block = cursor_.block();
    if (block.blockFormat().intProperty(model::slot::DROP_CAP_LINES) < 2) return;
    if (!cursor_.charFormat().hasProperty(model::slot::DROP_CAP_SOURCE_DATA)) return;
    const std::optional<int> end = drop_cap_span_end(block);
    if (end && cursor_.position() - block.position() >= *end)
        cursor_.setCharFormat(normal_drop_cap_insertion_format(block));
}

void PagedEditor::cursor_updated(bool reveal) {
    clear_text_box_insertion_format();
    clear_drop_cap_insertion_format();
    caret_visible_ = true;
    if (ruler_) ruler_->update();
    if (vertical_ruler_) vertical_ruler_->update();
    const bool pending = reflow_timer_.isActive();
    if (pending) reveal_after_reflow_ = true;

    // The caret is never on a page that cannot be scrolled to.
    const int caret_page = page_layout_->body_to_page(cursor_body_rect().topLeft()).page + 1;
    if (!pending && caret_page > page_layout_->pages()) {
        page_layout_->raise_pages(caret_page);
        update_scrollbars();
    }
    if (reveal) ensure_cursor_visible();
    viewport()->update();
    emit positionChanged();
    if (QInputMethod* input = QGuiApplication::inputMethod(); input && hasFocus())
        input->update(dragging_ ? Qt::ImCursorRectangle : Qt::ImQueryAll);
}

}  // namespace evrelle::editor
