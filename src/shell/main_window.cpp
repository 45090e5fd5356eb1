// The main window: construction in its fixed order, the shared context, pane bookkeeping,
// chrome refresh and shut-down.
#include "shell/main_window.h"

#include "common/file_identity.h"
#include "common/paths.h"
#include "common/workers.h"
#include "editor/core/editing_core.h"
#include "editor/core/table_edits.h"
#include "editor/paged_editor.h"
#include "model/mapping/record_snapshot.h"
#include "shell/application.h"
#include "shell/author_hub_hooks.h"
#include "shell/document_session.h"
#include "shell/edit_recovery.h"
#include "shell/form_dialog.h"
#include "shell/notes_panel.h"
#include "shell/reader_controller.h"
#include "shell/settings_hooks.h"
#include "shell/side_panels.h"
#include "shell/split_view.h"
#include "shell/window_refresh.h"
#include "theme/style_tokens.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QMenuBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>

namespace evrelle::shell {

MainWindow::MainWindow(const std::optional<QString>& recovery_dir, bool offer_recovery_at_start,
                       WindowOptions options)
    : registry_(*options.registry),
      hooks_(registry_.get<WindowHooks>()),
      chrome_(registry_.get<ChromeHooks>()),
      timings_(options.timings),
      prompts_(options.prompts ? options.prompts : std::make_shared<Prompts>()),
      opener_(options.opener ? options.opener : std::make_shared<FileOpener>()),
      notes_(std::make_unique<NotesPanel>(*this)) {
    setMinimumSize(800, 600);
    resize(1250, 880);
    setWindowIcon(QIcon(asset_path(QStringLiteral("branding/evrelle.ico"))));

    location_ = recovery_dir ? *recovery_dir
                            : QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);

    // Parts subscribe while the window is built; the first pass runs once it stands.
    refresh_.set_enabled(false);
    subscribe_chrome();
    active_session_ = create_session();
    split_view_ = new SplitView(*this);

    // The navigation shell: the pane (once it exists) and the rail with its edge tab.
    view_.build_navigation_shell();
    if (chrome_.install_navigation_pane) chrome_.install_navigation_pane(*this);

    workspace_splitter_ = new QSplitter(Qt::Horizontal);
    workspace_splitter_->setChildrenCollapsible(false);
    workspace_splitter_->setHandleWidth(4);
    workspace_splitter_->setStyleSheet(workspace::WORKSPACE_SPLITTER_STYLE);
    workspace_splitter_->addWidget(view_.navigation_shell());
    workspace_splitter_->addWidget(split_view_->splitter);
    workspace_splitter_->setStretchFactor(0, 0);
    workspace_splitter_->setStretchFactor(1, 1);
    main_workspace_ = new QStackedWidget;
    main_workspace_->addWidget(workspace_splitter_);
    setCentralWidget(main_workspace_);

    split_view_->add_pane(active_session_);
    build_status_bar();
    build_menus(*this);
    notes_->build_notes();
    split_view_->install_menu();
    if (chrome_.install_author_tools) chrome_.install_author_tools(*this);
    if (const auto& install_reader = registry_.get<ReaderHooks>().install) reader_integration_ = install_reader(*this);
    if (!reader_integration_) reader_integration_ = std::make_unique<PlaceholderReaderController>();
    if (chrome_.install_rows) chrome_.install_rows(*this);
    // The author workspace, then the account state it starts from: nobody until the account
    // dialog or the saved login says otherwise.
    const AuthorHubHooks& hub = registry_.get<AuthorHubHooks>();
    if (hub.install_author_hub) {
        hub.install_author_hub(*this);
        if (hub.refresh_author_access) hub.refresh_author_access(*this, std::nullopt);
    }

    // A command that fails half-way must not leave a document inside an open edit block.
    if (auto* application = qobject_cast<Application*>(QCoreApplication::instance()))
        connect(application, &Application::error_unwound, this, &MainWindow::end_failed_edits);

