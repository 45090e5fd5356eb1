#include "shell/session_editor_host.h"

#include "shell/document_session.h"
#include "shell/main_window.h"

namespace evrelle::shell {

Json FolderStyleLibrary::read() { return to_sorted(library_.read()); }

SessionEditorHost::SessionEditorHost(DocumentSession& session, const QString& location) : session_(session) {
    // A window without an application data folder has no library.
    if (!location.isEmpty()) library_.emplace(location);
}

bool SessionEditorHost::step_zoom(int direction) {
    session_.window().step_zoom(direction);
    return true;
}

editor::NoteCursors* SessionEditorHost::note_cursors() { return &session_.note_cursors(); }

void SessionEditorHost::paragraph_dialog() {
    // The context menu belongs to the active pane's editor.
    session_.window().paragraph_dialog();
}

void SessionEditorHost::sync_toolbar() {
    MainWindow& window = session_.window();
    if (window.active_session() != &session_) return;
    const ChromeHooks& chrome = window.chrome();
    if (chrome.sync_toolbar) chrome.sync_toolbar(window);
    if (chrome.sync_rows) chrome.sync_rows(window);
}

editor::PersonalStyleLibrary* SessionEditorHost::library() { return library_ ? &*library_ : nullptr; }

}  // namespace evrelle::shell
