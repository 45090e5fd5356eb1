#pragma once

namespace evrelle::shell {

// The intervals of a session's four timers. Tests shorten them; the program uses the defaults.
struct SessionTimings {
    int idle_ms = 5000;       // autosave this long after the last change
    // Repeating recovery copy while changes are not yet held by one: during continuous typing a
    // copy starts at least this often, so a crash loses at most about 3 s of writing (the
    // interval and the copy's own write).
    int maximum_ms = 2000;
    int poll_ms = 200;        // collects finished storage work
    int count_ms = 1500;      // word count after the first change of a burst
    int history_ms = 30000;   // while typing goes on, the revision history takes a version this often
};

}  // namespace evrelle::shell
