#pragma once

#include <QString>

namespace evrelle::shell {

// Routes the traces of fatal faults (crashing signals) into `path`, emptied first, and once,
// `delay_seconds` later, writes the stacks of all threads there too, so a start that hangs or
// crashes early leaves evidence behind. The process goes on after the delayed dump. With a
// `limit_seconds` above 0, a process still running that long after the start writes the stacks
// of all threads again, writes `error_path` and ends with status 1: an unattended run never
// waits forever.
void arm_fault_trace(const QString& path, int delay_seconds, int limit_seconds = 0, const QString& error_path = {});

}  // namespace evrelle::shell
