#pragma once
// Every part the program installs in its registry, in the order the program installs them; the
// executable and the tests that make windows as the program makes them share it.

namespace evrelle {
class Registry;
}

namespace evrelle::app {

void install_program(Registry& registry);

}  // namespace evrelle::app
