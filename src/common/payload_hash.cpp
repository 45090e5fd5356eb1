/*
 * Writes a payload in one fixed layout and digests those same bytes, so hash and size describe the
 * same text.
 */
#include "common/payload_hash.h"

#include "common/digest.h"
#include "common/json_writer.h"

#include <string>

namespace evrelle {

QByteArray payload_bytes(const Json& payload) {
    JsonStyle style = JsonStyle::canonical();
    // Makes 2 and 2.0 give the same bytes and so the same hash.
    style.integral_doubles_as_integers = true;
    style.allow_nan = false;
    const std::string text = write_json(payload, style);
    return QByteArray(text.data(), qsizetype(text.size()));
}

PayloadHash payload_hash(const Json& payload) {
    const QByteArray bytes = payload_bytes(payload);
    return PayloadHash{sha256_hex(bytes), std::int64_t(bytes.size())};
}

}  // namespace evrelle
