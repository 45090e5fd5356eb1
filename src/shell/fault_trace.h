#pragma once

#include <QString>

namespace evrelle::shell {

// Routes the traces of fatal faults (crashing signals) into `path`, emptied first, and once,
// `delay_seconds` later, writes the stack of the main thread there too, so a start that hangs or
// crashes early leaves evidence behind. The process goes on after the delayed dump.
void arm_fault_trace(const QString& path, int delay_seconds);

}  // namespace evrelle::shell
