#include "workspace/workspace_plugins.h"

#include "shell/window_hooks.h"
#include "workspace/command_rows.h"
#include "workspace/template_commands.h"

namespace evrelle::workspace {

void install(Registry& registry) {
    shell::TemplateHooks& templates = registry.edit<shell::TemplateHooks>();
    templates.choose_document = choose_document;
    templates.save_as_template = save_as_template;
    shell::ChromeHooks& chrome = registry.edit<shell::ChromeHooks>();
    chrome.install_rows = install_command_rows;
    chrome.sync_rows = sync_command_rows;
}

}  // namespace evrelle::workspace
