// The service's secrets: ID tokens that only its key signs and that expire, passwords as Argon2id,
// random texts of 256 bits.
#include "service/crypto.h"
#include "service/identity.h"

#include <gtest/gtest.h>

namespace evrelle::service {
namespace {

// Calls the service's crypto and e-mail address functions directly, with no service running. Tests
// that sign, hash or draw random tokens call start_crypto first; the address test does without it.
// Times are passed in as plain numbers, so expiry is tested without waiting, and fixed keys with
// known results pin the exact signature bytes.
TEST(ServiceCrypto, IdTokensNeedTheKeyAndExpire) {
    start_crypto();
    const QByteArray key = QByteArray::fromBase64(random_token(), QByteArray::Base64UrlEncoding);
    const QByteArray token = sign_id_token(key, QStringLiteral("acc-1"), 1000, 4600);
    EXPECT_EQ(verify_id_token(key, token, 4599), QStringLiteral("acc-1"));
    EXPECT_FALSE(verify_id_token(key, token, 4600)) << "expired at exp";
    // Time 2000 lies between issue at 1000 and expiry at 4600, so this refusal and those below
    // cannot be due to expiry.
    EXPECT_FALSE(verify_id_token(QByteArray(32, 'k'), token, 2000)) << "another key";
    QByteArray tampered = token;
    // Flips the lowest bit of the payload's second character, leaving the header and signature as
    // they were.
    tampered[tampered.indexOf('.') + 2] ^= 1;
    EXPECT_FALSE(verify_id_token(key, tampered, 2000));
    EXPECT_FALSE(verify_id_token(key, token + "x", 2000));
    EXPECT_FALSE(verify_id_token(key, "a.b", 2000));
}

// Refresh tokens in the store and ID tokens held by clients outlive an upgrade: the signatures must
// stay standard HMAC-SHA256 bytes, for keys shorter and longer than its block.
TEST(ServiceCrypto, SignaturesStayTheSameBytes) {
    start_crypto();
    struct Case {
        QByteArray key;
        const char* derived;
    };
    // The keys are 4, 32 and 100 bytes long against a block of 64, so the last takes HMAC's path
    // for long keys, which are hashed first.
    for (const Case& known : {Case{"Jefe", "DCy2u48BImxwp5YPop8ogdaHKYc5ZTLRrKbPEJZidAI"},
                              Case{QByteArray(32, 'k'), "ARDNEiCmamMXJ2X1SnImP8lnhwngzBnvYBwodD4zkws"},
                              Case{QByteArray(100, 'x'), "yTnsrn387lWHel33o4PGmCqSHTrWyOObjfT1Lu5wrvc"}}) {
        EXPECT_EQ(derived_token(known.key, "family-1/previous"), known.derived) << known.key.size();
    }
    // Comparing the whole token also catches a change in how the header or claims are written, not
    // just in the signature.
    EXPECT_EQ(sign_id_token("Jefe", QStringLiteral("acc-1"), 1000, 4600),
              "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJleHAiOjQ2MDAsImlhdCI6MTAwMCwic3ViIjoiYWNjLTEifQ."
              "spiozW0JlTOQ4ORPZOkU8T79CrehJHF-omfwAtt1G3k");
}

TEST(ServiceCrypto, PasswordsAndTokens) {
    start_crypto();
    const QByteArray hash = hash_password("secret1");
    EXPECT_TRUE(hash.startsWith("$argon2id$"));
    EXPECT_TRUE(password_matches(hash, "secret1"));
    EXPECT_FALSE(password_matches(hash, "secret2"));
    const QByteArray first = random_token();
    // 256 bits at 6 bits a character need 43 characters, without padding.
    EXPECT_EQ(first.size(), 43) << "32 bytes in base64url";
    EXPECT_NE(first, random_token());
    EXPECT_EQ(token_digest(first).size(), 64);
}

TEST(ServiceCrypto, EmailAddressesFollowTheSignInRule) {
    for (const char* good : {"a@b.c", "ann.lee+x@mail.example.org", "ü@exämple.de", "a@b.c.d"}) {
        EXPECT_TRUE(valid_email(QString::fromUtf8(good))) << good;
    }
    for (const char* bad : {"", "a@b", "@b.c", "a@.c", "a@b.", "a b@c.d", "a@@b.c", "a@b\t.c", "a\x01@b.c"}) {
        EXPECT_FALSE(valid_email(QString::fromUtf8(bad))) << bad;
    }
    // The domain part with its @ is 12 characters, so 242 + 12 = 254 is the longest address
    // accepted and 255 is refused.
    EXPECT_TRUE(valid_email(QString(242, QLatin1Char('a')) + QStringLiteral("@example.com")));
    EXPECT_FALSE(valid_email(QString(243, QLatin1Char('a')) + QStringLiteral("@example.com")));
    EXPECT_EQ(normalized_email(QStringLiteral("  Ann@Example.COM ")), QStringLiteral("ann@example.com"));
}

}  // namespace
}  // namespace evrelle::service
