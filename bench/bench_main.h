#pragma once
// What the shared benchmark entry offers the programs it runs.

#include <functional>

namespace evrelle::bench {

// Runs `step` after the last benchmark, while the application still exists: windows a program
// keeps for all its repetitions go here, never in static destructors, which run after the
// application has gone.
void before_application_ends(std::function<void()> step);

}  // namespace evrelle::bench
