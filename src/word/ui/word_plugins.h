#pragma once

#include "common/registry.h"

namespace evrelle::word {

// Installs the Word interchange into the window's hooks: the Word export and the Word import,
// and the editing-copy workflow (its dialogs, questions and the notes' re-anchoring).
void install(Registry& registry);

}  // namespace evrelle::word
