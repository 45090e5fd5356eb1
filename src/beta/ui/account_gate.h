#pragma once
// What keeps a signed-in author from the beta workflows, said in a sentence: the beta pages show
// it and open the account dialog rather than doing nothing.

#include <QString>

namespace evrelle::shell {
class MainWindow;
}

namespace evrelle::beta {

// The first of signing in, verifying the address and accepting the terms that the window's
// account still lacks; empty when the account is ready for Author features.
QString account_missing_text(const shell::MainWindow& window);

// Opens the account dialog through the window's reader controller (nothing without one).
void open_account_dialog(shell::MainWindow& window);

}  // namespace evrelle::beta
