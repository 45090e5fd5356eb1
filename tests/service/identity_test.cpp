// The identity side of evrelle-service, through HTTPS as a client meets it: sign-up and sign-in
// refusals, e-mail codes, the token exchange with rotation, reuse and replay.
#include "common/json.h"
#include "raw_client.h"
#include "service/http.h"
#include "service/identity.h"
#include "service_test_support.h"
#include "support/test_support.h"

#include <QHostAddress>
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

// Sign-in attempts from one address, as RawClient sends them; the answer's error message, empty
// when the sign-in succeeded.
struct SignInAttempt {
    QString message;
    QByteArray retry_after;
};

SignInAttempt attempt_from(const TestService& service, const QString& from, const QString& email, const QString& password) {
    RawClient client(service, true, from);
    const QByteArray body = QByteArray::fromStdString(credentials(email, password).dump());
    client.send(request_head("POST", sign_in_target(service), {"Content-Length: " + QByteArray::number(body.size()), "Connection: close"}) + body);
    EXPECT_TRUE(wait_until([&] { return client.answered(); }, WAIT_MS));
    const QByteArray head = client.received().left(client.received().indexOf("\r\n\r\n")).toLower();
    const qsizetype at = head.indexOf("retry-after:");
    return SignInAttempt{client.message(), at < 0 ? QByteArray() : head.mid(at + 12, head.indexOf('\r', at) - at - 12).trimmed()};
}

TEST(ServiceIdentity, FailuresOfOneAddressSlowTheNextTriesWithoutRefusingTheOwner) {
    TestService service;
    service.sign_up(QStringLiteral("ann@example.com"), QStringLiteral("secret1"));
    const QString here = QStringLiteral("127.0.0.1");
    const QString ann = QStringLiteral("ann@example.com");
    for (int attempt = 0; attempt < 10; ++attempt) {
        EXPECT_EQ(attempt_from(service, here, ann, QStringLiteral("guess-%1").arg(attempt)).message, QStringLiteral("INVALID_LOGIN_CREDENTIALS"));
    }
    // Ten wrong passwords on this computer, then the owner's right one: signed in.
    EXPECT_EQ(attempt_from(service, here, ann, QStringLiteral("secret1")).message, QString());
    // Past ten, each failure makes the next try wait, and the answer says how long.
    EXPECT_EQ(attempt_from(service, here, ann, QStringLiteral("guess-10")).message, QStringLiteral("INVALID_LOGIN_CREDENTIALS"));
    // Moved ahead, so that a slow machine cannot outwait the two seconds before the next try.
    edit_store(service, "UPDATE login_failures SET at = at + 30");
    const SignInAttempt waiting = attempt_from(service, here, ann, QStringLiteral("secret1"));
    EXPECT_EQ(waiting.message, QStringLiteral("TOO_MANY_ATTEMPTS_TRY_LATER"));
    EXPECT_GE(waiting.retry_after.toInt(), 1) << waiting.retry_after.toStdString();
    EXPECT_TRUE(wait_until([&] { return service.log().contains("sign-in attempts delayed"); }, WAIT_MS));
    // Another address is not affected; once the wait has passed, the right password signs in.
    service.sign_up(QStringLiteral("bob@example.com"), QStringLiteral("secret2"));
    EXPECT_EQ(attempt_from(service, here, QStringLiteral("bob@example.com"), QStringLiteral("secret2")).message, QString());
    edit_store(service, "UPDATE login_failures SET at = at - 33");
    EXPECT_EQ(attempt_from(service, here, ann, QStringLiteral("secret1")).message, QString());
    // Many failures never wait longer than a minute and a half.
    edit_store(service, "INSERT INTO login_failures(email, client, at) SELECT email, client, at FROM login_failures "
                        "UNION ALL SELECT email, client, at FROM login_failures");
    const SignInAttempt longest = attempt_from(service, here, ann, QStringLiteral("secret1"));
    EXPECT_EQ(longest.message, QStringLiteral("TOO_MANY_ATTEMPTS_TRY_LATER"));
    EXPECT_LE(longest.retry_after.toInt(), 90);
    edit_store(service, "UPDATE login_failures SET at = at - 91");
    EXPECT_EQ(attempt_from(service, here, ann, QStringLiteral("secret1")).message, QString());
}

TEST(ServiceIdentity, AGuesserChangingAddressesIsSlowedPerAccountAndTheOwnerOnlyWaits) {
    // Loopback only, so no rule per client applies: each of 127/8 is a fresh client.
    TestService service;
    const QString ann = QStringLiteral("ann@example.com");
    service.sign_up(ann, QStringLiteral("secret1"));
    for (int index = 0; index < 31; ++index) {
        const QString from = QStringLiteral("127.0.%1.%2").arg(index / 100).arg(2 + index % 100);
        EXPECT_EQ(attempt_from(service, from, ann, QStringLiteral("guess-%1").arg(index)).message,
                  QStringLiteral("INVALID_LOGIN_CREDENTIALS"));
    }
    // Moved ahead, so that a slow machine cannot outwait the delay before the next try.
    edit_store(service, "UPDATE login_failures SET at = at + 30");
    const SignInAttempt waiting = attempt_from(service, QStringLiteral("127.0.9.9"), ann, QStringLiteral("secret1"));
    EXPECT_EQ(waiting.message, QStringLiteral("TOO_MANY_ATTEMPTS_TRY_LATER"));
    EXPECT_GE(waiting.retry_after.toInt(), 1);
    EXPECT_LE(waiting.retry_after.toInt(), 90);
    // Once the delay has passed, the right password signs in from anywhere.
    edit_store(service, "UPDATE login_failures SET at = at - 121");
    EXPECT_EQ(attempt_from(service, QStringLiteral("127.0.9.9"), ann, QStringLiteral("secret1")).message, QString());
}

