#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

namespace evrelle {

// Standard Base64 with its padding and nothing else: no white space, no other alphabet, no
// missing or misplaced "=". Qt's own decoder, even when told to abort, lets some of these pass.
std::optional<QByteArray> strict_base64(QByteArrayView text);

}  // namespace evrelle
