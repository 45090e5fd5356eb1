#pragma once

#include "editor/editor_host.h"

#include <QString>

namespace evrelle::shell {

class DocumentSession;

// Reads the personal style library, "styles.json" in the application data folder. Only the
// editor's reading side: the style dialogs that write the library bring the rest.
class FolderStyleLibrary : public editor::PersonalStyleLibrary {
public:
    explicit FolderStyleLibrary(const QString& folder) : folder_(folder) {}
    // The styles by id; empty without a file. Throws Error when the file cannot be read or
    // breaks the library's rules.
    Json read() override;

private:
    QString folder_;
};

// What the main window offers the editor of one of its sessions: that session's note cursors
// and the personal style library of the window's application data folder. Notes panel,
// paragraph dialog, toolbars and Author Tools are not offered yet.
class SessionEditorHost : public editor::EditorHost {
public:
    SessionEditorHost(DocumentSession& session, const QString& location);

    editor::NoteCursors* note_cursors() override;
    editor::PersonalStyleLibrary* library() override;

private:
    DocumentSession& session_;
    std::optional<FolderStyleLibrary> library_;
};

}  // namespace evrelle::shell
