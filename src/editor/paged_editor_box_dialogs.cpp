// The forms of a text box: "Format Text Box", the box's context menu and "Text Box Paragraph
// Settings".
#include "editor/paged_editor.h"

#include <QMenu>

namespace evrelle::editor {

void PagedEditor::format_box_dialog() {}
void PagedEditor::box_menu(QMenu&) {}
void PagedEditor::box_paragraph_dialog() {}

}  // namespace evrelle::editor
