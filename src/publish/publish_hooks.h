#pragma once
// What the rest of the program asks of Publish (the reading-app wizard). The wizard itself is built
// later; until it installs these through the program's registry each hook is empty and its caller
// takes the fallback its comment names. Subsystems that need one more operation add it here.
#include <functional>

namespace evrelle::shell {
class MainWindow;
}

namespace evrelle::publish {

struct PublishHooks {
    // Opens the Content Declaration step (the declaration boxes over the content-check review)
    // for the window's active manuscript; `standalone` when opened outside the wizard's run.
    // Fallback: nothing opens.
    std::function<void(shell::MainWindow& window, bool standalone)> show_content_declaration;
};

}  // namespace evrelle::publish
