#pragma once

#include "editor/paged_editor.h"

namespace evrelle::editor {

// The master-page part of the editor's view: the commands that need dialogs, menus or the
// following-pages choice, and the master edit mode of an editor showing a master's objects. A
// light handle on the editor (`editor.master_view()`); the work is in paged_editor_masters.cpp.
class MasterView {
public:
    explicit MasterView(PagedEditor& editor) : editor_(editor) {}

    bool capture_master(int page, const QString& name, const std::optional<Json>& following = std::nullopt) {
        return editor_.capture_master(page, name, following);
    }
    // Sets up the following pages in their dialog, then makes page 0 the first-page master; false
    // when cancelled.
    bool set_master_first_page() { return editor_.set_master_first_page(); }
    bool apply_master(int page, const std::optional<QString>& name) { return editor_.apply_master(page, name); }
    // Edits a master ("first", "following") or, with `name` "detached", the page's own layout in a
    // modal dialog with an editor of its own; nothing changes unless the author saves.
    void edit_master(const QString& name, std::optional<int> page = std::nullopt) { editor_.edit_master(name, page); }
    // Adds the "Master Pages" submenu for `page` to a context menu; nothing off the pages or in
    // master edit mode.
    void master_menu(QMenu& menu, std::optional<int> page) { editor_.master_menu(menu, page); }
    // The editor of a master page's objects: it takes no text outside text boxes.
    bool master_edit_mode() const { return editor_.master_edit_mode(); }
    void set_master_edit_mode(bool on) { editor_.set_master_edit_mode(on); }

private:
    PagedEditor& editor_;
};

inline MasterView PagedEditor::master_view() { return MasterView(*this); }
// The queries of a const editor; the handle holds the editor itself.

}  // namespace evrelle::editor
