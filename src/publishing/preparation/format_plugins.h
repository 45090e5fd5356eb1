#pragma once
// The Format engine's place in the program: what it installs in the registry.
#include "common/registry.h"

namespace evrelle::publishing {

// Installs the Format engine's part of the packaged self-check.
void install(Registry& registry);

}  // namespace evrelle::publishing
