#include "panels/panels_plugins.h"

namespace evrelle::panels {

void install(Registry& registry) {
    (void)registry;
}

}  // namespace evrelle::panels
