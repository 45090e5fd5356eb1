#pragma once
// The account rules that need no window: when an account is ready for Author features, and the
// password rules of a new account made in the account dialog.

#include "common/json.h"

#include <QString>
#include <optional>

namespace evrelle::accounts {

// True when the profile (none allowed) has an account with a non-empty `accountId`, a true
// `emailVerified` and a `termsAcceptance` with a non-empty `acceptedAt`. An offline copy can be
// ready, so Author features stay available without a connection.
bool publishing_account_ready(const std::optional<Json>& profile);

// The first of those rules the profile breaks, as the step the author is asked to take ("Sign
// in…", "Verify…", "Accept…"); empty when the account is ready.
QString missing_account_step(const std::optional<Json>& profile);

// The sentence of the first rule a new password breaks, or none. Lengths count characters
// (code points); letters of any script and any decimal digit count.
std::optional<QString> _password_problem(const QString& secret);

}  // namespace evrelle::accounts
