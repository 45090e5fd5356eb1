#pragma once

// The commands that give paragraphs a style and change the styles themselves, on the live
// document of an editor. Each is one undo step that restores paragraphs and registry together;
// a read-only editor ignores them; while a text box is open they act on the box instead. Errors
// meant for the author are raised as Error before anything changes.

#include "common/json.h"

#include <QString>
#include <QTextBlock>
#include <optional>

namespace evrelle::model {
class StyleLibrary;
}

namespace evrelle::model::styles {

class StyleEditor;

// How `apply_block` treats what a paragraph has of its own.
enum class Restyle {
    // All paragraph and character values from the style, except that a page break before stays
    // as the paragraph has it (the Apply Style menu's first styling).
    first,
    // Paragraph values from the style; a character value survives only where it varies inside the
    // paragraph and differs from the old style (`apply`).
    application,
    // The paragraph and each run keep every value in which they differ from the old style
    // (definition changes, new styles).
    keep_overrides,
};

// Restyles one paragraph with `spec`; `previous` is its old style's definition (ignored by
// Restyle::first). Opens no edit block of its own.
void apply_block(StyleEditor& editor, const QTextBlock& block, const Json& spec, const Json& previous, Restyle mode);

// Applies a style (id or display name; Normal's when nothing matches) to the selected paragraphs;
// with no selection typing continues in the style.
void apply(StyleEditor& editor, const Json& name);
// Sets the definition of a style (id or display name; a new id adds a style) and restyles every
// paragraph of it, keeping what each has of its own.
void change_definition(StyleEditor& editor, const Json& ident, const Json& spec);
// The style of the caret's paragraph takes that paragraph's formatting.
void update_to_selection(StyleEditor& editor);
// The definition that describes the selection's formatting.
Json selection_definition(StyleEditor& editor);
// A new custom style from the selection, applied to the selected paragraphs and saved into the
// library first when one is given. The new id, or none when read-only.
std::optional<QString> create_from_selection(StyleEditor& editor, const QString& name, StyleLibrary* library = nullptr);
// A copy of a style under a new custom id and name, saved into the library first when one is
// given. The new id, or none when read-only.
std::optional<QString> duplicate(StyleEditor& editor, const Json& ident, const QString& name,
                                 StyleLibrary* library = nullptr);
// Applies a personal-library style, embedding it first unless the document has its id already.
void apply_saved(StyleEditor& editor, const Json& spec);
void rename(StyleEditor& editor, const Json& ident, const QString& name);
// Removes a custom style; its paragraphs become Normal and keep their look as direct formatting.
void delete_style(StyleEditor& editor, const Json& ident);

// Writes a registry map into the editor's document (undoable, inside the open edit block).
void write_registry(StyleEditor& editor, const Json& registry);
// Copies a changed document registry into the editor's settings (`styles`, `stylesVersion` 2).
void sync_registry(StyleEditor& editor);

}  // namespace evrelle::model::styles
