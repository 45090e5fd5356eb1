#pragma once

#include <cstdio>
#include <cstdlib>

namespace evrelle::fuzz {

// Names the broken promise in the report before libFuzzer keeps the input.
inline void require(bool condition, const char* promise) {
    if (condition) return;
    std::fprintf(stderr, "broken: %s\n", promise);
    std::abort();
}

}  // namespace evrelle::fuzz
