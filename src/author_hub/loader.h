#pragma once

#include "author_hub/records.h"

#include <QFuture>
#include <functional>
#include <optional>

namespace evrelle::accounts {
class EvrelleAccountClient;
}

// The account side of the library load: the account summary every hub page reads and the push of
// a pending author profile. All network work runs on the loader's own workers.
namespace evrelle::author_hub {

using ClientFactory = std::function<accounts::EvrelleAccountClient()>;

inline constexpr const char* SIGN_IN_MESSAGE = "Sign in to see your cloud publications.";
inline constexpr const char* VERIFY_MESSAGE = "Verify your account email to see cloud publications.";
inline constexpr const char* CLOUD_UNAVAILABLE_MESSAGE =
    "Cloud publications are unavailable. Check your connection or sign in again, then Refresh. Your local manuscript remains usable.";

// The blocking load, on the library worker: the stored login, the profile, the pending profile
// pushed, the summary. Never fails: every failure gives state "error" with the local records and
// the offline summary when a cached profile names the account. Without a factory it uses
// `accounts::account_client`.
AuthorLibrary load_projects(const Projects& local_projects, const ClientFactory& client_factory = {});

// Interface thread: submits the load to "evrelle-author-library" and returns at once. The records
// to show first are the local ones when the catalog knows an account (a read of the stored login,
// no request), else none.
PendingLoad load_projects_async(const Projects& local_projects, const ClientFactory& client_factory = {});

// Interface thread: pushes a pending profile on "evrelle-profile-save" for the summary's account.
// Resolves to the synced profile, or to nothing when another account is signed in, nobody is, or
// the profile is still pending afterwards.
QFuture<std::optional<Json>> sync_profile_async(const Json& account, const ClientFactory& client_factory = {});

inline constexpr const char* DEBUG_RESET_PATH = "/v1/author/debug-reset";
inline constexpr const char* DEBUG_RESET_CONFIRMATION = "DELETE ALL";
// Reset requests sent at most in one attempt.
inline constexpr int DEBUG_RESET_MAX_REQUESTS = 10000;

// The administrator's reset of the account's authored content in the cloud, blocking (workers
// only): repeats the service's reset request with one token until it answers "complete". Throws
// the failure's sentence as Error.
void reset_cloud(accounts::EvrelleAccountClient& client, const QString& account_id, const QString& request_id);

// Interface thread: runs `reset_cloud` on "evrelle-author-library" with a client made for the
// job; resolves to the failure's sentence, empty on success.
QFuture<QString> reset_cloud_async(const QString& account_id, const QString& request_id,
                                   const ClientFactory& client_factory = {});

inline constexpr const char* ACCOUNT_CHANGED_REFRESH = "Account changed. Refresh My Books.";

// Interface thread: withdraws the publication `remote_id` of the account `author_id` on
// "evrelle-author-library". The job fetches the profile just before the request and sends nothing
// while another account is signed in. Resolves to the failure's sentence, empty on success.
QFuture<QString> unpublish_async(const QString& author_id, const QString& remote_id,
                                 const ClientFactory& client_factory = {});

}  // namespace evrelle::author_hub
