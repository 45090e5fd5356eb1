#pragma once

#include "common/registry.h"

namespace evrelle::aids {

// Installs the writing aids: the editor's overlay layers, each session's crutch-word highlighter,
// analysis overlays and spell checker, the window's Author Tools menu (with "Revision History"),
// the self-check's analysis probe and the publishing review's note actions.
void install(Registry& registry);

}  // namespace evrelle::aids
