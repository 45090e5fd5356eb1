#pragma once

#include <QTextCursor>

class QTextDocument;

namespace evrelle::model {

// Bulk edits (style changes, replace-all) switch the page layout of a document off while they
// run; the page layout then leaves its maps alone until it is switched on again. The flag travels
// with the document. (The toolkit's own layout needs no switch: an edit block already lays the
// changed range out once, when it closes.)
bool layout_enabled(const QTextDocument& document);
void set_layout_enabled(QTextDocument& document, bool enabled);

// One bulk edit: a single undo step with the page layout switched off, both restored on every
// path out, an exception included.
class BulkEdit {
public:
    explicit BulkEdit(QTextDocument& document);
    ~BulkEdit();
    BulkEdit(const BulkEdit&) = delete;
    BulkEdit& operator=(const BulkEdit&) = delete;

private:
    QTextDocument& document_;
    QTextCursor cursor_;
    const bool layout_enabled_;
};

}  // namespace evrelle::model
