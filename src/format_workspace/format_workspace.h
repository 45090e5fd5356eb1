#pragma once
// What the rest of the program asks of the Format workspace. The workspace itself is built later;
// until it installs its hooks through the program's registry each is empty and its caller takes
// the fallback its comment names.
#include <functional>

namespace evrelle::shell {
class MainWindow;
}

namespace evrelle::format_workspace {

struct FormatWorkspaceHooks {
    // Opens the Format window for the window's active manuscript (refusing a read-only or closed
    // one with a message), once per document session. Fallback: nothing opens.
    std::function<void(shell::MainWindow& window)> open_formatter;
};

// Forwards to the installed hook of the window's registry; does nothing without one.
void open_formatter(shell::MainWindow& window);

}  // namespace evrelle::format_workspace
