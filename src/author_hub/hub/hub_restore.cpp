// The saved login restored at start, off the interface thread, and the epoch that lets a newer
// account state win over it.
#include "accounts/account_client.h"
#include "accounts/account_error.h"
#include "aids/author_tools.h"
#include "author_hub/hub/hub_window.h"
#include "common/workers.h"
#include "shell/main_window.h"

#include <QTimer>
#include <exception>

namespace evrelle::author_hub {

// Nullopt stands for "nobody" in every case: no usable client, not signed in, or no profile to be
// had. Only an `AccountError` falls back to the cached profile; another exception from the service
// call does not.
std::optional<Json> load_author_account_profile(const ClientFactory& client_factory) {
    std::optional<accounts::EvrelleAccountClient> client;
    try {
        client.emplace(client_factory ? client_factory() : accounts::account_client());
    } catch (const std::exception&) {
        // An unreadable or refused configuration: nobody, and start-up goes on.
        return std::nullopt;
    }
    if (!client->signed_in()) return std::nullopt;
    try {
        return client->profile();
    } catch (const accounts::AccountError&) {
        try {
            return client->cached_profile();
        } catch (const std::exception&) {
            return std::nullopt;
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void restore_author_access(shell::MainWindow& window) {
    WindowBridge* held = bridge(window);
    // The restore starts only at epoch 1. The epoch is noted in `restore_epoch`, which
    // `poll_author_account` later compares with the current one.
    if (!held || held->account_closed || held->account_epoch != 1) return;
    aids::AuthorTools* tools = aids::author_tools(window);
    if (!tools) return;
    held->restore_epoch = held->account_epoch;
    held->account_future = tools->pool().submit([] { return load_author_account_profile(); });
    held->author_account_timer->start();
}

void poll_author_account(shell::MainWindow& window) {
    WindowBridge* held = bridge(window);
    if (!held || !held->account_future || !held->account_future->isFinished()) return;
    held->author_account_timer->stop();
    QFuture<std::optional<Json>> job = *held->account_future;
    held->account_future.reset();
    // A late result is dropped: if the job began at epoch 1 and the epoch is now 2, the newer
    // account state stands.
    if (held->account_closed || held->account_epoch != held->restore_epoch) return;
    std::optional<Json> profile;
    try {
        profile = job.result();
    } catch (const std::exception&) {
        // A failed job counts as nobody.
    }
    refresh_author_access(window, profile);
}

// A running job is neither cancelled nor waited for. With the timer stopped its result is not
// polled, and the flag makes a later restore or poll return without touching the account.
void close_author_access(shell::MainWindow& window) {
    WindowBridge* held = bridge(window);
    if (!held) return;
    held->account_closed = true;
    held->author_account_timer->stop();
}

}  // namespace evrelle::author_hub
