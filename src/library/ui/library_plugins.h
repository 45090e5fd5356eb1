#pragma once

namespace evrelle {
class Registry;
}

namespace evrelle::library {

// Fills the hub's library load, the works the beta reading pages look books up in, the library
// notice above the hub's pages, the Dashboard (the hub's home page), My Books, the per-book
// workspace and the Insights page (Author › Insights).
void install(Registry& registry);

}  // namespace evrelle::library
