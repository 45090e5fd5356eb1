#pragma once
// Deleting a beta read is notify-then-remove: the request is recorded with the readers who must
// acknowledge it (the local ones in the reader journal, the cloud ones by the account service),
// and the beta read is removed only once all of them did. Blocking; runs on the reader worker.

#include "accounts/account_client.h"
#include "reader_integration/reader_store.h"

#include <QString>
#include <functional>
#include <vector>

namespace evrelle::beta {

inline constexpr const char* REMOVAL_OWNER_MESSAGE = "Sign in with the author account that requested this removal.";

// A new account client for each job that reaches the service; the program's factory by default.
using AccountClients = std::function<accounts::EvrelleAccountClient()>;

// One reader who must acknowledge the removal: a frozen local reader or one of the service's.
struct RemovalEntry {
    QString name;
    bool acknowledged = false;
    // False for a reader of the service who never took the manuscript: nothing is asked of them.
    bool waited = true;
};

struct RemovalOutcome {
    std::vector<RemovalEntry> outstanding;  // the local readers first, then the service's as sent
    bool removed = false;
};

// The "Delete Beta Read" job: records the request (once), asks the service when it takes part
// (`cloud_listed`: the hub lists a cloud summary of the document), and removes the beta read when
// nobody is left waiting. Throws Error or AccountError; what it recorded before stays.
RemovalOutcome run_beta_removal(const reader::ReaderStore& store, const QString& document, const QString& title,
                                bool cloud_listed, const AccountClients& clients = accounts::account_client);

// The background pass: completes every recorded removal whose readers all acknowledged, the
// service's finish first, then the journal's cloud mark, then the deletion, so a pass cut short
// anywhere is completed by a later one. The documents it removed, in journal order; stops at the
// first failure.
std::vector<QString> finish_pending_removals(const reader::ReaderStore& store,
                                             const AccountClients& clients = accounts::account_client);

}  // namespace evrelle::beta
