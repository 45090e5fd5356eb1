#include "model/record/workflow_hooks.h"

namespace evrelle::model {

namespace {
ProjectHook& reanchor_hook() {
    static ProjectHook hook;
    return hook;
}
}  // namespace

void detach_workflow(ProjectRecord& project) {
    if (project.manifest.is_object()) {
        project.manifest.erase("book_id");
        project.manifest.erase("edition_id");
    }
    if (project.settings.is_object()) project.settings.erase("editingCopies");
}

void reanchor_retained_notes(ProjectRecord& project) {
    if (const ProjectHook& hook = reanchor_hook()) hook(project);
}

void install_reanchor_retained_notes(ProjectHook hook) { reanchor_hook() = std::move(hook); }

}  // namespace evrelle::model
