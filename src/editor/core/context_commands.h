#pragma once

#include "common/json.h"

#include <QString>
#include <QTextCursor>
#include <vector>

class QTextBlock;
class QTextDocument;

namespace evrelle::editor {

class EditingCore;

// The commands the context menu runs itself: replacing a misspelled word and applying a
// paragraph style from its Apply Style submenu.
class ContextCommands {
public:
    explicit ContextCommands(EditingCore& core) : core_(core) {}

    // Puts `value` in place of the text `cursor` selects, as one undo step; the caret lands after
    // it. Nothing when read-only.
    void replace_word(QTextCursor cursor, const QString& value);

    // The document's styles in the order the author sees them: the five built-ins, then the
    // custom styles by case-folded display name (equal names in registry order).
    std::vector<Json> document_styles() const;

    // Applies a style to the paragraphs the selection touches as if they had no style before,
    // as one undo step with the document's layout suspended. A personal style the document does
    // not have yet is first added to its styles, as an undo step of its own. False when nothing
    // happened: read-only, nothing selected, or a definition without an id. An error of the
    // style steps propagates after the half-done application is undone. The caller ends with
    // `cursor_updated`.
    bool apply_style(const Json& definition, bool personal);

private:
    EditingCore& core_;
};

// The personal styles of a library's map (id to definition) by case-folded display name; an
// entry that is no usable definition (no object, no id, no display name) is left out and sets
// `unusable`.
std::vector<Json> personal_style_entries(const Json& library, bool& unusable);

}  // namespace evrelle::editor
