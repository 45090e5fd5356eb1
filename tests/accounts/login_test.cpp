/*
 * Drives the account client's sign-up, sign-in, password reset, profile and sign-out against a
 * test service, checking both the results and the requests that arrive. A case makes clients with
 * client(), empties the request log with take_requests(), acts, then reads the log or the
 * service's outbox. Clients made in one test share the stored login and the profile cache, so
 * several of them stand for jobs and dialogs running side by side. Errors are compared as Failure
 * values from failure_of(), whose message is "(no error)" when nothing was thrown.
 */
#include "accounts/account_client.h"
#include "accounts/account_error.h"

#include "support/account_client/service_client.h"

#include <QFileInfo>
#include <QUrl>
#include <atomic>
#include <thread>

using namespace evrelle;
using namespace evrelle::accounts;
using namespace evrelle::testing;

namespace {

using LoginTest = ServiceClientTest;

// Drops headers and bodies so that a whole sequence of calls, order included, compares in one
// expectation.
std::vector<std::string> targets(const Json& requests) {
    std::vector<std::string> seen;
    for (const Json& request : requests) seen.push_back(request["method"].get<std::string>() + " " + request["target"].get<std::string>());
    return seen;
}

TEST_F(LoginTest, SigningUpSendsTheTrimmedAddressTheTypedPasswordAndVerifies) {
    EvrelleAccountClient session = client();
    take_requests();
    // Capitals and outer spaces are there on purpose: the address must arrive trimmed and in lower
    // case, the password with its spaces intact.
    const Json profile = session.sign_in(QStringLiteral("  Ann.Lee@Example.COM "), QStringLiteral(" typed as is "), true);
    EXPECT_EQ(profile["account"]["email"], "ann.lee@example.com");
    EXPECT_FALSE(profile["account"]["accountId"].get<std::string>().empty());
    EXPECT_TRUE(session.signed_in());
    // A new client loads the stored login, so equal tokens show that the last token received was
    // saved and not only held in memory.
    EXPECT_EQ(client().refresh_token, session.refresh_token);

    const Json seen = take_requests();
    const std::string key = "?key=" + QUrl::toPercentEncoding(service_.api_key()).toStdString();
    // Two token exchanges are expected: the verification mail and the profile read are each
    // preceded by one.
    EXPECT_EQ(targets(seen), (std::vector<std::string>{"POST /v1/accounts:signUp" + key, "POST /v1/token" + key,
                                                       "POST /v1/accounts:sendOobCode" + key, "POST /v1/token" + key,
                                                       "GET /v1/account"}));
    // Must stop the test on a mismatch, because indexing a const JSON array past its end is
    // undefined.
    ASSERT_EQ(seen.size(), 5u);
    // Compared as text, so member order and spacing count as well as the values.
    EXPECT_EQ(seen[0]["body"], R"({"email": "ann.lee@example.com", "password": " typed as is ", "returnSecureToken": true})");
    EXPECT_TRUE(seen[1]["body"].get<std::string>().starts_with("grant_type=refresh_token&refresh_token="));
    EXPECT_EQ(seen[1]["headers"]["content-type"], "application/x-www-form-urlencoded");
    const Json verification = *parse_json(seen[2]["body"].get<std::string>());
    EXPECT_EQ(verification["requestType"], "VERIFY_EMAIL");
    EXPECT_FALSE(verification["idToken"].get<std::string>().empty());
    EXPECT_TRUE(seen[4]["headers"]["authorization"].get<std::string>().starts_with("Bearer "));
    EXPECT_FALSE(service_.outbox_code(QStringLiteral("ann.lee@example.com")).isEmpty());

    // Signing in again: the same address, no second verification mail.
    EvrelleAccountClient again = client();
    again.sign_in(QStringLiteral("ann.lee@example.com"), QStringLiteral(" typed as is "));
    // Signing in without creating an account needs one exchange only, for the profile read.
    EXPECT_EQ(targets(take_requests()), (std::vector<std::string>{"POST /v1/accounts:signInWithPassword" + key,
                                                                  "POST /v1/token" + key, "GET /v1/account"}));
    // The service refuses here, yet the failure carries no status, only the message meant for the
    // user.
    EXPECT_EQ(failure_of([&] { again.sign_in(QStringLiteral("ann.lee@example.com"), QStringLiteral("wrong password")); }),
              (Failure{"The email or password is incorrect.", {}, {}}));
    EXPECT_EQ(failure_of([&] { client().sign_in(QStringLiteral("ann.lee@example.com"), QStringLiteral("another one"), true); }),
              (Failure{"An Evrelle account already exists with this email. Sign in instead or reset your password.", {}, {}}));
}

// Address and password are checked before the first request. Eight rows must be refused locally
// and the last one accepted; a single count after the loop covers them all.
TEST_F(LoginTest, WhatTheProgramRefusesItselfIsNeverSent) {
    struct Case {
        const char* email;
        QString password;
        bool create;
        // Null marks the row that must succeed.
        const char* message;
    };
    // QString::size() gives 8 here and would meet the minimum, so the refusal proves that
    // characters are counted, not UTF-16 units.
    const QString seven = QStringLiteral("ab\U0001F600defg");  // seven characters, eight UTF-16 units
    // Blank passwords are refused as missing, but outer spaces otherwise count: " 1234 6 " has 8
    // characters and passes, though trimmed it would have 6.
    const Case cases[] = {
        {"ann", QStringLiteral("password1"), false, "Enter a valid email address."},
        {"ann@example", QStringLiteral("password1"), false, "Enter a valid email address."},
        {"ann@.com", QStringLiteral("password1"), false, "Enter a valid email address."},
        {"a nn@example.com", QStringLiteral("password1"), false, "Enter a valid email address."},
        {"ann@@example.com", QStringLiteral("password1"), false, "Enter a valid email address."},
        {"ann@example.com", QStringLiteral("   "), false, "Enter your password."},
        {"ann@example.com", QString(), true, "Enter your password."},
        {"ann@example.com", seven, true, "Your password must contain at least 8 characters."},
        {"ann@example.com", QStringLiteral(" 1234 6 "), true, nullptr},
    };
    EvrelleAccountClient session = client();
    take_requests();
    for (const Case& c : cases) {
        const Failure failure = failure_of([&] { session.sign_in(QString::fromUtf8(c.email), c.password, c.create); });
        if (c.message) {
            EXPECT_EQ(failure, (Failure{c.message, {}, {}})) << c.email;
        } else {
            EXPECT_EQ(failure.message, u"(no error)") << c.email;
        }
    }
    EXPECT_EQ(take_requests().size(), 5u);  // only the last case reached the services
    session.sign_out();
    EXPECT_EQ(failure_of([&] { session._token(); }), (Failure{"Please sign in first.", {}, {}}));
    // The log was last emptied before sign_out(), so neither the sign-out nor the refused token
    // request may have sent anything.
    EXPECT_TRUE(take_requests().empty());
}

TEST_F(LoginTest, APasswordResetNeverTellsWhetherAnAddressHasAnAccount) {
    EvrelleAccountClient session = client();
    session.sign_in(QStringLiteral("ann@example.com"), QStringLiteral("correct horse"), true);
    take_requests();
    // An unknown address must end exactly like a known one, without an error the user could see.
    EXPECT_NO_THROW(session.reset_password(QStringLiteral("nobody@example.com")));
    EXPECT_NO_THROW(session.reset_password(QStringLiteral(" ANN@example.com ")));
    // The kind is named because signing up already left a verification code for this address.
    EXPECT_FALSE(service_.outbox_code(QStringLiteral("ann@example.com"), QStringLiteral("PASSWORD_RESET")).isEmpty());
    const Json seen = take_requests();
    // One request per reset and no token exchange, although the client is signed in.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1]["body"], R"({"requestType": "PASSWORD_RESET", "email": "ann@example.com"})");
    EXPECT_TRUE(session.signed_in());
}

TEST_F(LoginTest, TheIdentityKeyIsEncodedWholeInTheQuery) {
    Json config = service_.accounts_config();
    config["firebaseApiKey"] = "a/b+c d?&=";
    // Written before client() is called, so that the new client picks up the changed key.
    write_settings(config);
    EvrelleAccountClient session = client();
    take_requests();
    // The outcome is ignored; only the address that was sent matters.
    failure_of([&] { session.reset_password(QStringLiteral("ann@example.com")); });
    const Json seen = take_requests();
    ASSERT_EQ(seen.size(), 1u);
    // An unencoded & or = would split the key into further query parameters, and a bare + could be
    // read as a space.
    EXPECT_EQ(seen[0]["target"], "/v1/accounts:sendOobCode?key=a%2Fb%2Bc%20d%3F%26%3D");
}

TEST_F(LoginTest, TheOfflineProfileNeverGrantsAdministration) {
    EvrelleAccountClient session = client();
    EXPECT_EQ(session.cached_profile(), std::nullopt);
    session.sign_in(QStringLiteral("admin@example.com"), QStringLiteral("correct horse"), true);
    ASSERT_EQ(service_.grant_admin(QStringLiteral("admin@example.com")), 0);
    // Reading the profile after the grant also refreshes the cache with the administrative answer,
    // which the offline checks below depend on.
    const Json online = session.profile();
    EXPECT_EQ(online["account"]["administrative"], true);

    const std::optional<Json> offline = session.cached_profile();
    ASSERT_TRUE(offline);
    EXPECT_EQ((*offline)["offlineCached"], true);
    EXPECT_FALSE((*offline)["account"].contains("roles"));
    EXPECT_FALSE((*offline)["account"].contains("administrative"));
    EXPECT_EQ((*offline)["account"]["email"], "admin@example.com");
    // The file keeps what the service said.
    const std::optional<Json> stored = parse_json(session.profile_cache().load()->toStdString());
    // The stored text still has the member, so it is removed when the cache is read, not when it
    // is written.
    ASSERT_TRUE(stored);
    EXPECT_EQ((*stored)["account"]["administrative"], true);

    // Damaged or shapeless caches give none; so does a client without a login.
    for (const char* text : {"not json", "[]", R"({"account": {"accountId": ""}})", R"({"account": []})"}) {
        // Saved straight into the cache, past the client's own writing, while the login stays
        // valid: only the text can be the reason for getting none.
        session.profile_cache().save(QString::fromUtf8(text));
        EXPECT_EQ(session.cached_profile(), std::nullopt) << text;
    }
    // Writes a good cache again; otherwise the last damaged text would explain the missing profile
    // below, not the sign-out.
    session.profile();
    session.sign_out();
    EXPECT_EQ(session.cached_profile(), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(session.profile_cache().path));
}

TEST_F(LoginTest, AJobThatOutlivesASignOutNeverBringsTheLoginBack) {
    client().sign_in(QStringLiteral("ann@example.com"), QStringLiteral("correct horse"), true);
    EvrelleAccountClient job = client();
    // Both clients load the login before the sign-out, so the job still holds a token in memory
    // when the stored one goes.
    EvrelleAccountClient dialog = client();
    dialog.sign_out();
    EXPECT_EQ(failure_of([&] { job._token(); }), (Failure{"Please sign in first.", {}, {}}));
    EXPECT_FALSE(job.signed_in());
    // The job must not write its own token back to the vault.
    EXPECT_FALSE(QFileInfo::exists(job.vault.path));
    EXPECT_FALSE(client().signed_in());

    // Signed in again as someone else: the old job's 401 ends only its own login.
    dialog.sign_in(QStringLiteral("bob@example.com"), QStringLiteral("correct horse"), true);
    EvrelleAccountClient stale = client();
    dialog.sign_out();
    dialog.sign_in(QStringLiteral("ann@example.com"), QStringLiteral("correct horse"));
    service_.fault(Json{{"path", "/v1/anything"}, {"status", 401}, {"body", ""}});
    // The token is passed in, so no exchange comes first and the 401 meets the request itself.
    EXPECT_EQ(failure_of([&] { stale._json(stale.endpoint + QStringLiteral("/v1/anything"), std::nullopt, QStringLiteral("t")); }).status, 401);
    EXPECT_FALSE(stale.signed_in());
    // The stored login now belongs to the other account and must survive, along with its profile
    // cache.
    EXPECT_EQ(client().refresh_token, dialog.refresh_token);
    EXPECT_TRUE(QFileInfo::exists(dialog.profile_cache().path));
}

TEST_F(LoginTest, TwoJobsOfOneLoginBothKeepItWhenOneRotatesFirst) {
    client().sign_in(QStringLiteral("ann@example.com"), QStringLiteral("correct horse"), true);
    EvrelleAccountClient first = client();
    // Both start from the same refresh token; the first exchange replaces it and leaves this
    // client with an outdated one.
    EvrelleAccountClient second = client();
    EXPECT_FALSE(first._token().isEmpty());
    EXPECT_NE(first.refresh_token, second.refresh_token);
    EXPECT_FALSE(second._token().isEmpty());
    EXPECT_TRUE(second.signed_in());
    EXPECT_EQ(client().refresh_token, first.refresh_token);
    // The second client takes over the token its sibling stored instead of treating the login as
    // ended.
    EXPECT_EQ(second.refresh_token, first.refresh_token);
    EXPECT_EQ(second.profile()["account"]["email"], "ann@example.com");
}

TEST_F(LoginTest, AProfileReadThatFinishesAfterAnotherSignInLeavesTheNewOwnersCache) {
    client().sign_in(QStringLiteral("ann@example.com"), QStringLiteral("correct horse"), true);
    const Json ann = client().profile();
    // Ann's read is answered late; meanwhile the author signs out and in as Bob.
    take_requests();
    // Answers one read only, so the profile read of the later sign-in gets the service's real
    // answer.
    service_.fault(Json{{"method", "GET"}, {"path", "/v1/account"}, {"status", 200}, {"delaySeconds", 8},
                        {"body", ann["account"].dump()}, {"times", 1}});
    std::optional<Json> late;
    std::atomic<bool> answered = false;
    std::thread job([&] {
        EvrelleAccountClient reader = client();
        late = reader.profile();
        answered = true;
    });
    // Waits until the reader's request has arrived and taken the delayed answer; otherwise the
    // dialog's own read could get it.
    ASSERT_TRUE(wait_until([&] {
        for (const Json& request : service_.requests())
            if (request["target"] == "/v1/account") return true;
        return false;
    }));
    EvrelleAccountClient dialog = client();
    dialog.sign_out();
    const Json bob = dialog.sign_in(QStringLiteral("bob@example.com"), QStringLiteral("correct horse"), true);
    EXPECT_FALSE(answered) << "Ann's answer came before Bob signed in; the case proves nothing";
    job.join();
    ASSERT_TRUE(late);
    // The late caller still gets the profile it asked for; only the shared cache is left alone.
    EXPECT_EQ((*late)["account"]["email"], "ann@example.com");
    const std::optional<Json> cached = client().cached_profile();
    ASSERT_TRUE(cached);
    EXPECT_EQ((*cached)["account"]["email"], "bob@example.com");
    EXPECT_EQ((*cached)["account"]["accountId"], bob["account"]["accountId"]);
}

}  // namespace
