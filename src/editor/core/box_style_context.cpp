/*
 * Lets style code work on an open text box: edits reach the box's document directly, while cursor
 * and settings are copies, of which only the cursor is handed back.
 */
#include "editor/core/box_style_context.h"

#include "editor/core/editing_core.h"
#include "editor/core/text_box_commands.h"
#include "model/mapping/style_document.h"

#include <QTextDocument>

namespace evrelle::editor {

BoxStyleContext::BoxStyleContext(EditingCore& core, OpenTextBox& box)
    : core_(core), box_(box), cursor_(box.box_cursor()), settings_(core.project().settings) {
    // Without a registry that parses as an object, the styles copied from the manuscript stay in
    // place.
    if (const std::optional<Json> registry = parse_json_object(model::styles::registry_text(box.box_document())))
        settings_["styles"] = *registry;
}

QTextDocument& BoxStyleContext::document() { return box_.box_document(); }
bool BoxStyleContext::read_only() const { return core_.read_only(); }
void BoxStyleContext::cursor_updated() { box_.set_box_cursor(cursor_); }
void BoxStyleContext::focus() { box_.set_box_cursor(cursor_); }

// Returns by value because the temporary context, and the settings inside it, die with the
// statement.
Json active_settings(EditingCore& core) {
    if (OpenTextBox* box = core.text_boxes().open_box()) return BoxStyleContext(core, *box).settings();
    return core.project().settings;
}

QTextCursor active_cursor(EditingCore& core) {
    if (OpenTextBox* box = core.text_boxes().open_box()) return box->box_cursor();
    return core.cursor();
}

}  // namespace evrelle::editor
