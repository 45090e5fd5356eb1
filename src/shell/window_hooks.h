#pragma once

#include "model/record/project.h"

#include <QString>
#include <any>
#include <functional>
#include <optional>

class QMenu;

namespace evrelle::shell {

class DocumentSession;
class MainWindow;

// What the window and its sessions ask of the Word and editing-copy workflow, installed in the
// program's registry by the Word subsystem; until it does, no manuscript has editing-copy rounds or
// imported editor notes, so forking and discarding need no extra question, Word files are not
// imported, the status bar has no editing-copy indicator, and the Word export and editing-copy
// commands are disabled.
struct WindowHooks {
    // Before a copy of an open manuscript becomes a manuscript of its own: false cancels.
    std::function<bool(MainWindow& window, const model::ProjectRecord& project)> confirm_fork;
    // Before unsaved editing-copy rounds or editor notes are discarded: false keeps them.
    std::function<bool(MainWindow& window, const model::ProjectRecord& project, const std::optional<QString>& path)>
        confirm_editorial_discard;
    // Imports a Word document into the session; the result is what `open_file` returns.
    std::function<std::optional<bool>(DocumentSession& session, const QString& filename)> open_word;
    // The two halves of `open_word`, for a second pane: the file is read (on the given session's
    // worker) before any pane changes, and the result, when there is one, installed afterwards.
    // Reading reports its own failures and gives nothing; installing tells whether it installed.
    std::function<std::optional<std::any>(DocumentSession& session, const QString& filename)> read_word;
    std::function<bool(DocumentSession& session, const std::any& result)> install_word;
    // Shows or hides the status-bar button of outstanding editing copies (made on first use).
    std::function<void(MainWindow& window)> update_indicator;
    // Writes the project as a Word document at `path`, replacing it only once it is complete.
    // Throws on any failure.
    std::function<void(const model::ProjectRecord& project, const QString& path)> write_docx;
    // The "Create Editing Copy" dialog for the window's active manuscript.
    std::function<void(MainWindow& window)> create_copy;
};

// What later subsystems add to the window's chrome, installed in the program's registry: the
// command rows and the essential formatting commands (after the menus), the rows' refresh from the
// caret, the Table menu's commands, the crutch-word highlighter, the notes panel, the navigation
// pane, focus mode and the Author Tools. Each is optional; until it is installed the window simply
// lacks that part.
struct ChromeHooks {
    std::function<void(MainWindow& window)> expand_toolbars;
    std::function<void(MainWindow& window)> install_formatting_commands;
    // Refreshes every row from the active editor's caret.
    std::function<void(MainWindow& window)> sync_toolbar;
    // Fills the (cleared) Table menu with the table commands of the active editor.
    std::function<void(MainWindow& window, QMenu& menu)> fill_table_menu;
    std::function<void(MainWindow& window)> reschedule_crutch;
    std::function<bool(const MainWindow& window)> focus_mode_active;
    // Shows or hides the notes panel.
    std::function<void(MainWindow& window, bool visible)> toggle_notes;
    std::function<void(MainWindow& window)> refresh_notes;
    // Tells the navigation pane that the active session changed or reported a change.
    std::function<void(MainWindow& window)> navigation_session_changed;
    // Re-checks the Author Tools' entries from the active session.
    std::function<void(MainWindow& window)> sync_author_tools;
    // Applies the window's publication draft to the newly active manuscript.
    std::function<void(MainWindow& window)> apply_publication_draft;
    // Applies the page appearance to every session's editor again (after a pane was added).
    std::function<void(MainWindow& window)> reapply_appearance;
    // The "Clean Up Spacing" dialog on the active manuscript.
    std::function<void(MainWindow& window)> show_cleanup;
};

// A document made from a template, and whether it holds starter content.
struct NewDocument {
    model::ProjectRecord project;
    bool starter_content = false;
};

// What the template subsystem adds to the File menu, installed in the program's registry; until it
// is installed "New Document" and "Save as Template…" stay disabled.
struct TemplateHooks {
    // Runs the template gallery on the window and makes the chosen template's document; none when
    // nothing was chosen. Throws when the document cannot be made.
    std::function<std::optional<NewDocument>(MainWindow& window)> choose_document;
    // Saves the active manuscript as a template of the author's own, asking for its name.
    std::function<void(MainWindow& window)> save_as_template;
};

}  // namespace evrelle::shell
