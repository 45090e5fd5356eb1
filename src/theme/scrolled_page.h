#pragma once
// Scrolled pages whose wheel never edits: a wheel turned over one of a page's drop-down lists,
// number boxes or tab bars that does not have the focus scrolls the page instead of changing the
// value or the tab, and a wheel turn no longer gives such a box the focus.

class QAbstractScrollArea;
class QWidget;

namespace evrelle::workspace {

// Makes `area` such a page: every list, number box and tab bar inside its content, now or added later,
// passes unfocused wheel turns to the page. One shared filter serves every page of the program.
void scroll_page_on_wheel(QAbstractScrollArea* area);

// The same for content that is not (yet) inside a scroll area of its own: turns over its unfocused
// boxes go to the nearest scroll area around the box, or on to the parents when there is none.
void scroll_page_on_wheel(QWidget* content);

}  // namespace evrelle::workspace
