/*
 * Hands one registry to the install function of each part in turn, so that the parts' plug-ins are
 * in place before any window is built. main calls it after installing the editor attachments and
 * startup steps, and before run_program.
 */
#include "app/plugins/program_plugins.h"

#include "accounts/ui/accounts_plugins.h"
#include "aids/aids_plugins.h"
#include "author_hub/hub/hub_plugins.h"
#include "beta/ui/dashboard_page.h"
#include "common/registry.h"
#include "format_workspace/ui/format_workspace_plugins.h"
#include "help/help_service.h"
#include "library/ui/library_plugins.h"
#include "panels/panels_plugins.h"
#include "publish/check_steps/check_steps_plugins.h"
#include "publish/publish_plugins.h"
#include "publishing/preparation/format_plugins.h"
#include "reader_integration/ui/reader_plugins.h"
#include "word/ui/word_plugins.h"
#include "workspace/workspace_plugins.h"

namespace evrelle::app {

// The registry is only borrowed and must outlive the windows that keep a pointer to it. A new part
// needs its header above and its call here.
void install_program(Registry& registry) {
    accounts::install(registry);
    workspace::install(registry);
    panels::install(registry);
    aids::install(registry);
    word::install(registry);
    publishing::install(registry);
    format_workspace::install(registry);
    publish::install(registry);
    publish::install_check_steps(registry);
    author_hub::install(registry);
    reader::install(registry);
    library::install(registry);
    help::install(registry);
    beta::install(registry);
}

}  // namespace evrelle::app
