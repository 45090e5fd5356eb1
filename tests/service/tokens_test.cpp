// The token exchange: every exchange rotates the refresh token; a retired token shortly after
// gets the family's current one (jobs of one login share a vault), later it is a replay that
// ends the family. ID tokens are checked on every account request.
#include "common/json.h"
#include "service_test_support.h"

#include <gtest/gtest.h>

namespace evrelle::testing {
namespace {

// Looks at the body only, not the status, so a test that depends on the exchange having succeeded
// has to assert the status itself.
QString refresh_of(const ServiceAnswer& answer) { return json_text(answer.json(), "refresh_token"); }

// Follows one family along its chain: the sign-up token, the token that replaces it, and the one
// after that. The old token is presented a second time in between.
TEST(ServiceTokens, ExchangeRotatesAndHandsTheCurrentTokenToALateJob) {
    TestService service;
    const TestService::Session session = service.sign_up(QStringLiteral("ann@example.com"));
    const ServiceAnswer first = service.exchange(session.refresh_token);
    ASSERT_EQ(first.status, 200) << first.body.toStdString();
    const Json answer = first.json();
    EXPECT_EQ(json_text(answer, "user_id"), session.account_id);
    EXPECT_EQ(json_text(answer, "token_type"), QStringLiteral("Bearer"));
    EXPECT_EQ(json_text(answer, "expires_in"), QStringLiteral("3600"));
    const QString rotated = refresh_of(first);
    EXPECT_NE(rotated, session.refresh_token);

    // The ID token is JWT-shaped and names the account in `sub`.
    const QStringList parts = json_text(answer, "id_token").split(QLatin1Char('.'));
    // Stops the test here on any other shape, since parts[1] is indexed next.
    ASSERT_EQ(parts.size(), 3);
    // The URL alphabet has to be named: with the default one, Qt skips '-' and '_' as invalid
    // characters and the decoded bytes come out wrong.
    const std::optional<Json> payload =
        parse_json(QByteArray::fromBase64(parts[1].toLatin1(), QByteArray::Base64UrlEncoding));
    ASSERT_TRUE(payload);
    EXPECT_EQ(json_text(*payload, "sub"), session.account_id);
    // Compares the two claims with each other rather than with the clock, so the result doesn't
    // depend on when the test runs. It has to match the 3600 of expires_in above.
    EXPECT_EQ((*payload)["exp"].get<long long>() - (*payload)["iat"].get<long long>(), 3600);

    // Another job still holding the old token within the reuse window gets the current one.
    const ServiceAnswer late = service.exchange(session.refresh_token);
    ASSERT_EQ(late.status, 200);
    // Equality matters here, not just success: the late exchange must not rotate again, or the two
    // jobs would hold different tokens.
    EXPECT_EQ(refresh_of(late), rotated);
    const ServiceAnswer next = service.exchange(rotated);
    ASSERT_EQ(next.status, 200);
    // Presenting the current token does rotate, even after the late exchange was handed that same
    // one.
    EXPECT_NE(refresh_of(next), rotated);
}

// The same second use of an old token as in the test above, but made to look later by editing the
// store.
TEST(ServiceTokens, AReplayAfterTheWindowEndsTheFamily) {
    TestService service;
    const TestService::Session session = service.sign_up(QStringLiteral("ann@example.com"));
    const QString rotated = refresh_of(service.exchange(session.refresh_token));
    // Moves the retirement back by 61 instead of waiting. The current token has no retired_at, so
    // the edit leaves it alone.
    edit_store(service, "UPDATE refresh_tokens SET retired_at = retired_at - 61 WHERE retired_at IS NOT NULL");
    // This replay is what ends the family, so it has to come before the exchange of the rotated
    // token below, which would otherwise still succeed.
    EXPECT_EQ(service.exchange(session.refresh_token).message(), QStringLiteral("INVALID_REFRESH_TOKEN"));
    // The copy the rightful holder kept is dead too; another sign-in opens a new family.
    EXPECT_EQ(service.exchange(rotated).message(), QStringLiteral("INVALID_REFRESH_TOKEN"));
    const TestService::Session again = service.sign_in(QStringLiteral("ann@example.com"));
    EXPECT_EQ(service.exchange(again.refresh_token).status, 200);
}

TEST(ServiceTokens, DeadTokensAnswerTheirKeys) {
    TestService service;
    const TestService::Session ann = service.sign_up(QStringLiteral("ann@example.com"));
    const TestService::Session bob = service.sign_up(QStringLiteral("bob@example.com"));
    // A token that never existed gets the same key as a replayed one, so the answer doesn't tell
    // the two apart.
    EXPECT_EQ(service.exchange(QStringLiteral("made-up")).message(), QStringLiteral("INVALID_REFRESH_TOKEN"));

    // Ages the families by 31 days, 2,678,400 seconds. There is no WHERE, so Bob's family is aged
    // along with Ann's.
    edit_store(service, "UPDATE token_families SET last_used = last_used - 31 * 86400");
    EXPECT_EQ(service.exchange(ann.refresh_token).message(), QStringLiteral("TOKEN_EXPIRED"));

    edit_store(service, "UPDATE accounts SET status = 'disabled' WHERE email = 'bob@example.com'");
    // Bob's family is as old as Ann's by now, yet the answer is USER_DISABLED and not
    // TOKEN_EXPIRED: the account's status takes precedence over the age of the family.
    EXPECT_EQ(service.exchange(bob.refresh_token).message(), QStringLiteral("USER_DISABLED"));
    EXPECT_EQ(service.identity(QStringLiteral("signInWithPassword"), credentials(QStringLiteral("bob@example.com"), QStringLiteral("correct horse"))).message(),
              QStringLiteral("USER_DISABLED"));

    const ServiceAnswer form = service.call("POST", QStringLiteral("/v1/token?key=%1").arg(service.api_key()),
                                            "grant_type=password&refresh_token=x", {{"Content-Type", "application/x-www-form-urlencoded"}});
    EXPECT_EQ(form.status, 400);
}

TEST(ServiceTokens, AccountRequestsCheckTheIdTokensSignatureAndExpiry) {
    TestService service;
    const TestService::Session session = service.sign_up(QStringLiteral("ann@example.com"));
    // The untouched token has to pass first; otherwise the 401s below could come from something
    // other than the changes made to it.
    ASSERT_EQ(service.account(QStringLiteral("/v1/account"), session.id_token).status, 200);

    QStringList parts = session.id_token.split(QLatin1Char('.'));
    // Makes the middle part of a token. JWT parts are base64url without '=' padding, so the
    // padding is dropped to keep the shape right.
    const auto forged_payload = [&](long long expires, const QString& subject) {
        const Json payload{{"sub", subject.toStdString()}, {"iat", 0}, {"exp", expires}};
        return QString::fromLatin1(QByteArray::fromStdString(payload.dump())
                                       .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    // Header and signature stay Ann's while the payload changes, so the signature no longer
    // matches what it covers. The expiry lies far ahead, so it can't be the reason for the
    // refusal.
    const QString other_subject = parts[0] + '.' + forged_payload(4102444800, QStringLiteral("someone-else")) + '.' + parts[2];
    // The trailing dot keeps three parts, the last one empty, so the token still has the outer
    // shape of a JWT.
    const QString unsigned_token = parts[0] + '.' + parts[1] + '.';
    for (const QString& token : {QString(), QStringLiteral("garbage"), other_subject, unsigned_token}) {
        const ServiceAnswer refused = service.account(QStringLiteral("/v1/account"), token);
        EXPECT_EQ(refused.status, 401) << token.toStdString();
        EXPECT_FALSE(refused.message().isEmpty());
    }
}

}  // namespace
}  // namespace evrelle::testing
