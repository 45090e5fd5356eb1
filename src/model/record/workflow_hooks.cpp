/*
 * Strips workflow keys from a copied record, and passes note re-anchoring to a hook looked up in
 * the registry at each call.
 */
#include "model/record/workflow_hooks.h"

namespace evrelle::model {

void detach_workflow(ProjectRecord& project) {
    // Erasing by key throws on a non-object.
    if (project.manifest.is_object()) {
        project.manifest.erase("book_id");
        project.manifest.erase("edition_id");
    }
    if (project.settings.is_object()) project.settings.erase("editingCopies");
}

void reanchor_retained_notes(ProjectRecord& project, const Registry& registry) {
    if (const auto& hook = registry.get<WorkflowHooks>().reanchor_retained_notes) hook(project);
}

}  // namespace evrelle::model
