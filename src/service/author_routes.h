#pragma once

#include "service/http.h"

namespace evrelle::service {

class ServiceState;
struct Account;

// The largest invitation body: room for a cover preview, far below the service's general limit.
inline constexpr qsizetype MAX_INVITATION_BYTES = 256 * 1024;
// Publications per page of the author's library.
inline constexpr int PUBLICATION_PAGE = 50;
// Rows of authored content one debug-reset request deletes at most.
inline constexpr int DEBUG_RESET_BATCH = 100;

// The author's side of the account service for the token's owner: publications ("/author/…"),
// insights, beta invitations, opportunities and applications. Another account's id answers as
// unknown.
Response author_request(const Request& request, const QStringList& path, ServiceState& state, const Account& account);

}  // namespace evrelle::service