    active_session_->update_workspace_goal();
    view_.load_view_preferences();
    if (const auto& make = registry_.get<AppearanceHooks>().page_appearance) appearance_ = make(*this);
    if (const auto& install_help = registry_.get<HelpHooks>().install) install_help(*this);
    if (chrome_.install_focus_mode) chrome_.install_focus_mode(*this);
    built_ = true;
    update_mode();
    update_status();
    refresh_.set_enabled(true);
    if (offer_recovery_at_start) QTimer::singleShot(100, this, &MainWindow::offer_recovery);
}

void MainWindow::refresh_notes() {
    notes_->refresh_notes();
    if (chrome_.refresh_notes) chrome_.refresh_notes(*this);
}

void MainWindow::set_reader_controller(std::unique_ptr<ReaderController> controller) {
    if (reader_integration_) reader_integration_->close();
    reader_integration_ = std::move(controller);
    refresh_notes();
}

MainWindow::~MainWindow() {
    // The notes column asks the panel for refreshes; it goes before the panel does.
    delete notes_->notes_shell;
    // Sessions that were never shut down (a window destroyed without closing) still finish
    // their queued storage work before their stores go.
    for (DocumentSession* session : sessions_) session->io().shutdown();
}

void MainWindow::add_session(DocumentSession* session) {
    if (std::find(sessions_.begin(), sessions_.end(), session) == sessions_.end()) sessions_.push_back(session);
}

void MainWindow::remove_session(DocumentSession* session) {
    sessions_.erase(std::remove(sessions_.begin(), sessions_.end(), session), sessions_.end());
}

bool MainWindow::activate(DocumentSession* session) {
    if (active_session_ == session || std::find(sessions_.begin(), sessions_.end(), session) == sessions_.end())
        return false;
    active_session_ = session;
    return true;
}

DocumentSession* MainWindow::create_session() { return new DocumentSession(*this, location_, timings_); }

// ---- forwarders ----

editor::PagedEditor* MainWindow::editor() const { return active_session_->editor(); }
const model::ProjectRecord& MainWindow::project() const { return active_session_->project(); }
bool MainWindow::on_change() { return active_session_->on_change(); }
void MainWindow::count_words() { active_session_->count_words(); }
void MainWindow::update_workspace_goal() { active_session_->update_workspace_goal(); }
model::RecordSnapshot MainWindow::snapshot() { return active_session_->snapshot(); }
bool MainWindow::autosave() { return active_session_->autosave(); }
void MainWindow::checkpoint(const model::ProjectRecord& record, const std::optional<QString>& file) {
    active_session_->checkpoint(record, file);
}
void MainWindow::poll_storage() { active_session_->poll_storage(); }
bool MainWindow::save(bool save_as) { return active_session_->save(save_as); }
bool MainWindow::confirm_changes() { return active_session_->confirm_changes(); }
std::optional<bool> MainWindow::open_file(const std::optional<QString>& filename) {
    return active_session_->open_file(filename);
}

// ---- panes ----

bool MainWindow::path_in_use(const QString& path, const DocumentSession* excluding) const {
    if (path.isEmpty()) return false;
    for (const DocumentSession* session : sessions_) {
        if (session == excluding || !session->path()) continue;
        if (same_path(*session->path(), path)) return true;
    }
    return false;
}

bool MainWindow::document_in_use(const QString& ident, const DocumentSession* excluding) const {
    for (const DocumentSession* session : sessions_) {
        if (session == excluding || session->read_only()) continue;
        if (json_text(session->project().manifest, "projectId") == ident) return true;
    }
    return false;
}

void MainWindow::session_changed(DocumentSession* session, Changes what) {
    if (!session || session->closed()) return;
    // Signals that arrive while the window is still being built reach no more of the chrome than
    // the pane headers; another pane's change reaches only them too.
    if (session != active_session_ || !built_) what = Change::status;
    refresh_.mark(what);
}

