#pragma once

#include "common/registry.h"

namespace evrelle::aids {

// Installs the writing aids: the editor's overlay layers, each session's crutch-word highlighter,
// analysis overlays and spell checker, and the self-check's analysis probe.
void install(Registry& registry);
// The "Revision History" command of the window.
void install_revision_history(Registry& registry);

}  // namespace evrelle::aids
