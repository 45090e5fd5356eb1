/*
 * Ties one main window to its author hub. Installation creates a WindowBridge as a named child of
 * the window, builds the hub with a set of callbacks into the window, and adds the two entry
 * commands; the functions here then find their shared state through bridge(). The account profile
 * on that bridge decides access: refresh_author_access stores a new one and passes the change on
 * to the commands, the tools, Publish and the hub, while show_author_workspace checks it again on
 * entry. Installation must come first, because without a bridge access counts as not ready and a
 * refresh does nothing.
 */
#include "author_hub/hub/hub_window.h"

#include "author_hub/hub/beta_hooks.h"
#include "author_hub/hub/hub_actions.h"
#include "author_hub/hub/library_hooks.h"
#include "accounts/account_ready.h"
#include "aids/author_tools.h"
#include "author_hub/loader.h"
#include "common/paths.h"
#include "common/registry.h"
#include "format_workspace/format_workspace.h"
#include "publish/publish_hooks.h"
#include "shell/author_hub_hooks.h"
#include "shell/command_registry.h"
#include "shell/document_session.h"
#include "shell/notes_view.h"
#include "shell/reader_controller.h"
#include "shell/main_window.h"
#include "shell/menus.h"
#include "theme/icons.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <utility>

namespace evrelle::author_hub {

namespace {

// The constructor sets this object name and bridge() searches for it, so both must use the same
// constant.
const char BRIDGE_NAME[] = "authorHubBridge";
// The workspace subsystem's name for the file row.
const char FILE_ROW_NAME[] = "fileToolbarRow";

// An empty result stands for "nobody": no profile, a profile that is not an object, and an account
// without an id all end up there. refresh_author_access relies on that when it compares the ids
// before and after a change.
QString account_id(const std::optional<Json>& profile) {
    if (!profile || !profile->is_object()) return {};
    return json_text(json_member(*profile, "account", null_json()), "accountId");
}

}  // namespace

// Commands without a shortcut are skipped. Running it again on each entry to Author is harmless,
// since QWidget::addAction does not list an action twice, and it picks up shortcuts assigned in
// the meantime.
void keep_window_keys(shell::MainWindow& window) {
    for (const auto& [title, action] : window.commands().actions()) {
        if (!action->shortcut().isEmpty()) window.addAction(action);
    }
}

// The window is the Qt parent, so the bridge is deleted with it and the reference is not left
// behind in a longer-lived object.
WindowBridge::WindowBridge(shell::MainWindow& window) : QObject(&window), window(window) {
    setObjectName(QString::fromLatin1(BRIDGE_NAME));
}

// The search stops at direct children, where the constructor puts the bridge. A const window still
// yields a bridge that can be changed, because findChild is const but returns a plain pointer.
WindowBridge* bridge(const shell::MainWindow& window) {
    return window.findChild<WindowBridge*>(QString::fromLatin1(BRIDGE_NAME), Qt::FindDirectChildrenOnly);
}

Json account_summary(const std::optional<Json>& profile) {
    Json summary = Json::object();
    // Whatever is not an object becomes a null account and then an empty id, so the signed-out
    // return below is taken before `*profile` is dereferenced further down.
    const Json account = profile && profile->is_object() ? json_member(*profile, "account", null_json()) : Json();
    const QString id = account.is_object() ? json_text(account, "accountId") : QString();
    if (id.isEmpty()) {
        summary["signedIn"] = false;
        summary["cloudReady"] = false;
        return summary;
    }
    summary["accountId"] = id.toStdString();
    summary["displayName"] = json_text(account, "displayName").toStdString();
    summary["signedIn"] = true;
    summary["email"] = json_text(account, "email").toStdString();
    summary["emailVerified"] = exactly_true(account, "emailVerified");
    // The offline copy never carries administration, whatever it holds.
    summary["administrative"] = exactly_true(account, "administrative") && !exactly_true(*profile, "offlineCached");
    summary["cloudReady"] = false;
    return summary;
}


// Optional entries are decided once, when this runs: a callback left empty here stays empty in the
// set handed to the hub, even if its hook is installed later. Publish, Format and the reader
// controller therefore have to be in place before install_author_hub is called.
AuthorHubCallbacks window_callbacks(shell::MainWindow& window) {
    AuthorHubCallbacks callbacks;
    shell::MainWindow* const host = &window;
    // Adapts a plain function taking the window and a record. A function pointer carries no
    // default arguments, so an operation such as author_hub_debug_delete_all, with its defaulted
    // client factory, needs a lambda of its own, as does one that passes more than the record.
    const auto with_record = [host](void (*operation)(shell::MainWindow&, const ProjectPtr&)) {
        return [host, operation](const ProjectPtr& record) { operation(*host, record); };
    };
    // The local records are gathered first and serve as the whole result when no library hook is
    // installed. The hook is looked up on each load, so unlike the optional entries below it may
    // arrive after installation.
    callbacks.load_projects = [host]() -> ProjectsLoad {
        Projects local = author_hub_local_projects(*host);
        if (const auto& load = host->registry().get<LibraryHooks>().load_projects) return load(*host, local);
        return local;
    };
    callbacks.new_book = [host] { author_hub_new_book(*host); };
    callbacks.open_in_write = [host](const ProjectPtr& record) { author_hub_open_in_write(*host, record); };
    callbacks.locate_manuscript = with_record(author_hub_locate_manuscript);
    // Until Publish installs its start there is no publication to begin.
    if (publish_available(window)) callbacks.new_publication = [host] { start_publish(*host); };
    // Stand-ins stay empty: the Manage Listing page and the Format window come with their subsystems.
    if (window.registry().get<publish::PublishHooks>().open_listing) {
        callbacks.manage_publication = with_record(author_hub_manage_publication);
    }
    callbacks.publish_project = with_record(author_hub_publish_project);
    callbacks.pull_publication = [host](const ProjectPtr& record) { author_hub_unpublish(*host, record); };
    callbacks.delete_publication = with_record(author_hub_delete_draft);
    callbacks.debug_delete_all = [host] { author_hub_debug_delete_all(*host); };
    callbacks.view_as_reader = with_record(author_hub_view_as_reader);
    callbacks.ensure_beta_access = [host] { return author_hub_beta_access_explained(*host); };
    // Only reads whether the account is ready, without the explaining call that the entry above
    // makes.
    callbacks.ensure_betas_page = [host] { return author_access_ready(*host); };
    callbacks.start_beta_project = with_record(author_hub_start_beta);
    callbacks.manage_beta = with_record(author_hub_manage_beta);
    callbacks.open_feedback = with_record(author_hub_manage_beta);
    // Only the full reader controller offers these; the placeholder leaves them empty, except
    // starting a beta read, which says why it cannot.
    callbacks.new_beta = [host] { author_hub_beta_access_explained(*host); };
    if (const shell::ReaderController* reader = window.reader_integration()) {
        if (const shell::ReaderHubOperations* offered = reader->hub_operations()) {
            if (offered->push) callbacks.new_beta = [host] { author_hub_create_beta(*host); };
            if (offered->show_notifications) {
                callbacks.open_feedback_inbox = [host] {
                    // The controller is fetched again at each call instead of keeping `offered`,
                    // which could dangle once the controller is replaced. If the operation is gone
                    // by then, the call does nothing.
                    const shell::ReaderController* now = host->reader_integration();
                    const shell::ReaderHubOperations* operations = now ? now->hub_operations() : nullptr;
                    if (operations && operations->show_notifications) operations->show_notifications(QString());
                };
            }
            if (offered->add_reader) {
                callbacks.add_reader = [host] {
                    const shell::ReaderController* now = host->reader_integration();
                    const shell::ReaderHubOperations* operations = now ? now->hub_operations() : nullptr;
                    if (operations && operations->add_reader) operations->add_reader();
                };
            }
        }
    }
    if (window.registry().get<format_workspace::FormatWorkspaceHooks>().open_formatter) {
        callbacks.open_formatter = with_record(author_hub_open_formatter);
    }
    callbacks.account_summary = [host] {
        // Read at call time, because the profile is still empty when the callbacks are built and
        // is replaced by each account change.
        const WindowBridge* held = bridge(*host);
        return account_summary(held ? held->profile : std::nullopt);
    };
    callbacks.sync_profile = [](const Json& account) { return sync_profile_async(account); };
    callbacks.load_notifications = [host] { return author_notifications(*host); };
    callbacks.sync_notifications = [host] { author_sync_notifications(*host); };
    callbacks.open_notification = [host](const Json& notification) { author_open_notification(*host, notification); };
    callbacks.mark_notification_read = [host](const QString& id) { author_mark_notification_read(*host, id); };
    callbacks.sign_out = [host] { author_sign_out(*host); };
    callbacks.open_insights_location = [host](const ProjectPtr& record, const QString& edition_id,
                                              const QString& chapter_id) {
        author_hub_open_insights_location(*host, record, edition_id, chapter_id);
    };
    callbacks.clear_insights_context = [host] { clear_insights_context(*host); };
    return callbacks;
}

// Meant to run once per window: bridge() returns a single match, so a second bridge of the same
// name would not be found. The bridge is made before the hub so that callbacks can already look it
// up.
void install_author_hub(shell::MainWindow& window, const AuthorHubPages& pages, RoleTimerFactory role_timer) {
    auto* held = new WindowBridge(window);
    held->hub = new AuthorHub(window_callbacks(window), pages, &window, std::move(role_timer));
    QObject::connect(held->hub, &AuthorHub::exit_requested, &window,
                     shell::guarded(QStringLiteral("Back to Rudiz"), [&window] { window.show_write_workspace(); }));
    // The stack becomes the hub's parent here, in place of the window given at construction.
    window.main_workspace()->addWidget(held->hub);
    window.set_author_hub(held->hub);

    const QString tip = QString::fromUtf8(ACCESS_READY_TIP);
    // refresh_author_access later sets the enabled state and the tip. The handler does not depend
    // on either, since show_author_workspace makes its own access check.
    held->author_hub_action = new QAction(workspace::icon(QStringLiteral("author")), QStringLiteral("Author"), &window);
    held->author_hub_action->setToolTip(tip);
    QObject::connect(held->author_hub_action, &QAction::triggered, &window,
                     shell::guarded(QStringLiteral("Author"), [&window] { show_author_workspace(window); }));
    // Without the file row the action still exists, as refresh_author_access uses it without a
    // null check.
    if (auto* row = window.findChild<QToolBar*>(QString::fromLatin1(FILE_ROW_NAME))) {
        row->addSeparator();
        row->addAction(held->author_hub_action);
        if (auto* button = qobject_cast<QToolButton*>(row->widgetForAction(held->author_hub_action))) {
            button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            // A click then leaves the keyboard focus where it was, for instance in the manuscript.
            button->setFocusPolicy(Qt::NoFocus);
            button->setMinimumHeight(40);
            // The narrow-window rule leaves this label showing.
            button->setProperty("keepLabel", true);
        }
    }
    held->author_hub_menu_action = window.commands().action(window.menus().view, QStringLiteral("Author Workspace"),
                                                            [&window] { show_author_workspace(window); });
    held->author_hub_menu_action->setToolTip(tip);

    // The saved login comes back after the window's first account state (nobody), on the next
    // turn of the event loop, so the window never waits for it.
    held->author_account_timer = new QTimer(held);
    // Only configured here, not started. Polling from a timer lets the result be collected on the
    // window's own thread without blocking it.
    held->author_account_timer->setInterval(100);
    QObject::connect(held->author_account_timer, &QTimer::timeout, held,
                     shell::guarded(QStringLiteral("Restore login"), [&window] { poll_author_account(window); }));
    // With the bridge as context object, the queued call is dropped if the bridge is destroyed
    // before the event loop gets to it.
    QTimer::singleShot(0, held, shell::guarded(QStringLiteral("Restore login"), [&window] { restore_author_access(window); }));

    held->publish_timer = new QTimer(held);
    held->publish_timer->setInterval(100);
    QObject::connect(held->publish_timer, &QTimer::timeout, held,
                     shell::guarded(QStringLiteral("Publish"), [&window] { poll_publish_start(window); }));
    QAction* publish_command = window.menus().publish_action;
    // A command the registry reports as wired is left alone, so one click cannot run two handlers.
    if (publish_command && publish_available(window) && !window.commands().wired(publish_command)) {
        QObject::connect(publish_command, &QAction::triggered, held,
                         shell::guarded(QStringLiteral("Publish"), [&window] { start_publish(window); }));
    }
}

// Judges the profile held at this moment, so a new profile must be stored before asking again.
// Before installation the answer is false.
bool author_access_ready(const shell::MainWindow& window) {
    const WindowBridge* held = bridge(window);
    return held && accounts::publishing_account_ready(held->profile);
}

// A window without a bridge is treated like one where nobody is signed in.
QString missing_author_step(const shell::MainWindow& window) {
    const WindowBridge* held = bridge(window);
    return accounts::missing_account_step(held ? held->profile : std::nullopt);
}

QString ask_for_missing_step(shell::MainWindow& window, const std::function<void(const QString&)>& say) {
    // Worked out before the dialog opens and returned unchanged, so it stays non-empty even if the
    // author completes the step there. A caller that wants to go on must ask again. Without an
    // account hook only the sentence is given.
    const QString missing = missing_author_step(window);
    if (missing.isEmpty()) return missing;
    if (say) say(missing);
    if (const auto& show = window.registry().get<shell::AccountHooks>().show_account) show(window, resource_root(), false);
    return missing;
}

void show_author_workspace(shell::MainWindow& window) {
    WindowBridge* held = bridge(window);
    if (!held || !author_access_ready(window)) return;
    held->hub->refresh();
    window.show_workspace_page(held->hub, QString::fromUtf8(AUTHOR_TITLE));
    keep_window_keys(window);

    // At most one review of the active manuscript resumes: a Format window waiting to be shown
    // again, a paused Publish step, else a beta review.
    shell::DocumentSession* session = window.active_session();
    if (!session) return;
    const shell::NotesHooks& notes = window.registry().get<shell::NotesHooks>();
    // A retired Format window is no longer the session's, though it may not be deleted yet.
    if (QMainWindow* format = session->formatter_review; format && format == session->formatter_window) {
        // Cleared before the window is shown, so one pending review resumes once and the next
        // entry to Author does not bring it up again.
        session->formatter_review = nullptr;
        shell::show_workflow(*format, &window);
    } else if (std::as_const(*session).publishing().review) {
        if (notes.return_to_content) notes.return_to_content(window);
    } else if (session->beta_review()) {
        if (notes.return_to_beta_review) notes.return_to_beta_review(window);
    }
}

void refresh_author_access(shell::MainWindow& window, const std::optional<Json>& profile) {
    WindowBridge* held = bridge(window);
    if (!held) return;
    // Readiness and id are both taken before the profile is replaced. The two comparisons below
    // need the old values: one decides whether Author closes, the other whether account data is
    // reset.
    const bool was_ready = author_access_ready(window);
    const QString previous_id = account_id(held->profile);
    // An empty object or a non-object is stored as no profile, so later code has one signed-out
    // form to test.
    held->profile = profile && profile->is_object() && !profile->empty() ? profile : std::nullopt;
    held->hub->expire_admin();
    // Counts each applied state, even for the same account, so that older work can tell it was
    // overtaken: a restore begun at epoch 1 finds 2 after a login and must not overwrite it.
    ++held->account_epoch;

    const bool ready = author_access_ready(window);
    const QString tip = QString::fromUtf8(ready ? ACCESS_READY_TIP : ACCESS_MISSING_TIP);
    for (QAction* action : {held->author_hub_action, held->author_hub_menu_action}) {
        action->setEnabled(ready);
        action->setToolTip(tip);
    }
    if (aids::AuthorTools* tools = aids::author_tools(window)) tools->set_author_access(ready);
    // Has to follow the new profile, because the Publish entries depend on Author access.
    apply_publish_entries(window);

    // Independent of the id check below. An account that stays the same but is no longer ready
    // closes Author and resets nothing; a switch between two ready accounts skips this block and
    // resets the account data.
    if (was_ready && !ready) {
        if (window.main_workspace()->currentWidget() == held->hub) window.show_write_workspace();
        // Hidden, not closed: the window keeps its work for when Author access returns.
        for (shell::DocumentSession* session : window.sessions()) {
            if (QMainWindow* format = session->formatter_window) format->hide();
        }
    }

    const QString id = account_id(held->profile);
    // A refreshed profile of the same account stops here, keeping drafts and views. Going from "A"
    // to "B", from "A" to nobody or from nobody to "A" runs the resets.
    if (id != previous_id) {
        // Set before the hooks run, so one that reads the bridge already sees the new account.
        held->publish_account_id = id;
        const auto& publish_hooks = window.registry().get<publish::PublishHooks>();
        if (publish_hooks.account_changed) {
            // Signing out is passed as nullopt, not as an empty id. The plain state reset is the
            // fallback when this hook is not installed.
            publish_hooks.account_changed(window, id.isEmpty() ? std::nullopt : std::optional(id));
        } else if (publish_hooks._reset_publication_state) {
            publish_hooks._reset_publication_state(window);
        }
        const HubPage& settings = held->hub->page(AuthorHub::PAGE_SETTINGS);
        const Json& account = held->profile ? json_member(*held->profile, "account", null_json()) : null_json();
        // The settings page receives an empty object when signed out, never a null value.
        if (settings.set_account) settings.set_account(account.is_object() ? account : Json::object());
        if (const auto& clear_drafts = window.registry().get<BetaHubHooks>().clear_setup_drafts) clear_drafts(window);
        const shell::ReaderController* reader = window.reader_integration();
        const shell::ReaderHubOperations* views = reader ? reader->hub_operations() : nullptr;
        if (views && views->reset_account_views) views->reset_account_views();
        // Comes last, so the hub reloads after the old account's drafts and views have been
        // cleared.
        held->hub->refresh();
    }
}

}  // namespace evrelle::author_hub

#include "moc_hub_window.cpp"
