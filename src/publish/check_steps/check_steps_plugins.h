#pragma once

#include "common/registry.h"

namespace evrelle::publish {

// Installs the Content Declaration and Quality Check steps: their screens in the frame's step
// table and the hooks that open them.
void install_check_steps(Registry& registry);

}  // namespace evrelle::publish
