#include "panels/panels_plugins.h"

#include "panels/navigation_pane.h"
#include "shell/main_window.h"
#include "shell/window_hooks.h"

namespace evrelle::panels {

void install(Registry& registry) {
    shell::ChromeHooks& chrome = registry.edit<shell::ChromeHooks>();
    chrome.install_navigation_pane = [](shell::MainWindow& window) {
        window.set_navigation_pane(new NavigationPane(window));
    };
    chrome.navigation_session_changed = [](shell::MainWindow& window) {
        if (auto* pane = qobject_cast<NavigationPane*>(window.navigation_pane())) pane->session_changed();
    };
}

}  // namespace evrelle::panels
