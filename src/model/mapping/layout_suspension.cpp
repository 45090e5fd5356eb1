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

}  // namespace evrelle::model
