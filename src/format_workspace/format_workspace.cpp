/*
 * Passes a request for the Format window to the window's registered hook, if one is installed.
 */
#include "format_workspace/format_workspace.h"

#include "shell/main_window.h"

namespace evrelle::format_workspace {

void open_formatter(shell::MainWindow& window) {
    if (const auto& open = window.registry().get<FormatWorkspaceHooks>().open_formatter) open(window);
}

}  // namespace evrelle::format_workspace
