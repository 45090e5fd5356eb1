#pragma once

#include "common/registry.h"
#include "model/record/project.h"
#include "shell/command_registry.h"
#include "shell/file_opener.h"
#include "shell/menus.h"
#include "shell/prompts.h"
#include "shell/session_timings.h"
#include "shell/window_hooks.h"
#include "shell/window_dialogs.h"
#include "shell/window_refresh.h"
#include "shell/window_view.h"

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

namespace evrelle::model {
class RecordSnapshot;
}

namespace evrelle::shell {

class DocumentSession;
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

    // ---- commands and menus ----
    // The command registry: every command under its exact title; later parts register theirs
    // with its `action`.
    CommandRegistry& commands() { return commands_; }
    Menus& menus() { return menus_; }
    FormattingToolbar& formatting() { return formatting_; }
    // The feature dialogs and toggles on the active session.
    WindowDialogs& dialogs() { return dialogs_; }
    // View modes, zoom and the side panels.
    WindowView& view() { return view_; }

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
    bool install_project(model::ProjectRecord project, const std::optional<QString>& path,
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
    // Makes the writing workspace the current page with its chrome and the title it had when the
    // author workspace was entered, and focuses the editor. Safe while it already shows.
    void show_write_workspace();
    // Makes `page` of `main_workspace` current under `title`, with the writing chrome hidden and
    // the writing title kept for `show_write_workspace`.
    void show_workspace_page(QWidget* page, const QString& title);
    // The author workspace, once installed (null before); it is the second page of `main_workspace`.
    QWidget* author_hub() const { return author_hub_; }
    void set_author_hub(QWidget* hub) { author_hub_ = hub; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Shows or hides the writing chrome: the command rows, the status bar and the menu bar
    // (hidden, never destroyed).
    void set_processor_chrome_visible(bool visible);
    void build_status_bar();
    // The window's own parts of the refresh pass.
    void subscribe_chrome();
    void end_failed_edits();

    const Registry& registry_;
    const WindowHooks& hooks_;
    const ChromeHooks& chrome_;
    const SessionTimings timings_;
    QString location_;
    DocumentSession* active_session_ = nullptr;
    std::vector<DocumentSession*> sessions_;
    SplitView* split_view_ = nullptr;
    QSplitter* workspace_splitter_ = nullptr;
    QStackedWidget* main_workspace_ = nullptr;
    QWidget* author_hub_ = nullptr;
    std::optional<QString> write_window_title_;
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
    WindowDialogs dialogs_{*this};
    WindowView view_{*this};
    bool built_ = false;
    WindowRefresh refresh_;
};

// Shows the writing workspace and the window, opens `filename` when given and focuses the editor.
void open_startup_editor(MainWindow& window, const std::optional<QString>& filename);

}  // namespace evrelle::shell
