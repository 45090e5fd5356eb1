#pragma once

#include "common/registry.h"

// The writing aids' side of the window, installed by the executable at start-up.
namespace evrelle::aids {

void install(Registry& registry);

}  // namespace evrelle::aids
