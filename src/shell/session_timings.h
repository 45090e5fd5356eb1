#pragma once

namespace evrelle::shell {

// The intervals of a session's four timers. Tests shorten them; the program uses the defaults.
struct SessionTimings {
    int idle_ms = 5000;       // autosave this long after the last change
    int maximum_ms = 30000;   // repeating autosave while changes are not yet checkpointed
    int poll_ms = 200;        // collects finished storage work
    int count_ms = 1500;      // word count after the first change of a burst
};

}  // namespace evrelle::shell
