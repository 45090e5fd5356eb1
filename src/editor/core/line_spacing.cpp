/*
 * Reads and writes paragraph line spacing as a proportional block height, storing a multiplier of
 * 1.5 as 150, and sends the command to the open text box or else to the manuscript.
 */
#include "editor/core/line_spacing.h"

#include "editor/core/document_state.h"
#include "editor/core/editing_core.h"
#include "editor/core/text_box_commands.h"

#include <QTextBlockFormat>

namespace evrelle::editor {

double line_spacing_multiplier(const QTextCursor& caret) {
    const QTextBlockFormat format = caret.blockFormat();
    const double height = format.lineHeight();
    // A format without a line height reports 0, which means single spacing.
    return height == 0 ? 1.0 : height / 100.0;
}

void merge_line_spacing(const QTextCursor& selection, double multiplier) {
    QTextBlockFormat change;
    change.setLineHeight(multiplier * 100, QTextBlockFormat::ProportionalHeight);
    merge_into_selected_blocks(selection, change);
}

bool apply_line_spacing(EditingCore& core, double multiplier) {
    core.end_typing_undo_group();
    if (core.read_only()) return false;
    if (OpenTextBox* box = core.text_boxes().open_box()) {
        QTextCursor cursor = box->box_cursor();
        merge_line_spacing(cursor, multiplier);
        // The merge ran on a local cursor, so the box is given it back.
        box->set_box_cursor(cursor);
        return true;
    }
    // A copy: the caret keeps its own position and selection.
    merge_line_spacing(QTextCursor(core.cursor()), multiplier);
    return true;
}

}  // namespace evrelle::editor
