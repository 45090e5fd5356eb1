#include "model/mapping/layout_suspension.h"

#include <QTextDocument>
#include <QVariant>

namespace evrelle::model {

namespace {
// A dynamic property, so that the flag travels with the document and needs no subclass.
constexpr const char* LAYOUT_SUSPENDED = "evrelleLayoutSuspended";
}  // namespace

bool layout_enabled(const QTextDocument& document) { return !document.property(LAYOUT_SUSPENDED).toBool(); }

void set_layout_enabled(QTextDocument& document, bool enabled) { document.setProperty(LAYOUT_SUSPENDED, !enabled); }

BulkEdit::BulkEdit(QTextDocument& document, ToolkitLayout toolkit)
    : document_(document), cursor_(&document), layout_enabled_(layout_enabled(document)) {
    if (toolkit == ToolkitLayout::paused) {
        toolkit_enabled_ = document.isLayoutEnabled();
        document.setLayoutEnabled(false);
    }
    cursor_.beginEditBlock();
    set_layout_enabled(document, false);
}

BulkEdit::~BulkEdit() {
    if (toolkit_enabled_) {
        // The block closes while the page layout is still off: whoever follows the document's
        // signals then would read a toolkit layout that has not seen the edits yet (and a
        // destructor must not throw). The toolkit lays the book out once, when switched on after
        // the block, and only then do the pages come back.
        cursor_.endEditBlock();
        document_.setLayoutEnabled(*toolkit_enabled_);
        set_layout_enabled(document_, layout_enabled_);
        return;
    }
    set_layout_enabled(document_, layout_enabled_);
    cursor_.endEditBlock();
}

}  // namespace evrelle::model
