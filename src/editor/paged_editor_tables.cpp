// Table column resizing from the pointer: where a press grabs a column divider or a table's right
// edge, and the drag that follows.
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "layout/book_layout.h"

#include <QScroller>
#include <QTextDocument>
#include <QTextFrame>

namespace evrelle::editor {

std::optional<QPointF> PagedEditor::table_body_point(const QPointF& point) {
    const std::optional<int> page = page_at(point);
    if (!page) return std::nullopt;
    return core().page_layout().page_to_body(*page, (point - page_origin(*page)) / zoom_);
}

std::optional<TableResizeTarget> PagedEditor::table_resize_target(const QPointF& point) {
    // Asked on every pointer move: a document without tables costs no hit test.
    if (core().read_only() || core().document()->rootFrame()->childFrames().isEmpty()) return std::nullopt;
    const std::optional<QPointF> body = table_body_point(point);
    if (!body) return std::nullopt;
    return core_->table_columns().target(*body, hit(point), zoom_);
}

void PagedEditor::begin_table_resize(const TableResizeTarget& target) {
    core_->table_columns().begin(target);
    if (!core_->table_columns().resizing()) return;
    scroller_->stop();
    viewport()->setCursor(Qt::SizeHorCursor);
}

void PagedEditor::update_table_resize(const QPointF& point) {
    const std::optional<QPointF> body = table_body_point(point);
    if (!body) return;
    core_->table_columns().update(body->x());
    viewport()->update();
}

void PagedEditor::finish_table_resize() {
    if (!core_->table_columns().resizing()) return;
    core_->table_columns().finish();
    viewport()->setCursor(Qt::IBeamCursor);
}

}  // namespace evrelle::editor
