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

BulkEdit::BulkEdit(QTextDocument& document)
    : document_(document), cursor_(&document), layout_enabled_(layout_enabled(document)) {
    cursor_.beginEditBlock();
    set_layout_enabled(document_, false);
}

BulkEdit::~BulkEdit() {
    set_layout_enabled(document_, layout_enabled_);
    cursor_.endEditBlock();
}

}  // namespace evrelle::model
