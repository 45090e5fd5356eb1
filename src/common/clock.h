#pragma once

#include <QString>
#include <chrono>

namespace evrelle {

using SystemTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

// ISO-8601 UTC text with microseconds and "+00:00"; the fraction is omitted when the microseconds
// are zero. Texts of this form sort in time order as plain text.
QString iso_time(SystemTime moment);
QString now();

// Unix seconds with their fraction, as the SQLite stores keep them.
double unix_seconds(SystemTime moment);
double unix_now();

}  // namespace evrelle
