// The administrator's reset of the author's content: the typed confirmation, the cloud part on the
// library worker collected every 150 ms, then the local purge of that account's workflow records.
#include "author_hub/catalog.h"
#include "author_hub/hub/hub_own_pages.h"
#include "author_hub/hub/hub_window.h"
#include "author_hub/preferences.h"
#include "common/error.h"
#include "common/ids.h"
#include "publish/draft_rules.h"
#include "publish/publish_hooks.h"
#include "shell/command_registry.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/prompts.h"
#include "shell/reader_controller.h"

#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace evrelle::author_hub {

namespace {

const char RESET_TITLE[] = "Delete all (Debug)";
// Holds the request id from before the cloud part starts until the local purge has succeeded, so
// an interrupted reset can go on under the same id.
const char PENDING_KEY[] = "pendingEcosystemReset";

void inform(shell::MainWindow& window, QMessageBox::Icon icon, const QString& title, const QString& text) {
    shell::Message message;
    message.icon = icon;
    message.title = title;
    message.text = text;
    shell::prompts_for(&window).message(&window, message);
}

// Searched by object name at each use, because the button belongs to a page that a factory
// supplies. The result is null when no such button exists, so callers check it.
QPushButton* reset_button(AuthorHub& hub) {
    return hub.findChild<QPushButton*>(QString::fromLatin1(DEBUG_DELETE_ALL_BUTTON));
}

// The account's unfinished reset, or a new one.
QString reset_request_id(const Json& account) {
    // Only a stored string that normalizes as a UUID is resumed; a missing key, another type or
    // other text leads to a new id.
    const OrderedJson stored = preferences::load(account);
    const auto pending = stored.find(PENDING_KEY);
    if (pending != stored.end() && pending->is_string()) {
        if (const auto id = normalized_uuid(QString::fromStdString(pending->get<std::string>()))) return *id;
    }
    return uid();
}

// The end of a reset, successful or not: the message, the button and a reload.
void end_reset(shell::MainWindow& window, const QString& failure) {
    // Expects the window to have its hub still. `reset_future` stays set until the message call
    // has returned, so `author_hub_debug_delete_all` cannot start a second reset in the meantime.
    WindowBridge* held = bridge(window);
    AuthorHub& hub = *held->hub;
    if (failure.isEmpty()) {
        inform(window, QMessageBox::Information, QStringLiteral("Ecosystem reset complete"),
               QStringLiteral("Cloud content and local workflow progress have been deleted. Reader copies will be "
                              "removed on their next sync with the updated Read app."));
    } else {
        inform(window, QMessageBox::Warning, QStringLiteral("Ecosystem reset incomplete"),
               failure + QStringLiteral("\n\nThe reset may be partially complete. Use Delete all again to resume the same reset."));
    }
    held->reset_future.reset();
    if (QPushButton* button = reset_button(hub)) {
        button->setText(QString::fromUtf8(DEBUG_DELETE_ALL_TEXT));
        button->setEnabled(true);
    }
    hub.refresh();
}

// One try of the local purge; false while a cloud sync holds the journals.
bool try_purge(shell::MainWindow& window, const Json& account, const QString& account_id, const QString& request_id,
               const QStringList& listed) {
    QString failure;
    try {
        // False leaves before the preferences are touched and before `end_reset`, so the caller
        // can simply try again with the same arguments.
        if (!purge_local_workflows(window, account_id, request_id, listed)) return false;
        OrderedJson cleared = OrderedJson::object();
        // Cleared only after the purge: if that throws, the pending id stays stored and the next
        // Delete all picks it up.
        cleared[PENDING_KEY] = "";
        for (const char* list : {"debugRemovedCloudProjects", "hiddenDashboardItems", "deletedDashboardItems"})
            cleared[list] = OrderedJson::array();
        preferences::save(account, cleared);
    } catch (const std::exception& error) {
        failure = error_text(error);
    }
    end_reset(window, failure);
    // True means the reset is over, not that it succeeded: an exception also ends here, with its
    // text shown by `end_reset`, and must not be retried by the timer.
    return true;
}

// `account` is the one that started the reset: its clean-up goes into its own preferences even
// when the author signed out meanwhile.
void finish_reset(shell::MainWindow& window, const Json& account, const QString& request_id, const ResetOutcome& outcome) {
    WindowBridge* held = bridge(window);
    const QString account_id = json_text(account, "accountId");
    QString failure = outcome.failure;
    if (failure.isEmpty()) {
        // Only a different signed-in account stops the purge. If "a1" started the reset, then "a1"
        // or nobody shown now lets it go on, while "b2" ends it with this failure and leaves the
        // pending id of "a1" in place.
        const QString now_shown = json_text(held->hub->account(), "accountId");
        if (!now_shown.isEmpty() && now_shown != account_id) {
            failure = QStringLiteral("Account changed. Sign back in to the account that started the reset, then resume it.");
        }
    }
    // After a failure the local purge is not tried, so this computer's records and the pending id
    // remain for the next attempt.
    if (!failure.isEmpty()) {
        end_reset(window, failure);
        return;
    }
    if (try_purge(window, account, account_id, request_id, outcome.documents)) return;
    // A cloud sync holds the journals: the window stays responsive and asks again shortly.
    auto* timer = new QTimer(held);
    timer->setInterval(50);
    // The bridge is both the timer's parent and the connection's context, so retries end with it.
    // Account, ids and document list are captured by value because they must outlive this call.
    QObject::connect(timer, &QTimer::timeout, held,
                     shell::guarded(QString::fromLatin1(RESET_TITLE), [&window, timer, account, account_id, request_id,
                                                                       listed = outcome.documents] {
                         if (!try_purge(window, account, account_id, request_id, listed)) return;
                         timer->stop();
                         timer->deleteLater();
                     }));
    timer->start();
}

// Retires every open Format window first: a retiring window may still register its project in the
// Format catalog, which the purge then removes too.
void retire_format_windows(shell::MainWindow& window) {
    // The Format window is held here only as a `QMainWindow`, so "retire" is called by name. The
    // direct connection runs it before the loop moves on, and so before the purge looks at the
    // catalog. The `QPointer` is null for a session without an open Format window.
    for (shell::DocumentSession* session : window.sessions()) {
        if (QPointer<QMainWindow> format = session->formatter_window)
            QMetaObject::invokeMethod(format.data(), "retire", Qt::DirectConnection);
    }
}

}  // namespace

