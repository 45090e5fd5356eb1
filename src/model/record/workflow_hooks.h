#pragma once

#include "model/record/project.h"

#include <functional>

namespace evrelle::model {

// Removes another book's identity and the editing-copy rounds from a copied record, in place:
// `book_id` and `edition_id` of the manifest and `editingCopies` of the settings. Never fails.
void detach_workflow(ProjectRecord& project);

// Re-anchors notes kept from editing-copy rounds onto the record's current blocks, in place.
// The Word subsystem installs the routine; until then the call leaves the record as it is.
void reanchor_retained_notes(ProjectRecord& project);

using ProjectHook = std::function<void(ProjectRecord&)>;
// Installs (or, with an empty function, removes) the re-anchoring routine. Called once at start-up,
// before any worker can run it.
void install_reanchor_retained_notes(ProjectHook hook);

}  // namespace evrelle::model
