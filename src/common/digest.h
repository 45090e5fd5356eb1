#pragma once

#include <QByteArray>

namespace evrelle {

// The lower-case hexadecimal SHA-256 of the bytes, as the package checksums, the recovery slots
// and the history store keep it.
QByteArray sha256_hex(const QByteArray& data);

}  // namespace evrelle
