/*
 * Replaces a word or applies a paragraph style for the context menu, and lists the styles on
 * offer. Both edits close the typing undo group before they check anything else. To apply a style,
 * a personal definition is first copied into the document's registry if its id is missing there;
 * the paragraphs are then styled from the registry, not from the definition passed in.
 */
#include "editor/core/context_commands.h"

#include "common/text.h"
#include "editor/core/document_state.h"
#include "editor/core/editing_core.h"
#include "editor/core/style_commands.h"
#include "model/mapping/layout_suspension.h"
#include "model/mapping/selected_blocks.h"
#include "model/record/style_registry.h"
#include "model/styles/style_editor.h"
#include "model/styles/style_operations.h"

#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>

namespace evrelle::editor {

namespace {

// Sorts definitions by their case-folded display names, keeping the given order among equals.
void sort_by_display_name(std::vector<Json>& definitions) {
    std::vector<std::pair<QString, Json>> keyed;
    keyed.reserve(definitions.size());
    // The key is built before the definition is emptied: std::move only casts, and the move itself
    // happens inside emplace_back.
    for (Json& definition : definitions)
        keyed.emplace_back(casefold(json_text(definition, "displayName")), std::move(definition));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    definitions.clear();
    for (auto& [key, definition] : keyed) definitions.push_back(std::move(definition));
}

}  // namespace

std::vector<Json> personal_style_entries(const Json& library, bool& unusable) {
    std::vector<Json> entries;
    if (!library.is_object()) return entries;
    for (const auto& [id, definition] : library.items()) {
        if (!definition.is_object() || json_text(definition, "id").trimmed().isEmpty() ||
            !json_member(definition, "displayName", null_json()).is_string()) {
            // Set here but never cleared, so the caller initialises the flag; a library that is no
            // object leaves it as it was.
            unusable = true;
            continue;
        }
        entries.push_back(definition);
    }
    sort_by_display_name(entries);
    return entries;
}

void ContextCommands::replace_word(QTextCursor cursor, const QString& value) {
    core_.end_typing_undo_group();
    if (core_.read_only() || cursor.document() != core_.document()) return;
    cursor.beginEditBlock();
    cursor.insertText(value);
    cursor.endEditBlock();
    core_.set_cursor(cursor);
    core_.cursor_updated();
}

std::vector<Json> ContextCommands::document_styles() const {
    return model::styles::style_entries(core_.project().settings);
}

bool ContextCommands::apply_style(const Json& definition, bool personal) {
    core_.end_typing_undo_group();
    QTextCursor& cursor = core_.cursor();
    const QString id = json_text(definition, "id").trimmed();
    if (core_.read_only() || !cursor.hasSelection() || id.isEmpty()) return false;
    model::styles::StyleEditor& editor = core_.styles().editor();
    const Json ident = to_std(id);
    // The manuscript keeps its own copy of a personal style, as an undo step of its own, so it
    // never depends on the library.
    if (personal && !model::styles::registry(editor.settings()).contains(to_std(id)))
        model::styles::change_definition(editor, ident, definition);
    // Read after the copy above, so a newly added style is found; a style the document already had
    // under this id wins over the library's version.
    const Json spec = model::styles::definition(ident, editor.settings());

    QTextDocument& document = *core_.document();
    const std::vector<QTextBlock> blocks = model::selected_blocks(document, cursor);
    // Counted after the style was copied in, so undoing a failed application leaves that copy in
    // place. If the failure came before any undo step was made, the count has not risen and no
    // earlier edit is undone by mistake.
    const int steps = document.availableUndoSteps();
    try {
        // The pages are laid out once, after every paragraph took the style.
        model::BulkEdit edit(document);
        for (const QTextBlock& block : blocks)
            model::styles::apply_block(editor, block, spec, Json(), model::styles::Restyle::first);
    } catch (...) {
        // A style that fails half-way leaves no half-styled paragraphs behind.
        if (document.availableUndoSteps() > steps) document.undo();
        throw;
    }
    return true;
}

}  // namespace evrelle::editor
