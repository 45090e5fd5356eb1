#pragma once

#include <QTextCursor>
#include <optional>

class QTextDocument;

namespace evrelle::model {

// Bulk edits (style changes, replace-all) switch the page layout of a document off while they
// run; the page layout then leaves its maps alone until it is switched on again. The flag travels
// with the document. (The toolkit's own layout needs no switch: an edit block already lays the
// changed range out once, when it closes.)
bool layout_enabled(const QTextDocument& document);
void set_layout_enabled(QTextDocument& document, bool enabled);

// One bulk edit: a single undo step with the page layout switched off, both restored on every
// path out, an exception included. A run over the whole manuscript (replace-all) also pauses the
// toolkit's layout: its edits are spread over the book, so laying the book out once when the
// layout comes back costs less than following every edit.
class BulkEdit {
public:
    enum class ToolkitLayout { kept, paused };
    explicit BulkEdit(QTextDocument& document, ToolkitLayout toolkit = ToolkitLayout::kept);
    ~BulkEdit();
    BulkEdit(const BulkEdit&) = delete;
    BulkEdit& operator=(const BulkEdit&) = delete;

private:
    QTextDocument& document_;
    QTextCursor cursor_;
    const bool layout_enabled_;
    // The toolkit's setting to give back, when it was paused.
    std::optional<bool> toolkit_enabled_;
};

}  // namespace evrelle::model