// Deletes the account's workflow records on this computer. It returns true when done, throws when
// a step fails, and returns false only from the reader step. At that point the catalog and the
// drafts are still untouched, so a later call can start again from the top.
bool purge_local_workflows(shell::MainWindow& window, const QString& account_id, const QString& request_id,
                           const QStringList& listed) {
    retire_format_windows(window);
    // Without an account id no records can be told apart as the account's own, so nothing is
    // deleted; true keeps the caller from retrying.
    if (account_id.isEmpty()) return true;
    const shell::ReaderController* reader = window.reader_integration();
    // Tested before the first deletion, so an unavailable journal leaves all the records as they
    // were.
    if (!reader || !reader->hub_operations()) {
        throw Error(QStringLiteral("The reader journal is unavailable, so this computer's workflow records were not "
                                   "deleted."));
    }
    const QString location = window.location();
    // The reader workflows first: they find the account's documents in the catalog purged below,
    // and the reset's completion key goes into the reader journal with them.
    if (const auto& purge_reader = window.registry().get<shell::ReaderHooks>().purge_local_workflows) {
        if (!purge_reader(location, account_id, request_id, listed)) return false;
    }
    // Only this account's records: other authors on this computer keep their work.
    catalog::purge_owned(account_id, location);
    // Only files with these three suffixes directly in the account's draft folder go; the folder,
    // its subfolders and other files stay.
    const QDir drafts(publish::publish_state_directory(location, account_id));
    if (drafts.exists()) {
        for (const QString& name :
             drafts.entryList({QStringLiteral("*.json"), QStringLiteral("*.cover"), QStringLiteral("*.pmr")}, QDir::Files)) {
            const QString path = drafts.filePath(name);
            // A failed removal counts only if the file is still there; one that vanished after the
            // listing is as good as deleted. The throw stops at the first stuck file, and a
            // resumed reset then lists only what is left.
            if (!QFile::remove(path) && QFile::exists(path)) {
                throw Error(QStringLiteral("Could not delete the Publish draft %1.").arg(QDir::toNativeSeparators(path)));
            }
        }
    }
    const auto& publish_hooks = window.registry().get<publish::PublishHooks>();
    if (publish_hooks._reset_publication_state) publish_hooks._reset_publication_state(window);
    return true;
}

