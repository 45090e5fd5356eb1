#pragma once

namespace evrelle {
class Registry;
}

namespace evrelle::library {

// Puts the Insights page into the hub's page factories (Author › Insights).
void install_insights(Registry& registry);

}  // namespace evrelle::library
