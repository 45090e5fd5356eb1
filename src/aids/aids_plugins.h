#pragma once

#include "common/registry.h"

namespace evrelle::aids {

// Installs the writing aids: the editor's overlay layers, each session's crutch-word highlighter,
// analysis overlays and spell checker, the self-check's analysis probe and the publishing review's
// note actions.
void install(Registry& registry);
// The "Revision History" command of the window.
void install_revision_history(Registry& registry);

}  // namespace evrelle::aids
