#pragma once
// The beta reads of the author workspace as lifecycle records: one entry per beta read the reader
// journal knows, one summary per document the account's invitations name, and the two laid over
// each other. Nothing is stored; entries are built anew at every call.
#include "author_hub/records.h"

namespace evrelle::accounts {
class EvrelleAccountClient;
}
namespace evrelle::reader {
class ReaderStore;
}

namespace evrelle::beta {

// A listing that never ends is stopped after this many pages.
inline constexpr int MAX_BETA_LISTING_PAGES = 1000;

inline constexpr const char* INVALID_INVITATION_RESPONSE = "Invalid beta invitation response";
inline constexpr const char* INVALID_INVITATION = "Invalid beta invitation";
inline constexpr const char* INVALID_INVITATION_STATE = "Invalid beta invitation state";
inline constexpr const char* INVALID_BETA_CURSOR = "Invalid beta cursor";

// One entry per beta read of the journal that was not removed: the documents with delivered
// snapshots (newest first), then the beta rows without any. Reads only; throws what the journal
// throws.
author_hub::Projects beta_projects(const reader::ReaderStore& store);

// The account's invitations grouped by document, one summary each, in the order the documents
// were first listed. One token for the whole listing; a revoked invitation is passed over. Throws
// the client's AccountError or Error with the listing's sentence.
author_hub::Projects cloud_beta_projects(accounts::EvrelleAccountClient& client);

// Copies every extra of a cloud summary into the first beta entry of its document (so the cloud's
// `removal_pending` wins) and appends the summaries that match none. Changes those entries in place.
author_hub::Projects merge_betas(author_hub::Projects projects, const author_hub::Projects& cloud);

// Whether a service's invitation state counts for the hub: "pending", "claimed" or "declined".
bool listed_invitation_state(const QString& state);

}  // namespace evrelle::beta
