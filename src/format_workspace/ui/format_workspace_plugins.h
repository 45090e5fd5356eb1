#pragma once
// The Format workspace's place in the program: the window behind the Format command.
#include "common/registry.h"

namespace evrelle::shell {
class MainWindow;
}

namespace evrelle::format_workspace {

// Opens or shows again the Format window of the window's active manuscript: a read-only or closed
// manuscript is refused with a message, a window is made once per session, and it shows as a page
// of the author workspace while that shows, else as a window of its own.
void show_formatter(shell::MainWindow& window);

// Fills `FormatWorkspaceHooks::open_formatter`.
void install(Registry& registry);

}  // namespace evrelle::format_workspace
