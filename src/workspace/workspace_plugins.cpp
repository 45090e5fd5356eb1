#include "workspace/workspace_plugins.h"

#include "shell/main_window.h"
#include "shell/window_hooks.h"
#include "workspace/essential_formatting.h"
#include "workspace/template_commands.h"

namespace evrelle::workspace {

void install(Registry& registry) {
    shell::TemplateHooks& templates = registry.edit<shell::TemplateHooks>();
    templates.choose_document = choose_document;
    templates.save_as_template = save_as_template;

    shell::ChromeHooks& chrome = registry.edit<shell::ChromeHooks>();
    chrome.install_formatting_commands = [](shell::MainWindow& window) {
        const shell::Menus& menus = window.menus();
        install(window, *menus.format, *menus.edit, *menus.file);
    };
    chrome.sync_toolbar = sync;
}

}  // namespace evrelle::workspace
