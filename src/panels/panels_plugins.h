#pragma once

#include "common/registry.h"

namespace evrelle::panels {

// Installs the panels' hooks (notes, navigation, rulers and tables, focus mode, style dialogs,
// spacing clean-up) into the program's registry.
void install(Registry& registry);

}  // namespace evrelle::panels
