// E-mail codes: no mail leaves the computer, each message is a file in the outbox (owner only),
// and a code works once, for its own purpose, for an hour.
#include "common/json.h"
#include "service_test_support.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace evrelle::testing {
namespace {

// Follows one-time codes from request to use: sendOobCode has the service write a message to the
// outbox, the test reads the code from that file, and update or resetPassword spends it. Each test
// starts its own TestService and signs up the same address, so the tests do not depend on each
// other's accounts. Verification is read back through the account route with the ID token from
// sign-up, while a reset is judged by which passwords and refresh tokens still work. Refusals are
// compared by message, since unknown, spent, expired and wrong-purpose codes all give
// INVALID_OOB_CODE.
Json account_of(TestService& service, const QString& id_token) {
    return service.account(QStringLiteral("/v1/account"), id_token).json();
}

TEST(ServiceCodes, AVerificationCodeVerifiesOnce) {
    TestService service;
    const TestService::Session session = service.sign_up(QStringLiteral("ann@example.com"));
    EXPECT_FALSE(account_of(service, session.id_token)["emailVerified"].get<bool>());
    const ServiceAnswer sent = service.identity(QStringLiteral("sendOobCode"),
                                                Json{{"requestType", "VERIFY_EMAIL"}, {"idToken", session.id_token.toStdString()}});
    ASSERT_EQ(sent.status, 200) << sent.body.toStdString();
    const QString code = service.outbox_code(QStringLiteral("ann@example.com"));
    ASSERT_FALSE(code.isEmpty());

    const QDir outbox(QDir(service.data_dir()).filePath(QStringLiteral("outbox")));
    const QStringList messages = outbox.entryList(QDir::Files);
    // Sign-up itself must leave no message, so the one file here comes from sendOobCode;
    // messages[0] below relies on this check.
    ASSERT_EQ(messages.size(), 1);
    // The mask covers Qt's group (0x0070) and other (0x0007) bits. A file with mode 0600 gives 0
    // here, while 0644 would leave 0x0044.
    EXPECT_EQ(QFile::permissions(outbox.filePath(messages[0])) & 0x0077, 0) << "only the owner reads the outbox";
    const std::optional<Json> message = parse_json(read_bytes(outbox.filePath(messages[0])));
    ASSERT_TRUE(message);
    for (const char* key : {"email", "requestType", "oobCode", "expiresAt"}) EXPECT_TRUE(message->contains(key)) << key;

    // A reset code does not verify, the verification code does, once.
    EXPECT_EQ(service.identity(QStringLiteral("update"), Json{{"oobCode", "made-up"}}).message(), QStringLiteral("INVALID_OOB_CODE"));
    const ServiceAnswer applied = service.identity(QStringLiteral("update"), Json{{"oobCode", code.toStdString()}});
    ASSERT_EQ(applied.status, 200) << applied.body.toStdString();
    EXPECT_TRUE(account_of(service, session.id_token)["emailVerified"].get<bool>());
    EXPECT_EQ(service.identity(QStringLiteral("update"), Json{{"oobCode", code.toStdString()}}).message(), QStringLiteral("INVALID_OOB_CODE"));
    // The new password is long enough to pass the length rule, so the refusal can only come from
    // the spent code.
    EXPECT_EQ(service.identity(QStringLiteral("resetPassword"), Json{{"oobCode", code.toStdString()}, {"newPassword", "another1"}}).message(),
              QStringLiteral("INVALID_OOB_CODE"));
}

TEST(ServiceCodes, APasswordResetEndsTheSessionsAndWorksOnce) {
    TestService service;
    const TestService::Session session = service.sign_up(QStringLiteral("ann@example.com"), QStringLiteral("old-password"));
    EXPECT_EQ(service.identity(QStringLiteral("sendOobCode"), Json{{"requestType", "PASSWORD_RESET"}, {"email", "nobody@example.com"}}).message(),
              QStringLiteral("EMAIL_NOT_FOUND"));
    // The leading space and the capitals must still find the account; the outbox lookup below uses
    // the plain lower-case address.
    ASSERT_EQ(service.identity(QStringLiteral("sendOobCode"), Json{{"requestType", "PASSWORD_RESET"}, {"email", " ANN@example.com"}}).status, 200);
    const QString code = service.outbox_code(QStringLiteral("ann@example.com"), QStringLiteral("PASSWORD_RESET"));
    ASSERT_FALSE(code.isEmpty());
    // Order matters from here to the successful reset: neither the wrong purpose nor a password
    // that is too short may use up the code, or the reset below would fail.
    EXPECT_EQ(service.identity(QStringLiteral("update"), Json{{"oobCode", code.toStdString()}}).message(), QStringLiteral("INVALID_OOB_CODE"));
    EXPECT_EQ(service.identity(QStringLiteral("resetPassword"), Json{{"oobCode", code.toStdString()}, {"newPassword", "short"}}).message(),
              QStringLiteral("WEAK_PASSWORD : Password should be at least 6 characters"));
    ASSERT_EQ(service.identity(QStringLiteral("resetPassword"), Json{{"oobCode", code.toStdString()}, {"newPassword", "new-password"}}).status, 200);

    // This refresh token dates from sign-up, so its refusal shows that the reset ends sessions
    // opened before it.
    EXPECT_EQ(service.exchange(session.refresh_token).message(), QStringLiteral("INVALID_REFRESH_TOKEN"));
    EXPECT_EQ(service.identity(QStringLiteral("signInWithPassword"), credentials(QStringLiteral("ann@example.com"), QStringLiteral("old-password"))).message(),
              QStringLiteral("INVALID_LOGIN_CREDENTIALS"));
    EXPECT_EQ(service.identity(QStringLiteral("signInWithPassword"), credentials(QStringLiteral("ann@example.com"), QStringLiteral("new-password"))).status, 200);
    EXPECT_EQ(service.identity(QStringLiteral("resetPassword"), Json{{"oobCode", code.toStdString()}, {"newPassword", "third-password"}}).message(),
              QStringLiteral("INVALID_OOB_CODE"));
}

TEST(ServiceCodes, ACodeExpiresAfterAnHour) {
    TestService service;
    service.sign_up(QStringLiteral("ann@example.com"));
    ASSERT_EQ(service.identity(QStringLiteral("sendOobCode"), Json{{"requestType", "PASSWORD_RESET"}, {"email", "ann@example.com"}}).status, 200);
    const QString code = service.outbox_code(QStringLiteral("ann@example.com"), QStringLiteral("PASSWORD_RESET"));
    // Moves the expiry instead of waiting. With a lifetime of 3600 seconds, a code made at 1000
    // expires at 4600; taking off 3601 gives 999, already past even within the second it was made.
    edit_store(service, "UPDATE oob_codes SET expires_at = expires_at - 3601");
    EXPECT_EQ(service.identity(QStringLiteral("resetPassword"), Json{{"oobCode", code.toStdString()}, {"newPassword", "new-password"}}).message(),
              QStringLiteral("INVALID_OOB_CODE"));
}

TEST(ServiceCodes, LocalModeVerifiesAtSignUpAndWritesNoMail) {
    TestService service(TestServiceOptions{.verify_at_sign_up = true});
    const TestService::Session session = service.sign_up(QStringLiteral("ann@example.com"));
    EXPECT_TRUE(account_of(service, session.id_token)["emailVerified"].get<bool>());
    // Asking for a verification message still succeeds when the address is already verified, so
    // clients need no special case for this mode.
    EXPECT_EQ(service.identity(QStringLiteral("sendOobCode"), Json{{"requestType", "VERIFY_EMAIL"}, {"idToken", session.id_token.toStdString()}}).status, 200);
    // Checks that the directory itself is absent, which also rules out a message written and later
    // removed from an outbox left behind.
    EXPECT_FALSE(QDir(QDir(service.data_dir()).filePath(QStringLiteral("outbox"))).exists());
}

}  // namespace
}  // namespace evrelle::testing
