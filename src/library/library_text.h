#pragma once

#include "author_hub/records.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <optional>
#include <utility>

// The date and name texts the library pages, the dashboard and the book workspace share.
namespace evrelle::library {

inline constexpr const char* CLOUD_BETA_NOTE = "Cloud beta invitations are unavailable. Local feedback remains available.";
inline constexpr const char* LOCAL_BETA_NOTE = "Local beta feedback is unavailable. Refresh to retry.";
// The control beside a notice of a failed library read that reads the library again.
inline constexpr const char* TRY_AGAIN = "Try again";

// ISO-8601 with milliseconds, else without; invalid for anything else. A date-time without an
// offset is local time.
QDateTime parsed_date(const OrderedJson& value);
QDateTime parsed_date(const QString& value);

// "MMM d, yyyy" with English month names whatever the locale, in `zone` (local time without one);
// empty when the value does not parse.
QString human_date(const OrderedJson& value, const std::optional<QTimeZone>& zone = std::nullopt);
QString human_date(const QString& value, const std::optional<QTimeZone>& zone = std::nullopt);

// The record's `authorName` extra, else its `author` extra: a text trimmed, an object's `name`;
// empty for anything else.
QString author_name(const author_hub::AuthorProject& record);

// The loader message without its two beta notes (trimmed), and the notes found, in their fixed
// order, joined by one space.
std::pair<QString, QString> split_notices(const QString& message);

}  // namespace evrelle::library
