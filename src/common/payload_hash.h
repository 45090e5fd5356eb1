#pragma once

#include "common/json.h"

#include <QByteArray>
#include <cstdint>

namespace evrelle {

// The identity both sides of the beta and notification protocols give an object: the SHA-256 of
// its canonical JSON with integral doubles written as the integers they hold, and that text's
// length in bytes.
struct PayloadHash {
    QByteArray sha256;  // 64 lower-case hexadecimal digits
    std::int64_t size = 0;

    bool operator==(const PayloadHash&) const = default;
};

// The canonical bytes `payload_hash` digests: keys sorted by code point, "," and ":", non-ASCII
// kept, 2.0 written 2 (and -0.0 written 0). Throws JsonValueError for NaN and the infinities.
QByteArray payload_bytes(const Json& payload);

PayloadHash payload_hash(const Json& payload);

}  // namespace evrelle
