#pragma once

#include "common/json.h"
#include "model/styles/style_editor.h"

#include <QTextCursor>
#include <optional>

namespace evrelle::editor {

class EditingCore;
class OpenTextBox;

// Stands in for the manuscript while a text box is open on the page, for one paragraph-style
// command: the box's document and a copy of its cursor, and a private copy of the settings whose
// styles are the box's registry. Nothing it holds reaches the manuscript; the box's record takes
// the box's registry when the edit finishes.
class BoxStyleContext : public model::styles::StyleEditor {
public:
    BoxStyleContext(EditingCore& core, OpenTextBox& box);

    QTextDocument& document() override;
    QTextCursor& cursor() override { return cursor_; }
    Json& settings() override { return settings_; }
    bool read_only() const override;
    // None at first, so that the first synchronisation always copies.
    std::optional<QString>& style_registry_key() override { return registry_key_; }
    // The box keeps its own undo history; there is no typing group of the manuscript to end.
    void end_typing_undo_group() override {}
    // Hands the cursor back to the box, which takes the keyboard and tells the listeners.
    void cursor_updated() override;
    void focus() override;
    // No second redirect: the context is the box's.
    std::unique_ptr<model::styles::StyleEditor> text_box_context() override { return nullptr; }

private:
    EditingCore& core_;
    OpenTextBox& box_;
    QTextCursor cursor_;
    Json settings_;
    std::optional<QString> registry_key_;
};

// The settings a style command would act on: while a box is open, those of a new context over it
// (the box's registry as `styles`); otherwise the manuscript's own.
Json active_settings(EditingCore& core);
// The cursor a style command would act on: a copy of the open box's, else the manuscript's.
QTextCursor active_cursor(EditingCore& core);

}  // namespace evrelle::editor
