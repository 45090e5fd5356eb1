#pragma once

#include <QString>

namespace evrelle::editor {

class EditingCore;

// The small text commands of the host's menus: page and scene breaks, special characters and
// optional hyphens.
class SpecialTextCommands {
public:
    explicit SpecialTextCommands(EditingCore& core) : core_(core) {}

    // "pageBreak" inserts a page break, an empty paragraph of its own with the caret in the
    // paragraph after it; any other kind a scene break.
    void insert_break(const QString& kind);
    // Moves the text an older page break holds (found by its block id) into a paragraph after
    // it, in one undo step; false when there is no such break or nothing to move.
    bool move_text_after_break(const QString& block_id);
    // Inserts `text` at the caret (replacing a selection), as far as it passes the typed-text
    // filter; false when read-only or nothing remains.
    bool insert_special_character(const QString& text);
    // What of `text` may be inserted as characters: the typed-text filter, line separators dropped.
    static QString insertable_text(const QString& text);
    // Inserts U+00AD at the selection's end; false when read-only.
    bool insert_optional_hyphen();
    // Removes every optional hyphen of the selection, else of the caret's paragraph, in one step.
    void remove_optional_hyphens();

private:
    EditingCore& core_;
};

}  // namespace evrelle::editor
