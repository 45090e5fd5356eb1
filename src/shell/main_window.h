#pragma once

#include "common/registry.h"
#include "model/record/project.h"
#include "shell/command_registry.h"
#include "shell/document_session.h"
#include "shell/file_opener.h"
#include "shell/menus.h"
#include "shell/prompts.h"
#include "shell/window_hooks.h"
#include "shell/window_refresh.h"

#include <QMainWindow>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QMenu;
class QSplitter;
class QStackedWidget;
class QToolButton;

namespace evrelle::editor {
class PagedEditor;
}

namespace evrelle::shell {

class NotesPanel;
class ReaderController;
class SidePanelTab;
class SplitView;

struct WindowOptions {
    SessionTimings timings;
    // The dialogs and messages; the real ones when null.
    std::shared_ptr<Prompts> prompts;
    // What later subsystems installed; it must outlive the window.
    const Registry* registry = &Registry::empty();
    // Opens finished exports; the system's viewer when null.
    std::shared_ptr<FileOpener> opener;
};

// The program's one main window and the shared context of every feature: it owns the document
// sessions, the split view and the window chrome, and forwards window commands to the session
// of the active pane. Features reach the active manuscript through `active_session`.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // `recovery_dir` replaces the per-user application data folder (tests, the self-check).
    // With `offer_recovery` the window offers recovery copies 100 ms after it is built.
    explicit MainWindow(const std::optional<QString>& recovery_dir = std::nullopt, bool offer_recovery = true,
                        WindowOptions options = {});
    ~MainWindow() override;

    // ---- the shared context ----
    // The application data folder.
    const QString& location() const { return location_; }
    DocumentSession* active_session() const { return active_session_; }
    // In pane order.
    const std::vector<DocumentSession*>& sessions() const { return sessions_; }
    SplitView* split_view() const { return split_view_; }
    QSplitter* workspace_splitter() const { return workspace_splitter_; }
    QStackedWidget* main_workspace() const { return main_workspace_; }
    QLabel* status() const { return status_; }
    QToolButton* page_size_status() const { return page_size_status_; }
    QToolButton* margin_status() const { return margin_status_; }
    QLabel* save_status() const { return save_status_; }
    const Registry& registry() const { return registry_; }
    const WindowHooks& hooks() const { return hooks_; }
    const ChromeHooks& chrome() const { return chrome_; }
    const SessionTimings& timings() const { return timings_; }
    Prompts& prompts() const { return *prompts_; }
    FileOpener& opener() const { return *opener_; }
    // The page appearance; null when none is installed (day colours).
    Appearance* appearance() const { return appearance_; }

    // A session shown in a pane (kept in pane order); it becomes active through `activate`.
    void add_session(DocumentSession* session);
    // Makes a listed session the one window commands act on; false when it already was or is not listed.
    bool activate(DocumentSession* session);
    // A session whose pane closed.
    void remove_session(DocumentSession* session);
    // Whether construction has finished (the chrome follows the active session from then on).
    bool built() const { return built_; }

    // ---- forwarders to the active session ----
    editor::PagedEditor* editor() const;
    const model::ProjectRecord& project() const;
    bool on_change();
    void count_words();
    void update_workspace_goal();
    model::RecordSnapshot snapshot();
    bool autosave();
    void checkpoint(const model::ProjectRecord& project, const std::optional<QString>& path);
    void poll_storage();
    bool save(bool save_as = false);
    bool confirm_changes();
    std::optional<bool> open_file(const std::optional<QString>& filename = std::nullopt);
    // The active session's find state.
    const QString& search_text() const;
    void set_search_text(const QString& text);
    bool search_case() const;
    void set_search_case(bool match_case);

    // ---- commands and menus ----
    // The command registry: every command under its exact title; later parts register theirs
    // with its `action`.
    CommandRegistry& commands() { return commands_; }
    Menus& menus() { return menus_; }
    FormattingToolbar& formatting() { return formatting_; }
    // Shows or hides the active editor's formatting marks.
    void toggle_markers(bool checked);
    // Opens the Find dialog for the active session (`replace`: the Find and Replace form).
    void find_dialog(bool replace);

    // ---- view modes and zoom ----
    // "multiple", "writing" or "print", from the active editor.
    QString current_document_view() const;
    // Checks the current mode's command.
    void sync_view_mode_controls();
    // Switches the active editor to `mode`; anything unknown is "print", which fits one page and
    // selects (or inserts once, in order) the zoom entry of the fitted percent.
    void set_document_view(const QString& mode);
    // Moves the zoom list one entry in (direction > 0) or out, never past its ends.
    void step_zoom(int direction);
    // The view keys of the active session's preferences file, read once while the window is
    // built and written once when it closes.
    void load_view_preferences();
    void save_view_preferences();

    // ---- side panels ----
    // The left panel: its shell (the pane and the edge-tab rail) and its tab.
    QWidget* navigation_shell() const { return navigation_shell_; }
    SidePanelTab* navigation_edge_tab() const { return navigation_edge_tab_; }
    // Where the notes panel's shell and tab and the navigation pane plug in once they are built.
    void set_notes_shell(QWidget* shell, SidePanelTab* tab);
    QWidget* notes_shell() const { return notes_shell_; }
    void set_navigation_pane(QWidget* pane);
    QWidget* navigation_pane() const { return navigation_pane_; }
    int notes_preferred_width() const { return notes_preferred_width_; }
    // The navigation pane's preferred width, kept between its minimum and maximum.
    int navigation_width() const { return navigation_width_; }
    void set_navigation_width(int width);
    bool navigation_visible() const { return navigation_visible_; }
    // Shows or hides the notes panel, then follows it with `notes_visibility_changed`.
    void toggle_notes(bool checked);
    // Check marks, tab and widths after the notes panel was shown or hidden by any means.
    void notes_visibility_changed(bool visible);
    void set_navigation_visible(bool visible);

