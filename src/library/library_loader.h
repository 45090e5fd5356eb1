#pragma once

#include "author_hub/loader.h"
#include "author_hub/records.h"

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <functional>
#include <optional>

namespace evrelle::accounts {
class EvrelleAccountClient;
}

// The library load: the author's cloud publications merged with the window's local records and
// the beta entries, the account summary, and how complete the result is; and the covers of cloud
// publications. Network and file work runs on workers; the interface thread gets futures.
namespace evrelle::library {

using author_hub::AuthorLibrary;
using author_hub::ClientFactory;
using author_hub::PendingLoad;
using author_hub::ProjectPtr;
using author_hub::Projects;

inline constexpr const char* LIMITED_DETAILS_MESSAGE =
    "Some publications have limited details or an unavailable status. Their titles are still shown.";

// The lifecycle record of one publication row of the service.
ProjectPtr publication_project(const Json& record);

// Cloud records first (the first of a publication id wins), then the local records: a local book
// that belongs to a cloud record lends it its file, availability, Format flag and cover and is
// not listed again.
Projects merge_projects(const Projects& records, const Projects& local_projects);

// The blocking load of the account and its publications, on the library worker. Never fails:
// every failure gives state "error" with the local records.
AuthorLibrary load_projects(const Projects& local_projects, const ClientFactory& client_factory = {});

// Where a load finds beta reads. Each source may be empty: without a journal there are no journal
// entries, and without cloud betas the beta state is "partial".
struct BetaSources {
    // The application data folder, whose publishing catalog says which beta manuscripts the
    // signed-in account owns.
    QString location;
    // Every beta entry of the reader journal; throws when the journal cannot be read.
    std::function<Projects()> journal;
    // The account's cloud beta summaries, with the load's own client; throws on any failure.
    std::function<Projects(accounts::EvrelleAccountClient& client)> cloud;
    // Lays the cloud summaries over the journal entries of the same document (changing those in
    // place) and appends the rest to `records`.
    std::function<void(Projects& records, const Projects& cloud)> merge;
};

// The beta sources over the reader journal in `journal_directory` (none: no journal entries) and
// the account's cloud invitations, laid over the journal's entries of the same document.
BetaSources beta_sources(const std::optional<QString>& journal_directory);

// Interface thread: the local records are copied and the load runs on the library worker: saved
// covers attached, the journal's beta entries of the account added, the account and its
// publications loaded, one interim result queued, then the cloud betas merged. The records to
// show at once are the local ones when the catalog knows an account (no request).
PendingLoad load_projects_async(const Projects& local_projects, const BetaSources& betas = {},
                                const ClientFactory& client_factory = {});

// The cover bytes of the cloud publication `project` (remote id and `authorId` extra), fetched
// once per edition on "evrelle-author-cover" and shared by every card that asks; a failed fetch
// is tried again by the next request. Interface thread only.
QFuture<QByteArray> load_cover(const author_hub::AuthorProject& project, const ClientFactory& client_factory = {});

// The blocking fetch: the cover route, else the cover of the published edition's package, each
// decoded under the rule for pictures from the service. Throws Error with the failure's sentence.
QByteArray _fetch_cover(accounts::EvrelleAccountClient& client, const author_hub::AuthorProject& project);

// `load_cover`'s job: the account check, then `_fetch_cover`.
QByteArray fetch_cover_for(const ClientFactory& client_factory, const QString& author_id,
                           const author_hub::AuthorProject& project);

// The package response's cap: the Base64 length of the largest package and 4,096 bytes.
inline constexpr qint64 PACKAGE_RESPONSE_CAP = 16'781'312;
inline constexpr qint64 PACKAGE_TEXT_CAP = 16'777'216;

}  // namespace evrelle::library
