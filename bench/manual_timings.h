#pragma once

#include "shell/document_session.h"

namespace evrelle::bench {

// Session timers that never fire while measuring: no autosave or word count but what a benchmark
// calls itself.
inline const shell::SessionTimings MANUAL_TIMINGS{3600000, 3600000, 3600000, 3600000};

}  // namespace evrelle::bench
