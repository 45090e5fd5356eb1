/*
 * Checks the profile held by the hub's bridge in a fixed order, where the first failed check
 * decides the sentence.
 */
#include "beta/ui/account_readiness.h"

#include "author_hub/hub/hub_window.h"
#include "common/json.h"

namespace evrelle::beta {

QString account_not_ready(const shell::MainWindow& window) {
    const author_hub::WindowBridge* held = author_hub::bridge(window);
    // Keep this copy in scope: `account` refers into it.
    const std::optional<Json> profile = held ? held->profile : std::nullopt;
    const Json& account = profile ? json_member(*profile, "account", null_json()) : null_json();
    if (!account.is_object() || json_text(account, "accountId").isEmpty())
        return QStringLiteral("Sign in to your Evrelle account to continue.");
    // Only a JSON true passes, so a missing flag counts as unverified.
    if (json_member(account, "emailVerified", null_json()) != true)
        return QStringLiteral("Verify your email address to continue.");
    // Missing terms read as null at either level and end as an empty text.
    if (json_text(json_member(json_member(account, "termsAcceptance", null_json()), "acceptedAt", null_json())).isEmpty())
        return QStringLiteral("Accept the terms of use to continue.");
    return {};
}

}  // namespace evrelle::beta
