#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace evrelle::service {

// Prepares libsodium once; every other function here assumes it ran. Throws Error when the
// library cannot start (no entropy source).
void start_crypto();

// A new 256-bit random text (base64url, no padding): refresh tokens, e-mail codes, keys.
QByteArray random_token();
// A token only the holder of `key` can make from `label`, in random_token's form: a refresh token
// that every instance sharing the key can make again, so none needs to remember it in clear.
QByteArray derived_token(const QByteArray& key, const QByteArray& label);
// What the store keeps of a token or code: its SHA-256, so a copied database grants nothing.
QByteArray token_digest(const QByteArray& token);

// Argon2id at the interactive cost, in libsodium's self-describing text form. Slow by design:
// call it off the thread that accepts connections. Throws Error when memory runs out.
QByteArray hash_password(const QByteArray& password);
// From here on, hashes at the library's least cost. Only a service started for tests (--test-faults,
// which only the test build accepts) asks it: the suites sign up and in thousands of times, and at
// the interactive cost that was most of their CPU time. Verifying reads the cost from the hash.
void use_least_password_cost();
bool password_matches(const QByteArray& stored_hash, const QByteArray& password);

// ID tokens: base64url header.payload.signature, HMAC-SHA256 under the service's key, payload
// `sub`, `iat` and `exp` (Unix seconds).
QByteArray sign_id_token(const QByteArray& key, const QString& account_id, std::int64_t issued_at,
                         std::int64_t expires_at);
// The account id of a token whose signature is right and whose expiry lies after `now`.
std::optional<QString> verify_id_token(const QByteArray& key, const QByteArray& token, std::int64_t now);

// Byte comparison whose time does not depend on where the texts differ.
bool equal_secrets(const QByteArray& left, const QByteArray& right);

}  // namespace evrelle::service
