#pragma once
// What keeps the signed-in account from the author's beta workflows, in words the author can act
// on, for the controls that would otherwise stop without a word.

#include <QString>

namespace evrelle::shell {
class MainWindow;
}

namespace evrelle::beta {

// The sentence naming what is missing (sign in, verify the address, accept the terms); empty when
// the account is ready for Author features.
QString account_not_ready(const shell::MainWindow& window);

}  // namespace evrelle::beta
