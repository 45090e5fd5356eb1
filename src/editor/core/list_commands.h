#pragma once

#include <QString>

class QTextCursor;

namespace evrelle::editor {

class EditingCore;

// Bulleted and numbered lists in the manuscript: turning them on and off for the touched
// paragraphs, and moving items a level deeper or shallower. Each ends the typing undo group, is
// one undo step, does nothing while the core is read-only and ends with `cursor_updated`.
class ListCommands {
public:
    explicit ListCommands(EditingCore& core) : core_(core) {}

    // `style` "bullet" or "number". When every touched paragraph is in a list of that kind, they
    // all leave their lists (indent 0); otherwise they become one new list of that kind, each
    // keeping its level, and empty paragraphs take the caret's format for their marker.
    void toggle_list(const QString& style);
    // Moves every touched list item `delta` levels (within 1..8), joining the list of the same
    // identity, kind and level met walking back through the items before it, so its numbering
    // continues. Plain paragraphs are left alone.
    void indent_list(int delta);
    // Whether the caret's paragraph is a list item.
    bool in_list() const;

    // The same toggle in an open text box, on its own cursor: plain lists, disc for "bullet" and
    // decimal otherwise, indent 1. The caller hands the cursor back to the box.
    static void toggle_box_list(QTextCursor& cursor, const QString& style);

private:
    EditingCore& core_;
};

}  // namespace evrelle::editor
