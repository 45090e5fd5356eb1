/*
 * Seals vault bytes with AES-256-GCM, opens them again, and keeps the key for the backend that
 * stores it in a file. A sealed vault is one format byte, a 12-byte nonce, the ciphertext and a
 * 16-byte tag, so it is 29 bytes longer than its plain text. Both directions fetch the folder's
 * key through the virtual key() and bind the same associated data, so layout, path and key must
 * match for a vault to open. The backends come from protection_for_format(), which hands out
 * shared instances.
 */
#include "accounts/protection.h"

#include "accounts/account_error.h"
#include "common/atomic_file.h"
#include "common/error.h"

#include <QFile>
#include <QFileInfo>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace evrelle::accounts {

namespace {

constexpr int KEY_BYTES = 32;
constexpr int NONCE_BYTES = 12;
constexpr int TAG_BYTES = 16;

[[noreturn]] void refuse() { throw AccountError(QString::fromUtf8(VAULT_REFUSED_MESSAGE)); }

// Frees the context on every way out, including the throw from refuse(). The pointer is null when
// OpenSSL cannot allocate, so users test it first.
struct CipherContext {
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    ~CipherContext() { EVP_CIPHER_CTX_free(context); }
};

// GCM authenticates these bytes but does not store them, so unprotect() has to rebuild them
// exactly. A vault that is moved or renamed therefore no longer opens.
QByteArray associated_data(std::uint8_t format, const QString& vault_path) {
    return QByteArray(1, char(format)) + QFileInfo(vault_path).absoluteFilePath().toUtf8();
}

const unsigned char* bytes(const QByteArray& data) { return reinterpret_cast<const unsigned char*>(data.constData()); }
unsigned char* bytes(QByteArray& data) { return reinterpret_cast<unsigned char*>(data.data()); }

// Reads a whole small file without following a link; nullopt when it does not exist.
std::optional<QByteArray> read_key_file(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        throw Error(os_error(QStringLiteral("Could not read"), path));
    }
    // One byte more than a key: a longer file comes back as 33 bytes and fails the length check in
    // key(), without being read whole.
    QByteArray data(KEY_BYTES + 1, '\0');
    qsizetype total = 0;
    while (total < data.size()) {
        const ssize_t got = ::read(fd, data.data() + total, size_t(data.size() - total));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        total += got;
    }
    ::close(fd);
    data.truncate(total);
    return data;
}

}  // namespace

QByteArray ProtectionBackend::protect(const QByteArray& plain, const QString& vault_path) {
    // Sealing may make the folder's key. unprotect() passes false, because a newly made key could
    // not open bytes sealed earlier.
    const QByteArray secret = key(QFileInfo(vault_path).absolutePath(), true);
    QByteArray sealed(1 + NONCE_BYTES + plain.size() + TAG_BYTES, '\0');
    sealed[0] = char(format());
    unsigned char* nonce = bytes(sealed) + 1;
    // The nonce is drawn straight into its place after the format byte. GCM breaks down when a
    // nonce repeats under one key, so a failed draw must stop the save.
    if (RAND_bytes(nonce, NONCE_BYTES) != 1) refuse();
    const QByteArray associated = associated_data(format(), vault_path);
    CipherContext cipher;
    int written = 0, last = 0;
    // GCM fixes the order: key and nonce, associated data (null output), plain text, final, and
    // only then the tag. The ciphertext is as long as the plain text, so the tag starts right
    // after it.
    if (!cipher.context || EVP_EncryptInit_ex(cipher.context, EVP_aes_256_gcm(), nullptr, bytes(secret), nonce) != 1 ||
        EVP_EncryptUpdate(cipher.context, nullptr, &written, bytes(associated), int(associated.size())) != 1 ||
        EVP_EncryptUpdate(cipher.context, nonce + NONCE_BYTES, &written, bytes(plain), int(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(cipher.context, nonce + NONCE_BYTES + written, &last) != 1 ||
        EVP_CIPHER_CTX_ctrl(cipher.context, EVP_CTRL_GCM_GET_TAG, TAG_BYTES, nonce + NONCE_BYTES + plain.size()) != 1)
        refuse();
    return sealed;
}

QByteArray ProtectionBackend::unprotect(const QByteArray& sealed, const QString& vault_path) {
    // Exactly 29 bytes is valid: a sealed empty text.
    if (sealed.size() < 1 + NONCE_BYTES + TAG_BYTES || std::uint8_t(sealed[0]) != format()) refuse();
    const QByteArray secret = key(QFileInfo(vault_path).absolutePath(), false);
    const qsizetype length = sealed.size() - 1 - NONCE_BYTES - TAG_BYTES;
    const unsigned char* nonce = bytes(sealed) + 1;
    QByteArray tag = sealed.right(TAG_BYTES);
    QByteArray plain(length, '\0');
    const QByteArray associated = associated_data(format(), vault_path);
    CipherContext cipher;
    int written = 0, last = 0;
    // The tag has to be set before the final call, which compares it. Until that call succeeds the
    // bytes in `plain` are unverified, and the throw discards them.
    if (!cipher.context || EVP_DecryptInit_ex(cipher.context, EVP_aes_256_gcm(), nullptr, bytes(secret), nonce) != 1 ||
        EVP_DecryptUpdate(cipher.context, nullptr, &written, bytes(associated), int(associated.size())) != 1 ||
        EVP_DecryptUpdate(cipher.context, bytes(plain), &written, nonce + NONCE_BYTES, int(length)) != 1 ||
        EVP_CIPHER_CTX_ctrl(cipher.context, EVP_CTRL_GCM_SET_TAG, TAG_BYTES, bytes(tag)) != 1 ||
        EVP_DecryptFinal_ex(cipher.context, bytes(plain) + written, &last) != 1)
        refuse();
    return plain;
}

QByteArray KeyFileProtection::key(const QString& folder, bool create) {
    // Held across the file access too, so two threads using this backend cannot both find the key
    // missing and make one.
    const std::lock_guard lock(mutex_);
    if (const auto known = keys_.find(folder); known != keys_.end()) return known->second;
    const QString path = folder + QStringLiteral("/vault.key");
    std::optional<QByteArray> stored = read_key_file(path);
    if (!stored) {
        if (!create) refuse();
        // Created once, whole: a second process that races here reads the winner's key.
        QByteArray fresh(KEY_BYTES, '\0');
        if (RAND_bytes(bytes(fresh), KEY_BYTES) != 1) refuse();
        create_file_once(path, fresh, 0600);
        stored = read_key_file(path);
        if (!stored) refuse();
    }
    // Checks a key just made as well as one found. Only a key of the right length is cached, so a
    // refused file is read afresh next time.
    if (stored->size() != KEY_BYTES) refuse();
    keys_[folder] = *stored;
    return *stored;
}

std::shared_ptr<ProtectionBackend> default_protection() {
    static const std::shared_ptr<ProtectionBackend> chosen =
        KeyringProtection::available() ? protection_for_format(KeyringProtection::FORMAT)
                                       : protection_for_format(KeyFileProtection::FORMAT);
    return chosen;
}

std::shared_ptr<ProtectionBackend> protection_for_format(std::uint8_t format) {
    // Callers share these two instances, and with them the key cache and its lock.
    static const auto key_file = std::make_shared<KeyFileProtection>();
    static const auto keyring = std::make_shared<KeyringProtection>();
    if (format == KeyFileProtection::FORMAT) return key_file;
    if (format == KeyringProtection::FORMAT) return keyring;
    return nullptr;
}

}  // namespace evrelle::accounts
