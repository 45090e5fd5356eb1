#pragma once
// The account record of a signed-in author whose account is ready for Author features.
#include "common/json.h"

namespace evrelle::testing {

// `verified` false: signed in, but the address is not verified yet.
inline Json signed_in_profile(bool verified = true) {
    return Json{{"account",
                 {{"accountId", "acct-1"},
                  {"email", "ann@example.com"},
                  {"emailVerified", verified},
                  {"termsAcceptance", {{"acceptedAt", "2026-01-02T03:04:05+00:00"}}}}}};
}

}  // namespace evrelle::testing
