#pragma once

#include <QString>
#include <optional>

namespace evrelle {

// A new random (version 4) UUID in its 36-character lower-case hyphenated form.
QString uid();

// The lower-case hyphenated form of a UUID text, or nullopt when it is none. Accepted: 32
// hexadecimal digits in either case once hyphens, surrounding braces and a leading "urn:uuid:"
// are set aside. Identifiers that name files or keys go through this first, so that two
// spellings of one id never make two files.
std::optional<QString> normalized_uuid(const QString& text);
inline bool is_uuid(const QString& text) { return normalized_uuid(text).has_value(); }
// Whether text is a random (version 4) UUID of the standard variant, in any form that
// `normalized_uuid` accepts.
bool is_random_uuid(const QString& text);

}  // namespace evrelle
