/*
 * Hands the paragraph-style commands to the model's style operations, which see the core only
 * through the `CoreEditor` adapter. Names and identifiers are wrapped as JSON strings where those
 * operations expect them. The adapter also keeps the registry key between calls, and
 * `forget_registry_key` clears it.
 */
#include "editor/core/style_commands.h"

#include "editor/core/box_style_context.h"
#include "editor/core/editing_core.h"
#include "editor/core/text_box_commands.h"
#include "model/styles/style_editor.h"
#include "model/styles/style_operations.h"

namespace evrelle::editor {

// Each call asks the core again for its document, cursor and settings, so the adapter needs no
// rebuilding when the core swaps them. The registry key is the only state it holds itself.
class StyleCommands::CoreEditor : public model::styles::StyleEditor {
public:
    explicit CoreEditor(EditingCore& core) : core_(core) {}

    QTextDocument& document() override { return *core_.document(); }
    QTextCursor& cursor() override { return core_.cursor(); }
    Json& settings() override { return core_.project().settings; }
    bool read_only() const override { return core_.read_only(); }
    std::optional<QString>& style_registry_key() override { return registry_key_; }
    void end_typing_undo_group() override { core_.end_typing_undo_group(); }
    void cursor_updated() override { core_.cursor_updated(); }
    void focus() override { emit core_.focusRequested(); }
    // Null when no text box is open; otherwise a new context for the box open at this moment,
    // owned by the caller.
    std::unique_ptr<model::styles::StyleEditor> text_box_context() override {
        OpenTextBox* box = core_.text_boxes().open_box();
        return box ? std::make_unique<BoxStyleContext>(core_, *box) : nullptr;
    }

private:
    EditingCore& core_;
    std::optional<QString> registry_key_;  // the registry text copied last
};

StyleCommands::StyleCommands(EditingCore& core) : editor_(std::make_unique<CoreEditor>(core)) {}
// Defined here because `unique_ptr` needs the complete `CoreEditor` to delete it, and the header
// only declares that class.
StyleCommands::~StyleCommands() = default;

model::styles::StyleEditor& StyleCommands::editor() { return *editor_; }

void StyleCommands::apply(const QString& name) { model::styles::apply(*editor_, json_string(name)); }

void StyleCommands::change_definition(const QString& ident, const Json& spec) {
    model::styles::change_definition(*editor_, json_string(ident), spec);
}

void StyleCommands::update_to_selection() { model::styles::update_to_selection(*editor_); }

Json StyleCommands::selection_definition() { return model::styles::selection_definition(*editor_); }

// `library` may be null, its default, and is passed on as it is.
std::optional<QString> StyleCommands::create_from_selection(const QString& name, model::StyleLibrary* library) {
    return model::styles::create_from_selection(*editor_, name, library);
}

std::optional<QString> StyleCommands::duplicate(const QString& ident, const QString& name, model::StyleLibrary* library) {
    return model::styles::duplicate(*editor_, json_string(ident), name, library);
}

void StyleCommands::apply_saved(const Json& spec) { model::styles::apply_saved(*editor_, spec); }

void StyleCommands::rename(const QString& ident, const QString& name) {
    model::styles::rename(*editor_, json_string(ident), name);
}

void StyleCommands::delete_style(const QString& ident) { model::styles::delete_style(*editor_, json_string(ident)); }

void StyleCommands::sync_registry() { model::styles::sync_registry(*editor_); }

// Clears only the remembered key; the document and the settings stay as they are.
void StyleCommands::forget_registry_key() { editor_->style_registry_key().reset(); }

}  // namespace evrelle::editor
