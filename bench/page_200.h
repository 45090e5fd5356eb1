#pragma once
// Page 200 of the generated novel is where the editor benchmarks work: deep enough in the book
// that any pass over the whole document shows in the figures. Others work at another page the
// same way.

#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "model/record/project.h"

#include <QApplication>
#include <QPointF>
#include <QScrollBar>

#include <algorithm>

namespace evrelle::bench {

// Scrolls `page` (the last page of a shorter book) to just below the top of the view and returns
// its number.
inline int scroll_to_page(editor::PagedEditor& editor, int page) {
    page = std::clamp(page, 0, editor.core().page_layout().pages() - 1);
    editor.verticalScrollBar()->setValue(int(editor.page_origin(page).y()) + editor.verticalScrollBar()->value() - 40);
    return page;
}

// A point in the text of a page, in viewport coordinates; by default in its middle.
inline QPointF inside_page(const editor::PagedEditor& editor, int page, QPointF offset = {300, 400}) {
    return editor.page_origin(page) + offset;
}

// Scrolls to `page` and puts the caret at `offset` in it; returns the page.
inline int caret_on_page(editor::PagedEditor& editor, int page, QPointF offset = {300, 400}) {
    page = scroll_to_page(editor, page);
    editor.core().cursor().setPosition(editor.hit(inside_page(editor, page, offset)));
    editor.core().cursor_updated();
    return page;
}

// Shows the editor at the benchmarks' window size holding `project`, with the caret in the middle
// of `page` and every event of that handled; returns the page.
inline int show_at_page(editor::PagedEditor& editor, const model::ProjectRecord& project, int page) {
    editor.resize(1250, 880);
    editor.show();
    editor.set_project(project);
    editor.core().repaginate();
    page = caret_on_page(editor, page);
    QApplication::processEvents();
    return page;
}

inline int scroll_to_page_200(editor::PagedEditor& editor) { return scroll_to_page(editor, 200); }
inline int caret_on_page_200(editor::PagedEditor& editor) { return caret_on_page(editor, 200); }

}  // namespace evrelle::bench
