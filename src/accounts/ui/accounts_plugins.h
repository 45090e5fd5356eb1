#pragma once

namespace evrelle {
class Registry;
}

namespace evrelle::accounts {

// Installs the account dialog as the window's `shell::AccountHooks`.
void install(Registry& registry);

}  // namespace evrelle::accounts
