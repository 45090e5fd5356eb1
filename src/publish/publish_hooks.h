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
};

}  // namespace evrelle::publish
