#pragma once

#include "author_hub/records.h"

#include <QFuture>
#include <QStringList>
#include <functional>
#include <optional>

namespace evrelle {
class WorkerPool;
}

namespace evrelle::accounts {
class EvrelleAccountClient;
}

// The hub's jobs on the library worker (the reset, unpublishing) and the push of a pending author
// profile; the library load itself (src/library) runs on the same worker. All network work runs
// on these workers.
namespace evrelle::author_hub {

using ClientFactory = std::function<accounts::EvrelleAccountClient()>;

inline constexpr const char* SIGN_IN_MESSAGE = "Sign in to see your cloud publications.";
inline constexpr const char* VERIFY_MESSAGE = "Verify your account email to see cloud publications.";
inline constexpr const char* CLOUD_UNAVAILABLE_MESSAGE =
    "Cloud publications are unavailable. Check your connection or sign in again, then Refresh. Your local manuscript remains usable.";

// "evrelle-author-library", made once: library loads (src/library), the unpublish command and the
// administrator reset share its one thread, so none of them overlaps another.
WorkerPool& library_worker();

// Interface thread: pushes a pending profile on "evrelle-profile-save" for the summary's account.
// Resolves to the synced profile, or to nothing when another account is signed in, nobody is, or
// the profile is still pending afterwards.
QFuture<std::optional<Json>> sync_profile_async(const Json& account, const ClientFactory& client_factory = {});

inline constexpr const char* DEBUG_RESET_PATH = "/v1/author/debug-reset";
inline constexpr const char* DEBUG_RESET_CONFIRMATION = "DELETE ALL";
// Reset requests sent at most in one attempt.
inline constexpr int DEBUG_RESET_MAX_REQUESTS = 10000;

// How the reset loop waits: `now` in seconds on a steady clock, `wait` sleeps and answers false
// when the program is quitting (the loop then ends at once). Tests give a fake clock.
struct ResetPacing {
    std::function<double()> now;
    std::function<bool(double seconds)> wait;
};
// The steady clock and a sleep that stops when the program quits.
ResetPacing real_pacing();

// The pause before asking again: Retry-After when given (at most 60 s), else 0.25 s doubling up
// to 5 s with every answer in a row that asked to wait.
double reset_pause(int waits_in_a_row, std::optional<double> retry_after);
// Busy answers (429, 503) waited out in a row before the reset gives up.
inline constexpr int DEBUG_RESET_BUSY_RETRIES = 5;

// What a finished cloud reset leaves for this computer: the documents the service lists for the
// reset's purge (its shared manuscripts).
struct ResetOutcome {
    QString failure;  // empty on success
    QStringList documents;
};

// The administrator's reset of the account's authored content in the cloud, blocking (workers
// only): repeats the service's reset request, pausing between answers, until it answers
// "complete", renewing the token before it expires; then reads the documents the service lists
// for the reset's purge. Throws the failure's sentence as Error.
QStringList reset_cloud(accounts::EvrelleAccountClient& client, const QString& account_id, const QString& request_id,
                        const ResetPacing& pacing = real_pacing());

// Interface thread: runs `reset_cloud` on "evrelle-author-library" with a client made for the
// job.
QFuture<ResetOutcome> reset_cloud_async(const QString& account_id, const QString& request_id,
                                        const ClientFactory& client_factory = {});

inline constexpr const char* ACCOUNT_CHANGED_REFRESH = "Account changed. Refresh My Books.";

// Interface thread: withdraws the publication `remote_id` of the account `author_id` on
// "evrelle-author-library". The job fetches the profile just before the request and sends nothing
// while another account is signed in. Resolves to the failure's sentence, empty on success.
QFuture<QString> unpublish_async(const QString& author_id, const QString& remote_id,
                                 const ClientFactory& client_factory = {});

}  // namespace evrelle::author_hub
