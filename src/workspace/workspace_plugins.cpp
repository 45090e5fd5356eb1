#include "workspace/workspace_plugins.h"

#include "shell/self_check.h"
#include "shell/window_hooks.h"
#include "workspace/table_self_check.h"
#include "workspace/template_commands.h"
#include "workspace/template_self_check.h"

namespace evrelle::workspace {

void install(Registry& registry) {
    shell::TemplateHooks& templates = registry.edit<shell::TemplateHooks>();
    templates.choose_document = choose_document;
    templates.save_as_template = save_as_template;
    registry.edit<shell::SelfCheckHooks>().template_check = template_check;
    registry.edit<shell::SelfCheckHooks>().table_check = table_check;
}

}  // namespace evrelle::workspace
