#pragma once

#include "common/json.h"

#include <QString>
#include <cstdint>
#include <optional>

// The shared checks of the reader protocol. `identifier`, `text` and `stamp` give back their
// input unchanged when it is valid (the transport compares echoed texts, so nothing is
// normalised here) and throw Error with the protocol's message otherwise.
namespace evrelle::reader {

QString identifier(const Json& value);
QString identifier(const OrderedJson& value);
QString identifier(const QString& value);

// At most `limit` characters (code points), encodable as UTF-8; unless `allow_empty`, holding a
// character other than white space.
QString text(const Json& value, qsizetype limit, bool allow_empty = true);
QString text(const OrderedJson& value, qsizetype limit, bool allow_empty = true);
QString text(const QString& value, qsizetype limit, bool allow_empty = true);

// An ISO-8601 date and time with a time-zone offset ("Z" counts as "+00:00"), at most 64
// characters.
QString stamp(const Json& value);
QString stamp(const OrderedJson& value);
QString stamp(const QString& value);
// The UTC instant of a text `stamp` accepts, in microseconds since 1970; nullopt for any other text.
std::optional<std::int64_t> stamp_instant(const QString& value);

// Whether a reader's e-mail address (already trimmed and lower-cased) has its form: one or more
// characters other than "@" and white space, "@", such characters, ".", such characters.
bool reader_email_shaped(const QString& address);

// Code points of a text; nullopt when it holds an unpaired surrogate.
std::optional<qsizetype> code_points(const QString& value);
// The text between two UTF-16 positions, 0 <= start <= end <= length: else "Invalid selection range".
QString utf16_slice(const QString& value, qint64 start, qint64 end);
// The same with positions from JSON: integers only, never booleans or other numbers.
QString utf16_slice(const QString& value, const Json& start, const Json& end);

}  // namespace evrelle::reader
