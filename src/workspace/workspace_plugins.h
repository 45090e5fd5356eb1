#pragma once

#include "common/registry.h"

namespace evrelle::workspace {

// Installs the workspace's hooks (command rows, formatting commands, page appearance, the
// writing-workspace background, find and replace, templates) into the program's registry.
void install(Registry& registry);

}  // namespace evrelle::workspace
