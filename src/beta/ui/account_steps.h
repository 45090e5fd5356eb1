#pragma once
// What stands between the signed-in author and the beta reading actions, in the words the beta
// pages show.
#include <QString>

namespace evrelle::shell {
class MainWindow;
}

namespace evrelle::beta {

// The first missing step (sign in, verify the e-mail address, accept the terms of use) as the
// sentence to show; empty when the account is ready.
QString missing_account_step(const shell::MainWindow& window);

// The account dialog, where the author takes that step.
void show_account(shell::MainWindow& window);

}  // namespace evrelle::beta
