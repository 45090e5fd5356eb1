#pragma once

#include "model/record/project.h"

#include <QString>
#include <any>
#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QWidget;

namespace evrelle::editor {
class PagedEditor;
class WorkspaceBackground;
}

namespace evrelle::shell {

class DocumentSession;
class MainWindow;
class WorkspacePreferences;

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
    // The merge dialog: Word files into a new document, or (`existing`) into the active manuscript.
    std::function<void(MainWindow& window, bool existing)> show_merge;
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
    // The command rows: built once after the menus, and refreshed right after every `sync_toolbar`.
    std::function<void(MainWindow& window)> install_rows;
    std::function<void(MainWindow& window)> sync_rows;
    // Fills the (cleared) Table menu with the table commands of the active editor.
    std::function<void(MainWindow& window, QMenu& menu)> fill_table_menu;
    std::function<void(MainWindow& window)> reschedule_crutch;
    // Focus mode, made last while the window is built; its command, whether it is on, and leaving
    // it (the window's close handler leaves it first).
    std::function<void(MainWindow& window)> install_focus_mode;
    std::function<void(MainWindow& window)> toggle_focus_mode;
    std::function<bool(const MainWindow& window)> focus_mode_active;
    std::function<void(MainWindow& window)> leave_focus_mode;
    // Shows or hides the notes panel.
    std::function<void(MainWindow& window, bool visible)> toggle_notes;
    std::function<void(MainWindow& window)> refresh_notes;
    // Makes the navigation pane and places it with `set_navigation_pane`, while the window is built.
    std::function<void(MainWindow& window)> install_navigation_pane;
    // Tells the navigation pane that the active session changed or reported a change.
    std::function<void(MainWindow& window)> navigation_session_changed;
    // The Author Tools menu, made once the split view's menu exists (it goes before "&View");
    // closed at shut-down without waiting for its worker.
    std::function<void(MainWindow& window)> install_author_tools;
    std::function<void(MainWindow& window)> close_author_tools;
    // Re-checks the Author Tools' entries from the active session.
    std::function<void(MainWindow& window)> sync_author_tools;
    // Adds the Author Tools section of an editor's context menu for a document position; false
    // when it added nothing.
    std::function<bool(MainWindow& window, QMenu& menu, editor::PagedEditor& editor, int position)>
        author_context_actions;
    // Applies the window's publication draft to the newly active manuscript.
    std::function<void(MainWindow& window)> apply_publication_draft;
    // Applies the page appearance to every session's editor again (after a pane was added).
    std::function<void(MainWindow& window)> reapply_appearance;
    // The Find dialog for the active session (`replace`: the Find and Replace form).
    std::function<void(MainWindow& window, bool replace)> search_dialog;
    // Selects the active session's next (or previous) match of its find state; true on a match.
    std::function<bool(MainWindow& window, bool backwards)> find;
    // The "Clean Up Spacing" dialog on the active manuscript.
    std::function<void(MainWindow& window)> show_cleanup;
};

// The paragraph-style dialogs, installed by the editor panels; until they are, the commands that
// open them stay disabled.
struct StyleDialogHooks {
    // "Create Style from Selection…" and "Manage Styles…" on the active editor.
    std::function<void(MainWindow& window)> create;
    std::function<void(MainWindow& window)> manage;
    // The name dialog without the choice of where to save: the trimmed name, or none.
    std::function<std::optional<QString>(MainWindow& window, const QString& title, const QString& initial)> ask_name;
    // The style-definition dialog over `spec`: the changed definition, or none when cancelled.
    std::function<std::optional<Json>(QWidget* parent, const Json& spec)> edit_definition;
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

// The window's page appearance (paper, night mode, interface palette), as the window and its
// editors reach it.
class Appearance {
public:
    virtual ~Appearance() = default;
    virtual bool night() const = 0;
    // "System", "Light" or "Dark".
    virtual QString theme() const = 0;
    // Pushes the choice to the application, the window and every session's editor, and stores it.
    virtual void apply() = 0;
    virtual void toggle_night(bool checked) = 0;
    virtual void dialog() = 0;
};

// The page appearance and the writing-workspace background, installed by the workspace. Without
// them the window has no appearance (day colours, the View > Appearance commands disabled) and
// sessions paint a flat workspace.
struct AppearanceHooks {
    // Made near the end of the window's construction; a Qt child of the window.
    std::function<Appearance*(MainWindow& window)> page_appearance;
    // The session's background on its editor's viewport; it shares the session's preferences file
    // and is a Qt child of the viewport.
    std::function<editor::WorkspaceBackground*(DocumentSession& session,
                                               std::shared_ptr<WorkspacePreferences> preferences)>
        workspace_background;
};

}  // namespace evrelle::shell
