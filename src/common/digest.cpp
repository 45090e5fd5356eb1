#include "common/digest.h"

#include "common/error.h"

#include <openssl/evp.h>

namespace evrelle {

// OpenSSL's digest uses the processor's SHA instructions where there are any: several times
// faster than Qt's own, which matters for the pictures of a manuscript, hashed on every
// checkpoint and version.
QByteArray sha256_hex(const QByteArray& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.constData(), std::size_t(data.size()), digest, &length, EVP_sha256(), nullptr) != 1)
        throw Error("The SHA-256 digest could not be computed.");
    return QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex();
}

}  // namespace evrelle
