#pragma once

#include "common/registry.h"
#include "model/record/project.h"

#include <functional>

namespace evrelle::model {

// Removes another book's identity and the editing-copy rounds from a copied record, in place:
// `book_id` and `edition_id` of the manifest and `editingCopies` of the settings. Never fails.
void detach_workflow(ProjectRecord& project);

// What the record asks of the Word and editing-copy workflow, installed in the program's registry.
struct WorkflowHooks {
    // Re-anchors notes kept from editing-copy rounds onto the record's current blocks, in place.
    std::function<void(ProjectRecord&)> reanchor_retained_notes;
};

// Runs the installed re-anchoring routine; without one the record stays as it is.
void reanchor_retained_notes(ProjectRecord& project, const Registry& registry);

}  // namespace evrelle::model
