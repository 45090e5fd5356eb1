#include "workspace/workspace_plugins.h"

#include "editor/paged_editor.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/window_hooks.h"
#include "workspace/page_appearance.h"
#include "workspace/workspace_background.h"

namespace evrelle::workspace {

void install(Registry& registry) {
    shell::AppearanceHooks& looks = registry.edit<shell::AppearanceHooks>();
    looks.page_appearance = [](shell::MainWindow& window) -> shell::Appearance* { return new PageAppearance(window); };
    looks.workspace_background = [](shell::DocumentSession& session,
                                    std::shared_ptr<shell::WorkspacePreferences> preferences)
        -> editor::WorkspaceBackground* {
        return new WritingWorkspaceBackground(session.editor()->viewport(), std::move(preferences),
                                              &session.window().prompts());
    };
}

}  // namespace evrelle::workspace
