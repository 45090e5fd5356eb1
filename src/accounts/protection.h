#pragma once

#include "accounts/account_error.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace evrelle::accounts {

// The key's keeper did not answer (a keyring that is locked, busy or gone from the bus): the
// author sees the vault's refusal, but the file is kept, since it may open next time.
class KeyUnavailableError : public AccountError {
public:
    using AccountError::AccountError;
};

// How a vault file is sealed for the current user. Every backend seals with AES-256-GCM (a fresh
// 96-bit nonce per save, the vault's own path as associated data) and writes its format byte
// first; backends differ only in where the 256-bit key lives. A refused unprotect (other user,
// damaged bytes, a key that is gone) throws AccountError with VAULT_REFUSED_MESSAGE.
class ProtectionBackend {
public:
    virtual ~ProtectionBackend() = default;

    // The first byte of every file this backend seals.
    virtual std::uint8_t format() const = 0;

    // `vault_path` is the file the bytes are meant for (never a temporary file), so bytes copied
    // to another vault do not open there.
    QByteArray protect(const QByteArray& plain, const QString& vault_path);
    QByteArray unprotect(const QByteArray& sealed, const QString& vault_path);

protected:
    // The key of the vaults in `folder`; made when `create` is set and there is none yet.
    // Throws AccountError (refused) or Error (a file the key lives in cannot be written).
    virtual QByteArray key(const QString& folder, bool create) = 0;

    // Keys already fetched, per folder: a keyring round trip or a file read per load is needless.
    std::mutex mutex_;
    std::map<QString, QByteArray> keys_;
};

// The key in "vault.key" beside the vaults: 32 random bytes, 0600, made once and exclusively.
class KeyFileProtection : public ProtectionBackend {
public:
    static constexpr std::uint8_t FORMAT = 1;
    std::uint8_t format() const override { return FORMAT; }

protected:
    QByteArray key(const QString& folder, bool create) override;
};

// The key as an item of the desktop's Secret Service (GNOME Keyring, KWallet) through libsecret.
class KeyringProtection : public ProtectionBackend {
public:
    static constexpr std::uint8_t FORMAT = 2;
    std::uint8_t format() const override { return FORMAT; }

    // Whether a Secret Service answers on the session bus with an unlocked default collection,
    // asked now and given up after about `timeout_ms`.
    static bool available(int timeout_ms = 1000);

protected:
    QByteArray key(const QString& folder, bool create) override;
};

// The backend new vaults of this process are sealed with: the keyring when one answered (asked
// once per process), else the key file.
std::shared_ptr<ProtectionBackend> default_protection();
// The backend that opens files of `format`; null for a format this process cannot open.
std::shared_ptr<ProtectionBackend> protection_for_format(std::uint8_t format);

}  // namespace evrelle::accounts