void MainWindow::subscribe_chrome() {
    refresh_.subscribe(Change::status | Change::document | Change::pane, [this](Changes) {
        if (split_view_) split_view_->refresh_headers();
    });
    // Only the active session reaches the rest, and only once the window stands.
    const auto ready = [this] { return built_ && active_session_ && !active_session_->closed(); };
    refresh_.subscribe(Change::document | Change::caret | Change::selection | Change::status | Change::settings |
                           Change::pane,
                       [this, ready](Changes) {
                           if (ready()) update_status();
                       });
    refresh_.subscribe(Change::caret | Change::document | Change::pane, [this, ready](Changes) {
        // The Table menu is there exactly while the caret is in a table of an editable pane.
        if (ready() && menus_.table) menus_.table->setEnabled(editor()->core().table_edits().available());
    });
    // While a selection is dragged only the status follows; the rest catches up at the release.
    const auto settled = [this, ready] { return ready() && !editor()->dragging(); };
    refresh_.subscribe(Change::document | Change::caret | Change::selection | Change::format | Change::styles |
                           Change::settings | Change::pane,
                       [this, settled](Changes) {
                           if (!settled()) return;
                           if (chrome_.sync_toolbar) chrome_.sync_toolbar(*this);
                           if (chrome_.sync_rows) chrome_.sync_rows(*this);
                       });
    refresh_.subscribe(Change::view | Change::settings | Change::pane, [this, settled](Changes) {
        if (settled()) view_.sync_view_mode_controls();
    });
    refresh_.subscribe(Change::notes | Change::document | Change::view | Change::pane, [this, settled](Changes what) {
        if (settled() && notes_->follow(what) && chrome_.refresh_notes) chrome_.refresh_notes(*this);
    });
    refresh_.subscribe(Change::document | Change::caret | Change::styles | Change::pane, [this, settled](Changes) {
        if (settled() && chrome_.navigation_session_changed) chrome_.navigation_session_changed(*this);
    });
}

// ---- chrome ----

void MainWindow::show_write_workspace() {
    main_workspace_->setCurrentWidget(workspace_splitter_);
    set_processor_chrome_visible(true);
    if (write_window_title_) setWindowTitle(*write_window_title_);
    update_mode();
    update_status();
    if (chrome_.sync_toolbar) chrome_.sync_toolbar(*this);
    if (editor::PagedEditor* writing = editor()) writing->setFocus();
}

void MainWindow::show_workspace_page(QWidget* page, const QString& title) {
    write_window_title_ = windowTitle();
    main_workspace_->setCurrentWidget(page);
    set_processor_chrome_visible(false);
    setWindowTitle(title);
}

void MainWindow::set_processor_chrome_visible(bool visible) {
    // The rows belong to the workspace subsystem; they are found by the names it gives them.
    for (const char* name : {"toolbarBackdrop", "fileToolbarRow", "formatToolbarRow"}) {
        if (auto* row = findChild<QWidget*>(QString::fromLatin1(name))) row->setVisible(visible);
    }
    statusBar()->setVisible(visible);
    menuBar()->setVisible(visible);
}

void MainWindow::end_failed_edits() { end_open_edit_blocks_below(*this); }

void MainWindow::closeEvent(QCloseEvent* event) {
    // Left first, also when the close is then refused.
    if (chrome_.leave_focus_mode) chrome_.leave_focus_mode(*this);
    const bool all_closed =
        std::all_of(sessions_.begin(), sessions_.end(), [](const DocumentSession* session) { return session->closed(); });
    if (!all_closed) {
        // The first refusal keeps everything open; later panes are not asked.
        for (DocumentSession* session : sessions_) {
            if (!session->closed() && !session->confirm_changes()) {
                event->ignore();
                return;
            }
        }
        view_.save_view_preferences();
        if (chrome_.close_author_tools) chrome_.close_author_tools(*this);
        if (const auto& close = registry_.get<AuthorHubHooks>().close_author_access) close(*this);
        if (reader_integration_) reader_integration_->close();
        for (DocumentSession* session : sessions_) session->shutdown();
    }
    event->accept();
}

void open_startup_editor(MainWindow& window, const std::optional<QString>& filename) {
    window.show_write_workspace();
    window.show();
    if (filename) window.open_file(*filename);
    window.editor()->setFocus();
}

}  // namespace evrelle::shell

#include "moc_main_window.cpp"
