/*
 * Turns the account profile held by the window's hub bridge into the first requirement still
 * unmet, and opens the dialog for dealing with it.
 */
#include "beta/ui/account_gate.h"

#include "author_hub/hub/hub_window.h"
#include "common/json.h"
#include "reader_integration/ui/reader_controller.h"
#include "shell/main_window.h"

#include <optional>

namespace evrelle::beta {

QString account_missing_text(const shell::MainWindow& window) {
    const author_hub::WindowBridge* held = author_hub::bridge(window);
    // A local copy that has to outlive `account`, which refers into it. No bridge reads as no
    // profile, hence as signed out.
    const std::optional<Json> profile = held ? held->profile : std::nullopt;
    const Json& account = profile ? json_member(*profile, "account", null_json()) : null_json();
    if (!account.is_object() || json_text(account, "accountId").isEmpty())
        return QStringLiteral("Sign in to your Evrelle account to continue.");
    if (json_member(account, "emailVerified", null_json()) != true)
        return QStringLiteral("Verify your email address to continue.");
    if (json_text(json_member(json_member(account, "termsAcceptance", null_json()), "acceptedAt", null_json()))
            .isEmpty())
        return QStringLiteral("Accept the terms of use to continue.");
    return {};
}

void open_account_dialog(shell::MainWindow& window) {
    // The cast gives null both without a reader integration and for one of another type.
    if (auto* reader = dynamic_cast<reader::ReaderController*>(window.reader_integration())) reader->account();
}

}  // namespace evrelle::beta
