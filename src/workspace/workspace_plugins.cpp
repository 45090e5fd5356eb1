#include "workspace/workspace_plugins.h"

#include "shell/window_hooks.h"
#include "workspace/find_replace.h"
#include "workspace/template_commands.h"

namespace evrelle::workspace {

void install(Registry& registry) {
    shell::TemplateHooks& templates = registry.edit<shell::TemplateHooks>();
    templates.choose_document = choose_document;
    templates.save_as_template = save_as_template;
    shell::ChromeHooks& chrome = registry.edit<shell::ChromeHooks>();
    chrome.search_dialog = search_dialog;
    chrome.find = [](shell::MainWindow& window, bool backwards) { return find(window, backwards); };
}

}  // namespace evrelle::workspace