// Checks the account and the library state, asks for the typed confirmation, stores the request
// id, starts the cloud job and leaves a timer to collect it. The call returns while the job runs;
// `finish_reset` does the rest.
void author_hub_debug_delete_all(shell::MainWindow& window, const ClientFactory& client_factory) {
    WindowBridge* held = bridge(window);
    if (!held) return;
    AuthorHub& hub = *held->hub;
    // A copy, so the whole reset stays tied to the account that started it even if the hub's
    // account changes on the way.
    const Json account = hub.account();
    const QString account_id = json_text(account, "accountId");
    const QString title = QString::fromLatin1(RESET_TITLE);
    if (!exactly_true(account, "administrative") || account_id.isEmpty()) {
        inform(window, QMessageBox::Information, title,
               QStringLiteral("Sign in with an administrator account to reset its authored content."));
        return;
    }
    if (hub.library_state() == QLatin1String("loading")) {
        inform(window, QMessageBox::Information, title,
               QStringLiteral("Wait for the author library to finish loading, then try again."));
        return;
    }
    const std::optional<QString> typed = shell::prompts_for(&window).text(
        &window, QStringLiteral("Reset the entire author ecosystem (Debug)"),
        QStringLiteral("Permanently delete ALL authored publications, beta invitations, shared manuscripts, feedback, and "
                       "reading/insights data for this account. Clear local Format, Publish, and Beta Test progress. Reader "
                       "downloads will be deleted when updated Read apps next sync.\n\n"
                       "Original Rudiz manuscript files, accounts, and billing records are kept. Other authors’ work is kept. "
                       "This cannot be undone.\n\n"
                       "Type DELETE ALL to confirm:"));
    // Exactly as shown: nothing trimmed, case kept.
    if (!typed || *typed != QLatin1String(DEBUG_RESET_CONFIRMATION)) return;
    // Tested after the prompt, so whatever happened while it was open, a job that is still held is
    // never replaced by a second one.
    if (held->reset_future) return;

    const QString request_id = reset_request_id(account);
    try {
        // The id is stored before any cloud work begins: if the program ends midway, the next
        // attempt finds it. If it cannot be stored, the reset does not start.
        OrderedJson pending = OrderedJson::object();
        pending[PENDING_KEY] = request_id.toStdString();
        preferences::save(account, pending);
    } catch (const std::exception& error) {
        inform(window, QMessageBox::Warning, title, error_text(error));
        return;
    }
    // The button stays disabled until `end_reset` restores its text and state.
    if (QPushButton* button = reset_button(hub)) {
        button->setEnabled(false);
        button->setText(QString::fromUtf8(DEBUG_RESETTING_TEXT));
    }
    held->reset_future = reset_cloud_async(account_id, request_id, client_factory);
    auto* timer = new QTimer(held);
    timer->setInterval(150);
    QObject::connect(timer, &QTimer::timeout, held,
                     shell::guarded(QString::fromLatin1(RESET_TITLE), [&window, timer, account, request_id] {
                         WindowBridge* bridged = bridge(window);
                         // Asking `isFinished` first keeps `result()` from blocking the interface.
                         // A job that ends after 400 ms is collected at about the 450 ms tick.
                         if (!bridged || !bridged->reset_future || !bridged->reset_future->isFinished()) return;
                         // Stopped before `finish_reset`, which may show a message: a further tick
                         // during that message would collect the same job twice.
                         timer->stop();
                         timer->deleteLater();
                         finish_reset(window, account, request_id, bridged->reset_future->result());
                     }));
    timer->start();
}

}  // namespace evrelle::author_hub
