#pragma once

#include <QDateTime>
#include <QString>
#include <exception>
#include <optional>

namespace evrelle::accounts {

// The longest wait a server's Retry-After may ask for, in either form: a queued write never
// parks for more than a day on one answer.
inline constexpr double MAX_RETRY_AFTER_SECONDS = 86400.0;

// Seconds a "Retry-After" header asks to wait: a whole number (white space and a sign allowed)
// or an HTTP date with a time zone, measured from `now` (the current time when not given); both
// clamped to 0 … one day. None for an empty or missing value and anything else.
std::optional<double> retry_after(const std::optional<QString>& value,
                                  const std::optional<QDateTime>& now = std::nullopt);

// Seconds before the next try of a queued write after `failures` earlier failures: 30 s doubled
// per failure up to 300 s, never shorter than the server's retry-after.
double retry_delay(int failures, std::optional<double> retry_after_seconds = std::nullopt);

// What a failed queued write becomes: "auth_required" (401), "rejected" (the program's own
// refusal, or a 4xx other than 408, 425 and 429) or "failed" (tried again later).
QString failure_state(const std::exception& error);

}  // namespace evrelle::accounts
