#include "common/digest.h"

#include <QCryptographicHash>

namespace evrelle {

QByteArray sha256_hex(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

}  // namespace evrelle
