#pragma once
// Page 200 of the generated novel is where the editor benchmarks work: deep enough in the book
// that any pass over the whole document shows in the figures.

#include "editor/paged_editor.h"

#include <QPointF>
#include <QScrollBar>

#include <algorithm>

namespace evrelle::bench {

// Scrolls page 200 (the last page of a shorter book) into view and returns its number.
inline int scroll_to_page_200(editor::PagedEditor& editor) {
    const int page = std::min(200, editor.core().page_layout().pages() - 1);
    editor.verticalScrollBar()->setValue(int(editor.page_origin(page).y()) + editor.verticalScrollBar()->value() - 40);
    return page;
}

// A point in the middle of the text of a page, in viewport coordinates.
inline QPointF inside_page(const editor::PagedEditor& editor, int page) {
    return editor.page_origin(page) + QPointF(300, 400);
}

// Scrolls to page 200 and puts the caret in the middle of it; returns the page.
inline int caret_on_page_200(editor::PagedEditor& editor) {
    const int page = scroll_to_page_200(editor);
    editor.core().cursor().setPosition(editor.hit(inside_page(editor, page)));
    editor.core().cursor_updated();
    return page;
}

}  // namespace evrelle::bench
