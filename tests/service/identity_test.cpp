// The identity side of evrelle-service, through HTTPS as a client meets it: sign-up and sign-in
// refusals, e-mail codes, the token exchange with rotation, reuse and replay.
#include "common/json.h"
#include "service_test_support.h"

#include <gtest/gtest.h>

namespace evrelle::testing {
namespace {

TEST(ServiceIdentity, SignUpAndSignInAnswerTheIdentityKeys) {
    TestService service;
    ASSERT_TRUE(service.running());
    const ServiceAnswer created = service.identity(QStringLiteral("signUp"), credentials(QStringLiteral("  Ann@Example.COM "), QStringLiteral("secret1")));
    ASSERT_EQ(created.status, 200) << created.body.toStdString();
    const Json answer = created.json();
    EXPECT_EQ(json_text(answer, "email"), QStringLiteral("ann@example.com"));
    for (const char* key : {"idToken", "refreshToken", "localId", "expiresIn"}) EXPECT_FALSE(json_text(answer, key).isEmpty()) << key;

    struct Case {
        const char* action;
        const char* email;
        const char* password;
        const char* key;
    };
    const Case cases[] = {
        {"signUp", "ann@example.com", "secret1", "EMAIL_EXISTS"},
        {"signUp", "ANN@example.com ", "secret1", "EMAIL_EXISTS"},
        {"signUp", "ann@example", "secret1", "INVALID_EMAIL"},
        {"signUp", "a n@example.com", "secret1", "INVALID_EMAIL"},
        {"signUp", "ann@.com", "secret1", "INVALID_EMAIL"},
        {"signUp", "bob@example.com", "five5", "WEAK_PASSWORD : Password should be at least 6 characters"},
        {"signInWithPassword", "ann@example.com", "wrong-password", "INVALID_LOGIN_CREDENTIALS"},
        {"signInWithPassword", "nobody@example.com", "secret1", "INVALID_LOGIN_CREDENTIALS"},
    };
    for (const Case& item : cases) {
        const ServiceAnswer refused = service.identity(QString::fromLatin1(item.action),
                                                       credentials(QString::fromLatin1(item.email), QString::fromLatin1(item.password)));
        EXPECT_EQ(refused.status, 400) << item.action << " " << item.email;
        EXPECT_EQ(refused.message(), QString::fromLatin1(item.key)) << item.action << " " << item.email;
    }
    // Six characters are counted as characters, not bytes.
    EXPECT_EQ(service.identity(QStringLiteral("signUp"), credentials(QStringLiteral("cy@example.com"), QStringLiteral("ééééé"))).message(),
              QStringLiteral("WEAK_PASSWORD : Password should be at least 6 characters"));
    const ServiceAnswer signed_in = service.identity(QStringLiteral("signInWithPassword"),
                                                     credentials(QStringLiteral("ANN@example.com"), QStringLiteral("secret1")));
    ASSERT_EQ(signed_in.status, 200);
    EXPECT_EQ(json_text(signed_in.json(), "localId"), json_text(answer, "localId"));

    const ServiceAnswer wrong_key = service.call("POST", QStringLiteral("/v1/accounts:signInWithPassword?key=other"),
                                                 QByteArray::fromStdString(credentials(QStringLiteral("ann@example.com"), QStringLiteral("secret1")).dump()));
    EXPECT_EQ(wrong_key.status, 400);
    EXPECT_EQ(service.call("POST", QStringLiteral("/v1/accounts:signUp"), "{}").status, 400);
}

TEST(ServiceIdentity, TenFailuresOfOneAddressLockItForAWhile) {
    TestService service;
    service.sign_up(QStringLiteral("ann@example.com"), QStringLiteral("secret1"));
    for (int attempt = 0; attempt < 10; ++attempt) {
        EXPECT_EQ(service.identity(QStringLiteral("signInWithPassword"), credentials(QStringLiteral("ann@example.com"), QStringLiteral("guess-%1").arg(attempt))).message(),
                  QStringLiteral("INVALID_LOGIN_CREDENTIALS"));
    }
    const Json right = credentials(QStringLiteral("ann@example.com"), QStringLiteral("secret1"));
    EXPECT_EQ(service.identity(QStringLiteral("signInWithPassword"), right).message(), QStringLiteral("TOO_MANY_ATTEMPTS_TRY_LATER"));
    // Another address is not affected; the lock lifts once the failures are 15 minutes old.
    service.sign_up(QStringLiteral("bob@example.com"), QStringLiteral("secret2"));
    EXPECT_EQ(service.identity(QStringLiteral("signInWithPassword"), credentials(QStringLiteral("bob@example.com"), QStringLiteral("secret2"))).status, 200);
    edit_store(service, "UPDATE sign_in_failures SET at = at - 901");
    EXPECT_EQ(service.identity(QStringLiteral("signInWithPassword"), right).status, 200);
}

}  // namespace
}  // namespace evrelle::testing
