#pragma once

#include <QTextCursor>

namespace evrelle::editor {

class EditingCore;

// Caret moves and selections. `move` and `place` serve the keys and the pointer, which end each
// event with `cursor_updated`; the others end with it themselves.
class SelectionCommands {
public:
    explicit SelectionCommands(EditingCore& core) : core_(core) {}

    // Moves the caret `count` times; KeepAnchor extends the selection, MoveAnchor collapses it.
    void move(QTextCursor::MoveOperation operation, QTextCursor::MoveMode mode, int count = 1);
    // Puts the caret at a document position; KeepAnchor extends the selection to it.
    void place(int position, QTextCursor::MoveMode mode = QTextCursor::MoveAnchor);
    // Selects the word under the caret.
    void select_word();
    void select_all();
    // Selects the whole table the caret is in; false when it is in none.
    bool select_current_table();

private:
    EditingCore& core_;
};

}  // namespace evrelle::editor
