#pragma once
// The window's side of the hub: installing it as the second workspace page with its two
// commands, entering it, the account state that opens Author, and the host operations the window
// fills so far.

#include "author_hub/hub/author_hub.h"
#include "author_hub/loader.h"
#include "common/json.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

class QAction;
class QDockWidget;
class QTextDocument;
class QTimer;

namespace evrelle::shell {
class MainWindow;
}

namespace evrelle::author_hub {

inline constexpr const char* AUTHOR_TITLE = "Evrelle — Author";
inline constexpr const char* ACCESS_READY_TIP = "Open the Evrelle Author workspace";
inline constexpr const char* ACCESS_MISSING_TIP = "Log in, verify your email, and accept the terms to access Author.";

// What the Publish start learnt from the service: whether the account configuration was usable,
// and the profile when the stored login could be read.
struct PublishCheck {
    bool configuration_usable = false;
    std::optional<Json> profile;
};

// What the window keeps for the hub: a Qt child of the window, made when the hub is installed.
class WindowBridge : public QObject {
    Q_OBJECT
public:
    explicit WindowBridge(shell::MainWindow& window);

    shell::MainWindow& window;
    AuthorHub* hub = nullptr;
    // "Author" on the file row and View › "Author Workspace".
    QAction* author_hub_action = nullptr;
    QAction* author_hub_menu_action = nullptr;
    // The current account profile (`account` inside; `offlineCached` when it is the offline copy).
    std::optional<Json> profile;
    // Account states applied so far.
    int account_epoch = 0;

    // The start-up restore: the epoch it began at, its job on the Author Tools worker and the
    // 100 ms timer that collects it; nothing is restored once the window closed.
    int restore_epoch = 0;
    std::optional<QFuture<std::optional<Json>>> account_future;
    QTimer* author_account_timer = nullptr;
    bool account_closed = false;

    // The account whose publish drafts are in use (empty when signed out).
    QString publish_account_id;
    // The Publish start's account check, on the Author Tools worker, collected every 100 ms.
    std::optional<QFuture<PublishCheck>> publish_future;
    QTimer* publish_timer = nullptr;
    // The administrator reset while it runs, from its cloud part until the local purge ended: one
    // reset at a time per window.
    std::optional<QFuture<ResetOutcome>> reset_future;
    // The open manuscript's word count as the local records last took it, by document and revision:
    // every reload of the hub lists it, and counting a long book is not free.
    struct WordCount {
        const void* document = nullptr;
        int revision = -1;
        qint64 words = 0;
    } word_count;
    // The chapter figures beside the manuscript, from an Insights navigation until the next one or
    // the next reload of the hub.
    QPointer<QDockWidget> insights_dock;
};

// The window's bridge; null before the hub is installed.
WindowBridge* bridge(const shell::MainWindow& window);

// The fallback hub account summary of a profile, without any request: signed out ({`signedIn`
// false, `cloudReady` false}) without an account id; administration only from the service's
// exact true, never from the offline copy.
Json account_summary(const std::optional<Json>& profile);

// The host operations the window fills so far: the library load (on the library worker), the
// fallback summary and the profile push (on the profile worker).
AuthorHubCallbacks window_callbacks(shell::MainWindow& window);

// Makes every command with a key reachable from the whole window, so its key keeps working while
// the menu bar is hidden (Author) or disabled (an embedded workflow).
void keep_window_keys(shell::MainWindow& window);

void install_author_hub(shell::MainWindow& window, const AuthorHubPages& pages, RoleTimerFactory role_timer = {});
bool author_access_ready(const shell::MainWindow& window);
// The first step the author still has to take before Author features, as a sentence; empty when
// the account is ready.
QString missing_author_step(const shell::MainWindow& window);
// That step, given to `say` (when set) before the account dialog opens over the window, where the
// author takes it; empty, and nothing opens, when the account is ready.
QString ask_for_missing_step(shell::MainWindow& window, const std::function<void(const QString&)>& say = {});
// Enters the author workspace; refused while the account is not ready.
void show_author_workspace(shell::MainWindow& window);
// Applies a new current profile (none or empty: signed out) to the entry points and the hub.
void refresh_author_access(shell::MainWindow& window, const std::optional<Json>& profile);

// The window's local project records the library load starts from: beta manuscripts, Format
// projects past their first step and Publish drafts past theirs, keyed by project id in the order
// first met, the open manuscript's record taking its figures from the live manuscript.
Projects author_hub_local_projects(shell::MainWindow& window);
// The number of words (`model::WORD` matches) of `document`, kept on the bridge (when given) by
// document and revision, so the reloads and the beta setup count a long book once per change.
qint64 document_words(WindowBridge* held, const QTextDocument* document);

// The saved login's profile, read on a worker without touching any window: none without a stored
// login or a usable configuration; the offline copy when the service cannot be asked.
std::optional<Json> load_author_account_profile(const ClientFactory& client_factory = {});
// Starts the start-up restore unless the window closed or an account state was applied since it
// was built; queued by the window's construction.
void restore_author_access(shell::MainWindow& window);
// The restore timer's slot: applies the finished restore unless a newer account state won.
void poll_author_account(shell::MainWindow& window);
// "Delete all (Debug)": for an administrator, after the exact typed confirmation, saves the
// reset's request id in the author preferences before anything is sent, runs the cloud reset on
// the library worker and then purges this account's local workflow records.
void author_hub_debug_delete_all(shell::MainWindow& window, const ClientFactory& client_factory = {});
// Retires every open Format window; then, while no cloud sync holds the reader journals (false,
// with nothing deleted, while one does: the caller tries again), deletes the account's reader
// workflow records (its documents and those `listed` for the reset), its Format and beta records
// (only those it owns) and its Publish drafts and prepared editions, and clears Publish's sections
// in memory. Throws Error when a file cannot be deleted, and before deleting anything when the
// window has no reader journal.
bool purge_local_workflows(shell::MainWindow& window, const QString& account_id, const QString& request_id,
                           const QStringList& listed = {});
// The Publish command: re-checks the account with the service on a worker (the Publish entry
// points disabled and the pointer busy meanwhile), then asks for a login when needed and hands a
// ready account to the wizard.
void start_publish(shell::MainWindow& window);
// The check itself, on any thread.
PublishCheck check_publish_account(const ClientFactory& client_factory = {});
// The Publish start's timer slot.
void poll_publish_start(shell::MainWindow& window);
// Whether the Publish command and the hub's new publication can work: Publish installed its start.
bool publish_available(const shell::MainWindow& window);
// Enables the Publish entry points exactly when Author access is ready, Publish is available and
// no start is being checked, with the access tool tip.
void apply_publish_entries(shell::MainWindow& window);

// The window's close: no restore is applied from now on.
void close_author_access(shell::MainWindow& window);

}  // namespace evrelle::author_hub