    // ---- notes ----
    // The notes panel and the window's operations on notes.
    NotesPanel& notes() const { return *notes_; }
    void refresh_notes();
    // The beta readers' comments; a placeholder that lists none until the reader subsystem
    // plugs its controller in.
    ReaderController* reader_integration() const { return reader_integration_.get(); }
    void set_reader_controller(std::unique_ptr<ReaderController> controller);

    // ---- new, open and recovery ----
    // Installs into the active session unless the manuscript is open in another pane; false when
    // refused. Never forks a second copy.
    bool install_project(const model::ProjectRecord& project, const std::optional<QString>& path,
                         bool recovered = false);
    // A new, empty, untitled book in the active session, after asking about unsaved writing.
    void new_book();
    // A new document from a template chosen in the gallery (the template hooks); the question
    // about unsaved writing comes only after a choice. Starter content arrives unsaved and dirty
    // with its first paragraph selected.
    void new_document();
    // Lists the recovery slots left by earlier runs and recovers or opens the chosen one.
    void offer_recovery();
    // Brings the document-mode chrome in line with the active manuscript (the rows, notes and
    // navigation follow in the next refresh pass); with `update_notes_visibility` the notes panel
    // shows for a book and hides for a document.
    void update_mode(bool update_notes_visibility = true);
    // A session reports that it installed a project.
    void session_installed(DocumentSession* session);

    // ---- commands ----
    // Asks for a picture file and embeds it at the active editor's caret; a failure is shown
    // and leaves the manuscript as it was. Nothing happens in a read-only editor.
    void insert_image();
    // The character picker; characters go to the active editor's caret. Nothing when read-only.
    void special_character_dialog();

    // ---- page, paragraph and header settings (nothing happens on a read-only manuscript) ----
    void page_setup();
    void paragraph_dialog();
    // Space before and after become 0 in the selected paragraphs, or all with `whole`.
    void remove_paragraph_spacing(bool whole = false);
    void header_dialog();
    // Adds or removes the page-number token; on a read-only manuscript only the check mark is
    // put back.
    void toggle_page_numbers(bool checked);
    // "Project details": the title and author.
    void metadata_dialog();
    // The active session's personal spelling dictionary.
    void personal_dictionary();
    // Turns the active session's spell checking on or off.
    void toggle_spelling(bool checked);

    // ---- panes ----
    // A new session with the window's timings (the split view makes the second pane's).
    DocumentSession* create_session();
    // Whether a session other than `excluding` has `path` as its file (names compared as the
    // platform compares them, links resolved, or the same file on disk).
    bool path_in_use(const QString& path, const DocumentSession* excluding = nullptr) const;
    // Whether an editable session other than `excluding` holds the project `ident`.
    bool document_in_use(const QString& ident, const DocumentSession* excluding = nullptr) const;
    // Records a change of `session` for the next refresh pass: every pane's header follows any
    // session, the rest of the chrome only the active one.
    void session_changed(DocumentSession* session, Changes what = Change::status);

    // ---- the refresh pass ----
    // The window's one coalesced refresh; later parts subscribe to it (docs/ARCHITECTURE.md).
    WindowRefresh& refresh() { return refresh_; }
    // Runs the waiting pass now, for code that reads the chrome right after a change.
    void refresh_now() { refresh_.run(); }

    // ---- chrome ----
    // Every text of the status bar, and the window title, from the active session.
    void update_status();
    // Makes the writing workspace the current page with its menus and status bar, and focuses
    // the editor.
    void show_write_workspace();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void build_status_bar();
    // The window's own parts of the refresh pass.
    void subscribe_chrome();
    void end_failed_edits();

    const Registry& registry_;
    const WindowHooks& hooks_;
    const ChromeHooks& chrome_;
    const SessionTimings timings_;
    QString location_;
    // The navigation pane's remembered width, kept until the pane exists.
    int navigation_width_ = 250;
    int notes_preferred_width_ = 270;
    bool navigation_visible_ = false;
    QWidget* navigation_shell_ = nullptr;
    QWidget* navigation_pane_ = nullptr;
    SidePanelTab* navigation_edge_tab_ = nullptr;
    QWidget* notes_shell_ = nullptr;
    SidePanelTab* notes_edge_tab_ = nullptr;
    DocumentSession* active_session_ = nullptr;
    std::vector<DocumentSession*> sessions_;
    SplitView* split_view_ = nullptr;
    QSplitter* workspace_splitter_ = nullptr;
    QStackedWidget* main_workspace_ = nullptr;
    QLabel* status_ = nullptr;
    QToolButton* page_size_status_ = nullptr;
    QToolButton* margin_status_ = nullptr;
    QLabel* save_status_ = nullptr;
    CommandRegistry commands_{*this};
    Menus menus_;
    FormattingToolbar formatting_;
    std::shared_ptr<Prompts> prompts_;
    std::shared_ptr<FileOpener> opener_;
    Appearance* appearance_ = nullptr;
    std::unique_ptr<NotesPanel> notes_;
    std::unique_ptr<ReaderController> reader_integration_;
    bool built_ = false;
    WindowRefresh refresh_;
};

// Shows the writing workspace and the window, opens `filename` when given and focuses the editor.
void open_startup_editor(MainWindow& window, const std::optional<QString>& filename);

}  // namespace evrelle::shell
