#pragma once

#include <QString>
#include <QTextCursor>

namespace evrelle::editor {

class EditingCore;

// What the keys that write do: typed text in undo groups, line and paragraph breaks, tabs and
// deleting. The key map calls them and ends each key with `cursor_updated`.
class TypingCommands {
public:
    explicit TypingCommands(EditingCore& core) : core_(core) {}

    // Typed text at the caret (replacing a selection), in the current typing undo group; text
    // typed on a scene break goes into a new paragraph after it.
    void insert_typing_text(const QString& text);
    // A line break inside the paragraph (Shift+Return).
    void insert_line_break();
    void insert_tab();
    enum class Direction { backward, forward };
    // Backspace (backward) and Delete (forward): removes the selection, else the character
    // before or after the caret; with `word` and no selection, back to the previous word start
    // or on to the next one.
    void erase(Direction direction, bool word);
    // The paragraph break of Return and Enter; an empty list item ends its list instead.
    void newline();
    // Moves the caret off a scene-break paragraph into a new paragraph after it. Opens no edit
    // block: the caller's block holds it.
    void leave_scene_marker();

private:
    void keep_shaped(const QTextBlock& block);

    EditingCore& core_;
    QTextCursor shaped_;  // in the paragraph that keeps its glyphs
};

}  // namespace evrelle::editor
