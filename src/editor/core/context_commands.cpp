#include "editor/core/context_commands.h"

#include "common/text.h"
#include "editor/core/document_state.h"
#include "editor/core/editing_core.h"
#include "editor/core/styles.h"
#include "layout/completeness.h"

#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>

namespace evrelle::editor {

namespace {

// Sorts definitions by their case-folded display names, keeping the given order among equals.
void sort_by_display_name(std::vector<Json>& definitions) {
    std::vector<std::pair<QString, Json>> keyed;
    keyed.reserve(definitions.size());
    for (Json& definition : definitions)
        keyed.emplace_back(casefold(json_text(definition, "displayName")), std::move(definition));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    definitions.clear();
    for (auto& [key, definition] : keyed) definitions.push_back(std::move(definition));
}

// The built-in styles come first, in their fixed order.
const char* const MENU_BUILTIN_IDS[] = {"normal", "noSpacing", "heading1", "heading2", "heading3"};

}  // namespace

std::vector<QTextBlock> selected_blocks(const QTextDocument& document, const QTextCursor& cursor) {
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    std::vector<QTextBlock> blocks;
    for (QTextBlock block = document.findBlock(start); block.isValid(); block = block.next()) {
        if (!blocks.empty() && block.position() >= end) break;
        blocks.push_back(block);
        if (!cursor.hasSelection()) break;
    }
    return blocks;
}

std::vector<Json> personal_style_entries(const Json& library, bool& unusable) {
    std::vector<Json> entries;
    if (!library.is_object()) return entries;
    for (const auto& [id, definition] : library.items()) {
        if (!definition.is_object() || json_text(definition, "id").trimmed().isEmpty() ||
            !json_member(definition, "displayName", null_json()).is_string()) {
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
    const Json registry = style_registry(core_.project().settings);
    std::vector<Json> styles;
    for (const char* id : MENU_BUILTIN_IDS) styles.push_back(registry[id]);
    std::vector<Json> custom;
    for (const auto& [id, definition] : registry.items())
        if (builtin_display_name(to_qstring(id)).isEmpty()) custom.push_back(definition);
    sort_by_display_name(custom);
    styles.insert(styles.end(), custom.begin(), custom.end());
    return styles;
}

bool ContextCommands::apply_style(const Json& definition, bool personal) {
    core_.end_typing_undo_group();
    QTextCursor& cursor = core_.cursor();
    const QString id = json_text(definition, "id").trimmed();
    if (core_.read_only() || !cursor.hasSelection() || id.isEmpty()) return false;
    QTextDocument& document = *core_.document();
    Json spec = complete_definition(id, definition, core_.project().settings);

    Json registry = style_registry(core_.project().settings);
    if (personal && !registry.contains(to_std(id))) {
        // The manuscript keeps its own copy, so it never depends on the library.
        registry[to_std(id)] = spec;
        cursor.beginEditBlock();
        write_registry(document, registry);
        cursor.endEditBlock();
        spec = complete_definition(id, definition, core_.project().settings);
    }

    const std::vector<QTextBlock> blocks = selected_blocks(document, cursor);
    const int steps = document.availableUndoSteps();
    try {
        cursor.beginEditBlock();
        // The pages are laid out once, after every paragraph took the style.
        const bool layout_was_enabled = layout::layout_enabled(document);
        layout::set_layout_enabled(document, false);
        struct Restore {
            QTextDocument& document;
            QTextCursor& cursor;
            bool enabled;
            ~Restore() {
                layout::set_layout_enabled(document, enabled);
                cursor.endEditBlock();
            }
        } restore{document, cursor, layout_was_enabled};
        apply_first_styling(document, core_.project().settings, blocks, spec);
    } catch (...) {
        // A style that fails half-way leaves no half-styled paragraphs behind.
        if (document.availableUndoSteps() > steps) document.undo();
        throw;
    }
    return true;
}

}  // namespace evrelle::editor
