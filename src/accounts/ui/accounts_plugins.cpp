/*
 * Fills the registry's account hook with a lambda that forwards to the account dialog, leaving the
 * dialog function's fourth argument, `require_write_link`, at false.
 */
#include "accounts/ui/accounts_plugins.h"

#include "accounts/ui/account_dialog.h"
#include "common/registry.h"
#include "shell/author_hub_hooks.h"

namespace evrelle::accounts {

void install(Registry& registry) {
    registry.edit<shell::AccountHooks>().show_account = [](QWidget& window, const QString& root, bool return_authenticated) {
        return show_account(window, root, return_authenticated);
    };
}

}  // namespace evrelle::accounts
