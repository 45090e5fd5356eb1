#pragma once

#include <QString>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCharFormat>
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
    // The look Return gives a paragraph it starts after `block`: the same look with a new
    // identity, without a page break, drop cap or header suppression of its own. After a scene
    // break or a picture it is the look of the text paragraph before them.
    QTextBlockFormat return_format(const QTextBlock& block) const;
    // Starts a paragraph at the caret as Return does in `like` (the caret's paragraph when not
    // given): the text after the caret moves into it, and after a heading it continues in
    // Normal. Opens no edit block.
    void start_paragraph(const QTextCharFormat& characters, const QTextBlock& like = QTextBlock());
    // Gives the caret's paragraph the look Return gives after `like`, Normal after a heading.
    void continue_after(const QTextBlock& like);

private:
    bool heading_outside_list(const QTextBlock& block, const QTextBlockFormat& format) const;
    void keep_shaped(const QTextBlock& block);

    EditingCore& core_;
    QTextCursor shaped_;  // in the paragraph that keeps its glyphs
};

}  // namespace evrelle::editor
