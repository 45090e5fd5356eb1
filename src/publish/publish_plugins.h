#pragma once

#include "common/registry.h"

namespace evrelle::publish {

// Installs the Publish wizard's operations in PublishHooks (its start, draft files, state resets)
// and the frame's table of step screens.
void install(Registry& registry);

}  // namespace evrelle::publish
