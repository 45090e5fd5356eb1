#pragma once

// New Document from the template gallery and Save as Template, as the window's template hooks.

#include "shell/window_hooks.h"

#include <optional>

namespace evrelle::shell {
class MainWindow;
}

namespace evrelle::workspace {

// Runs the gallery modally on the window and makes the chosen template's document.
std::optional<shell::NewDocument> choose_document(shell::MainWindow& window);

// The "Save as Template" form, then the active manuscript saved as a user template.
void save_as_template(shell::MainWindow& window);

}  // namespace evrelle::workspace
