#pragma once

#include "editor/editor_host.h"
#include "model/storage/style_library.h"

#include <QString>

namespace evrelle::shell {

class DocumentSession;

// The editor's reading side of the personal style library in the application data folder.
class FolderStyleLibrary : public editor::PersonalStyleLibrary {
public:
    explicit FolderStyleLibrary(const QString& folder) : library_(folder) {}
    // The styles by id; empty without a file. Throws Error when the file cannot be read or
    // breaks the library's rules.
    Json read() override;

private:
    model::StyleLibrary library_;
};

// What the main window offers the editor of one of its sessions: that session's note cursors,
// the window's paragraph settings, the personal style library of the window's application data
// folder, the refresh of the window's rows and the Author Tools' context-menu section.
class SessionEditorHost : public editor::EditorHost {
public:
    SessionEditorHost(DocumentSession& session, const QString& location);

    // Ctrl + wheel moves through the window's zoom list.
    bool step_zoom(int direction) override;
    // The window's page appearance decides; a window without one paints day colours.
    std::optional<bool> night_mode() const override;
    editor::NoteCursors* note_cursors() override;
    // The window's paragraph settings.
    bool has_paragraph_dialog() const override { return true; }
    void paragraph_dialog() override;
    void refresh_notes() override;
    bool has_add_note() const override { return true; }
    void add_note(const QTextCursor& selection) override;
    // Through the window's prompts.
    bool warn(const QString& title, const QString& text) override;
    // Says where the link goes and opens it through the window's opener only when the author agrees.
    void open_link(const QString& address) override;
    editor::PersonalStyleLibrary* library() override;
    // The window's rows follow the caret after a paragraph style was applied from the context menu.
    void sync_toolbar() override;
    bool add_context_actions(QMenu& menu, editor::PagedEditor& editor, int position) override;

private:
    DocumentSession& session_;
    std::optional<FolderStyleLibrary> library_;
};

}  // namespace evrelle::shell
