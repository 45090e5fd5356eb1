#pragma once

namespace evrelle {
class Registry;
}

namespace evrelle::library {

// Fills the hub's library load and the works the beta reading pages look books up in.
void install(Registry& registry);

}  // namespace evrelle::library
