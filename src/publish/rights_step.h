#pragma once
// The Rights step: the author's authority to publish, the territories of distribution, the work's
// publication history and three confirmations (`rights`).
#include "common/json.h"

#include <QStringList>

namespace evrelle::shell {
class MainWindow;
}

namespace evrelle::publish {

// The territories in shown order; a selection is stored by these names.
const QStringList& territory_names();

// Opens the step; Continue goes on to Read Edition, Back to Pricing.
void show_rights(shell::MainWindow& window, const Json& account);

}  // namespace evrelle::publish
