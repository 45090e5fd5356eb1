/*
 * Acts on the core's one shared cursor: `move` and `place` change it directly, and the selecting
 * commands widen it or replace it. A caret move is offered to the page layout first and falls back
 * to the document's own line structure.
 */
#include "editor/core/selection_commands.h"

#include "editor/core/editing_core.h"
#include "layout/book_layout.h"

#include <QTextDocument>
#include <QTextTable>

namespace evrelle::editor {

void SelectionCommands::move(QTextCursor::MoveOperation operation, QTextCursor::MoveMode mode, int count) {
    core_.end_typing_undo_group();
    // Around wrapping objects the lines on the pages are the wrap layout's, not the document's.
    if (core_.page_layout().move_cursor(core_.cursor(), operation, mode, count)) return;
    // Reached only when the page layout returned false for this move.
    core_.cursor().movePosition(operation, mode, count);
}

void SelectionCommands::place(int position, QTextCursor::MoveMode mode) {
    core_.end_typing_undo_group();
    core_.cursor().setPosition(position, mode);
}

void SelectionCommands::select_word() {
    core_.end_typing_undo_group();
    core_.cursor().select(QTextCursor::WordUnderCursor);
    core_.cursor_updated();
}

void SelectionCommands::select_all() {
    core_.end_typing_undo_group();
    core_.cursor().select(QTextCursor::Document);
    core_.cursor_updated();
}

bool SelectionCommands::select_current_table() {
    QTextTable* table = core_.cursor().currentTable();
    if (!table) return false;
    // The range is built on a separate cursor, so the core's selection changes in one go, from the
    // start of the first cell to the end of the last.
    QTextCursor whole(core_.document());
    whole.setPosition(table->firstPosition());
    whole.setPosition(table->lastPosition(), QTextCursor::KeepAnchor);
    core_.set_cursor(whole);
    core_.cursor_updated();
    return true;
}

}  // namespace evrelle::editor