TEST(ServiceIdentity, ClientsAndConnectionSlotsAreCountedByTheirNetworks) {
    const struct {
        const char* address;
        const char* client;
        const char* group;
    } cases[] = {
        {"192.0.2.77", "192.0.2.77", "192.0.2.0/24"},
        {"::ffff:192.0.2.77", "192.0.2.77", "192.0.2.0/24"},
        {"127.45.6.7", "127.45.6.7", "loopback"},
        {"::1", "::1", "loopback"},
        {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64", "2001:db8:1:2::/64"},
        {"2001:db8:1:2:ffff::9", "2001:db8:1:2::/64", "2001:db8:1:2::/64"},
    };
    for (const auto& item : cases) {
        const QHostAddress address(QString::fromLatin1(item.address));
        EXPECT_EQ(service::client_key(address), QString::fromLatin1(item.client)) << item.address;
        EXPECT_EQ(service::slot_group(address), QString::fromLatin1(item.group)) << item.address;
    }
}

TEST(ServiceIdentity, ASprayFromThisComputerNeverRefusesItsOwner) {
    // The service listens on loopback only: every program of this computer is 127.0.0.1.
    TestService service;
    service.sign_up(QStringLiteral("owner@example.com"), QStringLiteral("correct horse"));
    for (int index = 0; index < 21; ++index) {
        EXPECT_EQ(attempt_from(service, QStringLiteral("127.0.0.1"), QStringLiteral("n%1@example.com").arg(index), QStringLiteral("wrong")).message,
                  QStringLiteral("INVALID_LOGIN_CREDENTIALS"));
    }
    edit_store(service, "INSERT INTO login_failures(email, client, at) SELECT email, client, at FROM login_failures "
                        "UNION ALL SELECT email, client, at FROM login_failures");
    EXPECT_EQ(attempt_from(service, QStringLiteral("127.0.0.1"), QStringLiteral("owner@example.com"), QStringLiteral("correct horse")).message, QString());
    EXPECT_FALSE(service.log().contains("sign-ins refused")) << service.log().toStdString();
}

TEST(ServiceIdentity, OverANetworkGuessesSlowOnlyTheClientThatGuessed) {
    // Listening on every address, the rules across addresses hold for every client.
    TestService service(TestServiceOptions{false, 60, {QStringLiteral("--listen"), QStringLiteral("0.0.0.0")}});
    ASSERT_TRUE(service.running());
    service.sign_up(QStringLiteral("owner@example.com"));
    const auto attempt = [&](const QString& from, const QString& email, const QString& password) {
        return attempt_from(service, from, email, password).message;
    };
    const QString wrong = QStringLiteral("wrong password");
    const QString right = QStringLiteral("correct horse");
    for (int index = 0; index < 11; ++index) {
        EXPECT_EQ(attempt(QStringLiteral("127.0.0.2"), QStringLiteral("owner@example.com"), wrong), QStringLiteral("INVALID_LOGIN_CREDENTIALS"));
    }
    edit_store(service, "UPDATE login_failures SET at = at + 30");
    EXPECT_EQ(attempt(QStringLiteral("127.0.0.2"), QStringLiteral("owner@example.com"), right), QStringLiteral("TOO_MANY_ATTEMPTS_TRY_LATER"));
    // The owner, elsewhere, is not slowed.
    EXPECT_EQ(attempt(QStringLiteral("127.0.0.3"), QStringLiteral("owner@example.com"), right), QString());
    EXPECT_TRUE(wait_until([&] { return service.log().contains("sign-in attempts delayed"); }, WAIT_MS));
    EXPECT_FALSE(service.log().contains("owner@example.com")) << service.log().toStdString();
    EXPECT_TRUE(service.log().contains(service::address_tag(QStringLiteral("owner@example.com"))));

    // A client spraying addresses is slowed to one attempt per few seconds, then refused.
    for (int index = 0; index < 20; ++index) {
        EXPECT_EQ(attempt(QStringLiteral("127.0.0.4"), QStringLiteral("n%1@example.com").arg(index), wrong), QStringLiteral("INVALID_LOGIN_CREDENTIALS"));
    }
    EXPECT_EQ(attempt(QStringLiteral("127.0.0.4"), QStringLiteral("next@example.com"), wrong), QStringLiteral("TOO_MANY_ATTEMPTS_TRY_LATER"));
    edit_store(service, "UPDATE login_failures SET at = at - 10");
    EXPECT_EQ(attempt(QStringLiteral("127.0.0.4"), QStringLiteral("next@example.com"), wrong), QStringLiteral("INVALID_LOGIN_CREDENTIALS"));
    edit_store(service, "INSERT INTO login_failures(email, client, at) SELECT email, client, at - 20 FROM login_failures "
                        "WHERE client = '127.0.0.4' UNION ALL SELECT email, client, at - 30 FROM login_failures WHERE client = '127.0.0.4'");
    EXPECT_EQ(attempt(QStringLiteral("127.0.0.4"), QStringLiteral("owner@example.com"), right), QStringLiteral("TOO_MANY_ATTEMPTS_TRY_LATER"));
    EXPECT_EQ(attempt(QStringLiteral("127.0.0.1"), QStringLiteral("owner@example.com"), right), QString());
}

}  // namespace
}  // namespace evrelle::testing
