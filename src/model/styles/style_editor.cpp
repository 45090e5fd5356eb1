/*
 * Gives style commands their default target paragraphs from an editor's document and cursor.
 */
#include "model/styles/style_editor.h"

#include "model/mapping/selected_blocks.h"

namespace evrelle::model::styles {

std::vector<QTextBlock> StyleEditor::selected_blocks() { return model::selected_blocks(document(), cursor()); }

}  // namespace evrelle::model::styles
