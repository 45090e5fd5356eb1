#pragma once

#include "service/http.h"

namespace evrelle::service {

class ServiceState;
struct Account;

// Whether a path belongs to the account service (accounts, terms, author profile, publications,
// insights, invitations, beta reading and its reset purges, notifications, administration).
bool is_account_path(const QStringList& segments);

// One account-service request: needs a bearer ID token (else 401) and answers for the token's
// owner only. Every "/v1/admin/…" path answers 403 unless the owner holds ADMIN at that moment.
Response account_request(const Request& request, const QStringList& segments, ServiceState& state);

// The account record that GET /v1/account answers.
Json account_record(const Account& account);

// The largest answer the client reads from the account service; a stored profile keeps the
// account record below it.
inline constexpr qsizetype CLIENT_ANSWER_CAP = 262144;

}  // namespace evrelle::service
