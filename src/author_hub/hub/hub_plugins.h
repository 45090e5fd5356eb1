#pragma once

namespace evrelle {
class Registry;
}

namespace evrelle::author_hub {

// Fills the window's author hub hooks: the hub installed in every window, its entry, its pages
// and the account state that opens it. The pages come from the `AuthorHubPages` factories of the
// same registry.
void install(Registry& registry);

}  // namespace evrelle::author_hub
