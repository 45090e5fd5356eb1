#include "workspace/workspace_plugins.h"

namespace evrelle::workspace {

void install(Registry& registry) {
    (void)registry;
}

}  // namespace evrelle::workspace
