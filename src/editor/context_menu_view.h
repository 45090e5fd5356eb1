#pragma once

#include "editor/paged_editor.h"

namespace evrelle::editor {

// The parts of the editor's context menu that others reuse: its "Format" and "Paragraph"
// submenus and its colour choosers. A light handle on the editor (`editor.context_menu_view()`);
// the work is in paged_editor_context_menu.cpp and paged_editor_context_format.cpp.
class ContextMenuView {
public:
    explicit ContextMenuView(PagedEditor& editor) : editor_(editor) {}

    // The context menu's "Format" and "Paragraph" submenus, added to `parent`.
    QMenu* build_context_format_menu(QMenu& parent) { return editor_.build_context_format_menu(parent); }
    QMenu* build_context_paragraph_menu(QMenu& parent) { return editor_.build_context_paragraph_menu(parent); }
    // The colour choosers behind "Text Color…" and "Highlight Color…": the chosen colour as
    // "#rrggbb", or none when cancelled or read-only.
    std::optional<QString> choose_context_text_color() { return editor_.choose_context_text_color(); }
    std::optional<QString> choose_context_highlight_color() { return editor_.choose_context_highlight_color(); }
    // Asks for a colour (the toolkit's colour dialog unless replaced); an invalid colour cancels.
    void set_color_chooser(PagedEditor::ColorChooser chooser) { editor_.set_color_chooser(std::move(chooser)); }

private:
    PagedEditor& editor_;
};

inline ContextMenuView PagedEditor::context_menu_view() { return ContextMenuView(*this); }

}  // namespace evrelle::editor
