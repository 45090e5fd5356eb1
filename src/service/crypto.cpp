#include "service/crypto.h"

#include "common/digest.h"
#include "common/error.h"
#include "common/json.h"

#include <QHash>
#include <QList>
#include <atomic>
#include <sodium.h>

namespace evrelle::service {

namespace {

constexpr auto BASE64URL = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
// Verified ID tokens each thread keeps (see verify_id_token): more than the clients one instance
// serves at once; past it the thread starts over.
constexpr qsizetype MAX_VERIFIED_TOKENS = 4096;

struct VerifiedToken {
    QByteArray key;
    QString subject;
    std::int64_t expires = 0;
};
std::atomic<bool> least_password_cost{false};

// HMAC-SHA256. Every signed-in request checks one, so it goes through libsodium rather than
// QMessageAuthenticationCode, which costs several times as much for the same bytes.
QByteArray signature(const QByteArray& key, const QByteArray& signed_part) {
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(key.constData()), size_t(key.size()));
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(signed_part.constData()),
                                  static_cast<unsigned long long>(signed_part.size()));
    QByteArray mac(crypto_auth_hmacsha256_BYTES, '\0');
    crypto_auth_hmacsha256_final(&state, reinterpret_cast<unsigned char*>(mac.data()));
    return mac;
}

}  // namespace

void start_crypto() {
    if (sodium_init() < 0) throw Error("The cryptography library could not start.");
}

QByteArray derived_token(const QByteArray& key, const QByteArray& label) {
    return signature(key, "refresh-token/" + label).toBase64(BASE64URL);
}

QByteArray random_token() {
    QByteArray bytes(32, '\0');
    randombytes_buf(bytes.data(), size_t(bytes.size()));
    return bytes.toBase64(BASE64URL);
}

QByteArray token_digest(const QByteArray& token) { return sha256_hex(token); }

void use_least_password_cost() { least_password_cost.store(true); }

QByteArray hash_password(const QByteArray& password) {
    const bool least = least_password_cost.load();
    char stored[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(stored, password.constData(), static_cast<unsigned long long>(password.size()),
                          least ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          least ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        throw Error("The service ran out of memory while protecting a password.");
    }
    return QByteArray(stored);
}

bool password_matches(const QByteArray& stored_hash, const QByteArray& password) {
    return crypto_pwhash_str_verify(stored_hash.constData(), password.constData(),
                                    static_cast<unsigned long long>(password.size())) == 0;
}

QByteArray sign_id_token(const QByteArray& key, const QString& account_id, std::int64_t issued_at,
                         std::int64_t expires_at) {
    const Json header{{"alg", "HS256"}, {"typ", "JWT"}};
    const Json payload{{"sub", account_id.toStdString()}, {"iat", issued_at}, {"exp", expires_at}};
    const QByteArray signed_part = QByteArray::fromStdString(header.dump()).toBase64(BASE64URL) + '.' +
                                   QByteArray::fromStdString(payload.dump()).toBase64(BASE64URL);
    return signed_part + '.' + signature(key, signed_part).toBase64(BASE64URL);
}

std::optional<QString> verify_id_token(const QByteArray& key, const QByteArray& token, std::int64_t now) {
    // A client sends the same token with each request for as long as it lives: every thread keeps
    // the tokens it verified last, by their exact bytes and the key that verified them, and checks
    // only their expiry again. A new key verifies every token anew.
    thread_local QHash<QByteArray, VerifiedToken> verified;
    if (const auto known = verified.constFind(token); known != verified.cend() && known->key == key) {
        if (known->expires <= now) return std::nullopt;
        return known->subject;
    }
    const QList<QByteArray> parts = token.split('.');
    if (parts.size() != 3) return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(parts[2], QByteArray::Base64UrlEncoding |
                                                                      QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || !equal_secrets(*decoded, signature(key, parts[0] + '.' + parts[1]))) return std::nullopt;
    // The signature is ours, so the payload is text this service wrote.
    const auto payload_bytes = QByteArray::fromBase64Encoding(parts[1], QByteArray::Base64UrlEncoding);
    const std::optional<Json> payload = parse_json(*payload_bytes, 4);
    if (!payload || !payload->is_object()) return std::nullopt;
    const Json& expires = json_member(*payload, "exp", null_json());
    const QString subject = json_text(*payload, "sub");
    if (!expires.is_number_integer() || subject.isEmpty()) return std::nullopt;
    if (verified.size() >= MAX_VERIFIED_TOKENS) verified.clear();
    verified.insert(token, VerifiedToken{key, subject, expires.get<std::int64_t>()});
    if (expires.get<std::int64_t>() <= now) return std::nullopt;
    return subject;
}

bool equal_secrets(const QByteArray& left, const QByteArray& right) {
    return left.size() == right.size() &&
           sodium_memcmp(left.constData(), right.constData(), size_t(left.size())) == 0;
}

}  // namespace evrelle::service
