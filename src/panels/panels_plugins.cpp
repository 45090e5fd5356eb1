#include "panels/panels_plugins.h"

#include "panels/cleanup_dialog.h"
#include "shell/window_hooks.h"

namespace evrelle::panels {

void install(Registry& registry) {
    registry.edit<shell::ChromeHooks>().show_cleanup = show_cleanup;
}

}  // namespace evrelle::panels
