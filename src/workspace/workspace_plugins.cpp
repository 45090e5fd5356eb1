/*
 * Connects this subsystem to the shell by filling the registry's hook structures with functions
 * and lambdas. Nothing is opened or checked here; windows, sessions and folders arrive as
 * arguments when a hook is called. The hooks cover templates, appearance, the window's command
 * rows and search, and the self-checks.
 */
#include "workspace/workspace_plugins.h"

#include "editor/paged_editor.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/self_check.h"
#include "shell/window_hooks.h"
#include "workspace/command_rows.h"
#include "workspace/essential_formatting.h"
#include "workspace/find_replace.h"
#include "workspace/page_appearance.h"
#include "workspace/table_self_check.h"
#include "workspace/template_commands.h"
#include "workspace/template_self_check.h"
#include "workspace/workspace_background.h"
#include "workspace/workspace_self_check.h"

namespace evrelle::workspace {

void install(Registry& registry) {
    // edit() gives a reference, so each assignment below changes the registered structure itself
    // and replaces what the field held before.
    shell::TemplateHooks& templates = registry.edit<shell::TemplateHooks>();
    templates.choose_document = choose_document;
    templates.save_as_template = save_as_template;

    shell::AppearanceHooks& looks = registry.edit<shell::AppearanceHooks>();
    looks.page_appearance = [](shell::MainWindow& window) -> shell::Appearance* { return new PageAppearance(window); };
    looks.workspace_background = [](shell::DocumentSession& session,
                                    std::shared_ptr<shell::WorkspacePreferences> preferences)
        -> editor::WorkspaceBackground* {
        // The viewport becomes the background's QObject parent and destroys it at the latest with
        // itself. The prompts are passed by address, so the window must outlive the background.
        return new WritingWorkspaceBackground(session.editor()->viewport(), std::move(preferences),
                                              &session.window().prompts());
    };
    shell::ChromeHooks& chrome = registry.edit<shell::ChromeHooks>();
    // A pane added beside the first takes the screen colours of the others.
    chrome.reapply_appearance = [](shell::MainWindow& window) {
        // A window may have no appearance object yet; then there is nothing to apply.
        if (shell::Appearance* appearance = window.appearance()) appearance->apply();
    };
    chrome.search_dialog = search_dialog;
    chrome.find = [](shell::MainWindow& window, bool backwards) { return find(window, backwards); };
    chrome.install_formatting_commands = [](shell::MainWindow& window) {
        const shell::Menus& menus = window.menus();
        // This is the overload that takes a window and three menus, not the function being defined
        // here. The menu pointers are dereferenced, so the window's menus must exist before the
        // hook runs.
        install(window, *menus.format, *menus.edit, *menus.file);
    };
    chrome.sync_toolbar = sync;
    chrome.install_rows = install_command_rows;
    chrome.sync_rows = sync_command_rows;
    registry.edit<shell::SelfCheckHooks>().template_check = template_check;
    // The Word round trip is installed by another subsystem, possibly later: read it when run.
    registry.edit<shell::SelfCheckHooks>().table_check = [&registry](const QString& folder) {
        // The lambda holds the registry by reference, so the registry must outlive the hook.
        return table_check(folder, registry.get<shell::SelfCheckHooks>().word_round_trip);
    };
    registry.edit<shell::SelfCheckHooks>().workspace_background = background_check;
    registry.edit<shell::SelfCheckHooks>().primary_rows = primary_rows_check;
    registry.edit<shell::SelfCheckHooks>().night_mode = select_night_mode;
}

}  // namespace evrelle::workspace
