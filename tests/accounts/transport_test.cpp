/*
 * Drives the account client against a test service and compares the failures it throws. A test
 * usually queues a fault, which fixes the service's answer for one path, then makes a call whose
 * outcome failure_of turns into a message, an optional status and an optional wait. Faults and
 * recorded requests sit in the shared service_, so a test that checks what was sent may first
 * empty the record with take_requests. Some tests also look at the login files on disk or rewrite
 * the settings that a client takes its addresses from.
 */
#include "accounts/account_client.h"
#include "accounts/account_error.h"

#include "support/account_client/service_client.h"
#include "support/hostile_corpus.h"

#include <QElapsedTimer>
#include <functional>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>

using namespace evrelle;
using namespace evrelle::accounts;
using namespace evrelle::testing;

namespace {

const QString UNREACHABLE = QString::fromUtf8(UNREACHABLE_MESSAGE);
const QString UNEXPECTED = QString::fromUtf8(UNEXPECTED_RESPONSE_MESSAGE);

using TransportTest = ServiceClientTest;

// The code inside the body stays 400 whatever the HTTP status; the 503 and 404 cases below expect
// the status of the answer itself.
Json error_body(const std::string& message) { return Json{{"error", {{"code", 400}, {"message", message}}}}; }

// Signs in once and lets one session meet the answers in turn, since none of them may end the
// login.
TEST_F(TransportTest, ErrorAnswersMapToTheAuthorsSentenceStatusAndWait) {
    EvrelleAccountClient signed_in = client();
    signed_in.sign_in(QStringLiteral("ann@example.com"), QStringLiteral("correct horse"), true);
    struct Case {
        int status;
        Json headers;
        std::string body;
        Failure failure;
    };
    const Json wait = {{"Retry-After", "120"}};
    // The server's own sentence is trimmed and shown for 503 but replaced for 500, 404 and 413. A
    // known key such as WEAK_PASSWORD gives a fixed sentence and drops the status. A blank or
    // non-text message counts as no message, so both 403 cases get the same default. A 204 has no
    // JSON to read and fails like the HTML page.
    const Case cases[] = {
        {503, wait, error_body("  Down for maintenance.  ").dump(), {"Down for maintenance.", 503, 120}},
        {503, wait, "", {"Account service is unavailable (HTTP 503). Please try again.", 503, 120}},
        {500, wait, error_body("Something broke").dump(), {"Account service is unavailable (HTTP 500). Please try again.", 500, 120}},
        {404, {}, error_body("No such route").dump(),
         {"This account feature is not available on the server yet. The account service needs an update.", 404, {}}},
        {400, {}, error_body("WEAK_PASSWORD : Password should be at least 6 characters").dump(),
         {"That password is too weak. Choose a stronger password.", {}, {}}},
        {409, {}, R"({"error": "Stale revision"})", {"Stale revision", 409, {}}},
        {403, {}, error_body("   ").dump(), {"Verify your email before continuing.", 403, {}}},
        {403, {}, R"({"error": {"message": 7}})", {"Verify your email before continuing.", 403, {}}},
        {413, {}, error_body("Too big").dump(),
         {"The invitation preview is too large for the account service. Please try again.", 413, {}}},
        {429, {{"Retry-After", "Fri, 01 Mar 2999 12:00:00 GMT"}}, "", {"Too many attempts. Please try again later.", 429, 86400}},
        {302, {{"Location", "https://elsewhere.example.com/"}}, "", {"Account service returned an unexpected redirect.", {}, {}}},
        {300, {}, "", {"Account service is unavailable (HTTP 300). Please try again.", 300, {}}},
        {200, {}, "<html>not json</html>", {UNREACHABLE, {}, {}}},
        {204, {}, "", {UNREACHABLE, {}, {}}},
    };
    for (const Case& c : cases) {
        // Cases written with {} hold a JSON null, which becomes an empty object here so that the
        // fault is given an object of headers in each case.
        service_.fault(Json{{"path", "/v1/account"}, {"status", c.status}, {"headers", c.headers.is_null() ? Json::object() : c.headers},
                            {"body", c.body}});
        EXPECT_EQ(failure_of([&] { signed_in.profile(); }), c.failure) << c.status << " " << c.body;
        EXPECT_TRUE(signed_in.signed_in()) << c.status;
    }
    // The redirect's target was never asked.
    for (const Json& request : take_requests()) EXPECT_EQ(request["target"].get<std::string>().find("elsewhere"), std::string::npos);
}

// A 401 must remove the login from memory and from disk, whether its body is empty, carries a
// sentence or carries a known key.
TEST_F(TransportTest, A401EndsTheStoredLoginAndBothVaultFiles) {
    struct Case {
        std::string body;
        Failure failure;
    };
    const Case cases[] = {
        {"", {"Please sign out and sign in again.", 401, {}}},
        {error_body("Your token was revoked.").dump(), {"Your token was revoked.", 401, {}}},
        {error_body("USER_NOT_FOUND").dump(), {"This account is no longer available. Please sign out and sign in again.", {}, {}}},
    };
    int round = 0;
    for (const Case& c : cases) {
        EvrelleAccountClient session = client();
        // A sign-in per round is needed because the round before has ended its login; arg(round++)
        // makes the addresses ann0, ann1 and ann2.
        session.sign_in(QStringLiteral("ann%1@example.com").arg(round++), QStringLiteral("correct horse"), true);
        ASSERT_TRUE(QFileInfo::exists(session.vault.path));
        ASSERT_TRUE(QFileInfo::exists(session.profile_cache().path));
        service_.fault(Json{{"path", "/v1/account"}, {"status", 401}, {"body", c.body}});
        EXPECT_EQ(failure_of([&] { session.profile(); }), c.failure);
        EXPECT_FALSE(session.signed_in());
        EXPECT_FALSE(QFileInfo::exists(session.vault.path));
        EXPECT_FALSE(QFileInfo::exists(session.profile_cache().path));
        // A new client stands for a restart: it must not find a stored login to take up.
        EXPECT_FALSE(client().signed_in());
    }
}

// The session is signed in when _token() turns to /v1/token; a 400 with one of these keys must end
// the login there, with no 401 involved.
TEST_F(TransportTest, ADeadRefreshTokenEndsTheLoginInsideTheExchange) {
    for (const char* key : {"INVALID_REFRESH_TOKEN", "TOKEN_EXPIRED", "USER_DISABLED", "USER_NOT_FOUND"}) {
        EvrelleAccountClient session = client();
        session.sign_in(QStringLiteral("%1@example.com").arg(QString::fromLatin1(key).toLower()), QStringLiteral("correct horse"), true);
        service_.fault(Json{{"path", "/v1/token"}, {"status", 400}, {"body", error_body(key).dump()}});
        const Failure failure = failure_of([&] { session._token(); });
        // The key is swapped for a sentence without a status, unlike a plain 400, which keeps it.
        EXPECT_EQ(failure.status, std::nullopt) << key;
        EXPECT_FALSE(session.signed_in()) << key;
        EXPECT_FALSE(QFileInfo::exists(session.vault.path)) << key;
    }
}

TEST_F(TransportTest, AnswersAreReadUpToTheirCapAndNoFurther) {
    const EvrelleAccountClient probe = client();
    EvrelleAccountClient session = client();
    const QString url = probe.endpoint + QStringLiteral("/v1/anything");
    for (const qint64 cap : {qint64(64), DEFAULT_RESPONSE_CAP}) {
        // The two quotes count towards the cap, so 64 bytes hold 62 letters and the body is a JSON
        // string of exactly the cap's length.
        const std::string exact = "\"" + std::string(size_t(cap) - 2, 'x') + "\"";
        service_.fault(Json{{"path", "/v1/anything"}, {"status", 200}, {"body", exact}});
        EXPECT_EQ(session._json(url, std::nullopt, {}, false, 20, cap), Json(exact.substr(1, exact.size() - 2))) << cap;
        // The added space keeps the JSON valid, so one byte over the cap is the sole ground for
        // the failure.
        service_.fault(Json{{"path", "/v1/anything"}, {"status", 200}, {"body", exact + " "}});
        EXPECT_EQ(failure_of([&] { session._json(url, std::nullopt, {}, false, 20, cap); }), (Failure{UNEXPECTED, {}, {}})) << cap;
    }
    // A body far past the cap is cut, not held: the call still ends at once.
    service_.fault(Json{{"path", "/v1/anything"}, {"status", 200}, {"body", std::string(900 << 10, ' ')}});
    EXPECT_EQ(failure_of([&] { session._json(url, std::nullopt, {}, false, 20, 1024); }).message, UNEXPECTED);
}

TEST_F(TransportTest, HostileAnswersEndInTheClientsOwnSentence) {
    EvrelleAccountClient session = client();
    const QString url = session.endpoint + QStringLiteral("/v1/anything");
    const Json decoded = Json{{"ok", "d\u00e9j\u00e0 \U0001F600"}};
    const QString exists = QStringLiteral("An Evrelle account already exists with this email. Sign in instead or reset your password.");
    const QString check = QStringLiteral("Check the information you entered and try again.");
    // A success value is absent where even a 200 answer must fail. With a 400 the files fall back
    // to the general sentence, save error-at-cap.json, whose EMAIL_EXISTS key can still be read;
    // error-past-cap.json shows the other side of that limit.
    const std::map<QString, std::pair<std::optional<Json>, Failure>> outcomes{
        // name: {what a 200 answer gives, else its failure; how a 400 answer fails}
        {"deep-nesting.json", {{}, {check, 400, {}}}},
        {"deep-error.json", {{}, {check, 400, {}}}},
        {"invalid-utf8.json", {{}, {check, 400, {}}}},
        {"utf16le-bom.json", {decoded, {check, 400, {}}}},
        {"utf16be.json", {decoded, {check, 400, {}}}},
        {"utf32le.json", {decoded, {check, 400, {}}}},
        {"utf32be-bom.json", {decoded, {check, 400, {}}}},
        {"utf16-lone-surrogate.json", {{}, {check, 400, {}}}},
        {"utf16-odd-length.json", {{}, {check, 400, {}}}},
        {"error-at-cap.json", {Json{{"error", {{"code", 400}, {"message", "EMAIL_EXISTS"}}}}, {exists, {}, {}}}},
        {"error-past-cap.json", {{}, {check, 400, {}}}},
        {"not-json.json", {{}, {check, 400, {}}}},
        {"empty.json", {{}, {check, 400, {}}}},
    };
    for (const auto& [name, bytes] : hostile_files(QStringLiteral("accounts"))) {
        const auto expected = outcomes.find(name);
        // A corpus file without an entry above stops the test, so a new file needs its expected
        // outcome added to the map.
        ASSERT_NE(expected, outcomes.end()) << name.toStdString();
        // Base64 carries bytes that are not valid UTF-8 and so could not stand in a JSON string.
        const std::string base64 = bytes.toBase64().toStdString();
        service_.fault(Json{{"path", "/v1/anything"}, {"status", 200}, {"bodyBase64", base64}});
        const std::optional<Json>& success = expected->second.first;
        if (success) {
            EXPECT_EQ(session._json(url), *success) << name.toStdString();
        } else {
            const Failure failure = failure_of([&] { session._json(url); });
            // Either sentence will do: the test fixes that the failure is worded by the client,
            // not which of the two reasons it names.
            EXPECT_TRUE(failure.message == UNREACHABLE || failure.message == UNEXPECTED) << name.toStdString();
        }
        service_.fault(Json{{"path", "/v1/anything"}, {"status", 400}, {"bodyBase64", base64}});
        EXPECT_EQ(failure_of([&] { session._json(url); }), expected->second.second) << name.toStdString();
    }
}

TEST_F(TransportTest, NoAnswerInTimeAnUntrustedServiceAndPlainHttpAllFailAsUnreachable) {
    EvrelleAccountClient session = client();
    const QString url = session.endpoint + QStringLiteral("/v1/health");
    // The answer comes after 5 seconds but the call allows 0.5, so ending below 4000 ms shows that
    // the call gave up by itself and did not wait for the answer.
    service_.fault(Json{{"path", "/v1/health"}, {"status", 200}, {"body", "{}"}, {"delaySeconds", 5}});
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(failure_of([&] { session._json(url, std::nullopt, {}, false, 0.5); }), (Failure{UNREACHABLE, {}, {}}));
    EXPECT_LT(clock.elapsed(), 4000);

    // Without the test authority the service's certificate is not trusted, and never waved through.
    Json untrusted = service_.accounts_config();
    untrusted.erase("trustedCertificates");
    // Written before stranger is created, so that it starts without the test certificate; session
    // was made earlier, with it.
    write_settings(untrusted);
    EvrelleAccountClient stranger = client();
    EXPECT_EQ(failure_of([&] { stranger._json(url); }), (Failure{UNREACHABLE, {}, {}}));
    EXPECT_EQ(failure_of([&] { stranger.reset_password(QStringLiteral("ann@example.com")); }), (Failure{UNREACHABLE, {}, {}}));

    QString plain = url;
    plain.replace(QStringLiteral("https://"), QStringLiteral("http://"));
    // Empties the record first, so the check after the call proves that the plain request, and the
    // token with it, did not reach the service.
    take_requests();
    EXPECT_EQ(failure_of([&] { session._json(plain, std::nullopt, QStringLiteral("secret")); }), (Failure{UNREACHABLE, {}, {}}));
    EXPECT_TRUE(take_requests().empty());
}

TEST_F(TransportTest, AServiceOnThisComputerThatRefusesIsNamedAsSuch) {
    // A port that was just free on this computer: nothing listens there.
    QTcpServer probe;
    // Without a port argument the system picks a free one; closing the server gives it back, so a
    // connection there is refused.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    EvrelleAccountClient session = client();
    const Failure down{QString::fromUtf8(LOCAL_SERVICE_DOWN_MESSAGE), {}, {}};
    for (const char* host : {"127.0.0.1", "localhost"})
        EXPECT_EQ(failure_of([&] { session._json(QStringLiteral("https://%1:%2/v1/health").arg(QLatin1String(host)).arg(port)); }),
                  down)
            << host;
}

TEST_F(TransportTest, ARefusedClientFindsTheServiceWhereItsSettingsNowSayItListens) {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const std::string gone = "https://127.0.0.1:" + std::to_string(probe.serverPort());
    probe.close();
    Json before = service_.accounts_config();
    // Both addresses change together because sign_in goes to the identity address and the health
    // request to the accounts address.
    before["accountsUrl"] = before["identityUrl"] = gone;
    const Failure down{QString::fromUtf8(LOCAL_SERVICE_DOWN_MESSAGE), {}, {}};
    // A request to the accounts address and one to the identity address, each from a client that
    // read the settings while they named the old port.
    const std::function<void(EvrelleAccountClient&)> requests[] = {
        [](EvrelleAccountClient& session) { session._json(session.endpoint + QStringLiteral("/v1/health")); },
        [](EvrelleAccountClient& session) {
            session.sign_in(QStringLiteral("ann@example.com"), QStringLiteral("correct horse"), true);
        },
    };
    for (const auto& request : requests) {
        write_settings(before);
        EvrelleAccountClient session = client();
        EXPECT_EQ(failure_of([&] { request(session); }), down) << "the settings still name the old port";
        // The settings change under a client that lives on. Its next call must succeed by itself,
        // with failure_of giving (no error), and leave the endpoint on the new address.
        write_settings(service_.accounts_config());
        EXPECT_EQ(failure_of([&] { request(session); }), (Failure{QStringLiteral("(no error)"), {}, {}}))
            << "the settings name the new port";
        EXPECT_EQ(session.endpoint, service_.url());
    }
}

TEST_F(TransportTest, RequestsCarryTheirHeadersMethodsAndBodies) {
    EvrelleAccountClient session = client();
    const QString url = session.endpoint + QStringLiteral("/v1/anything");
    take_requests();
    for (int i = 0; i < 4; ++i) service_.fault(Json{{"path", "/v1/anything"}, {"status", 200}, {"body", "{}"}});
    // Ordered JSON keeps z before a, and the expected body checks that order along with the
    // escaped é and the spaces after colons and commas.
    OrderedJson data = OrderedJson::object();
    data["z"] = "é";
    data["a"] = 1.5;
    session._json(url);
    session._json(url, data, QStringLiteral("id-token"));
    // An empty object is still a body: it makes a POST with {}, while a missing one makes a GET.
    session._json(url, OrderedJson::object());
    OrderedJson form = OrderedJson::object();
    form["grant_type"] = "refresh_token";
    form["refresh_token"] = "a b/c+d";
    // As a form, the space turns into +, so a real + must become %2B to stay distinct; the slash
    // becomes %2F.
    session._json(url, form, {}, true);
    const Json seen = take_requests();
    ASSERT_EQ(seen.size(), 4u);
    struct Expected {
        const char* method;
        const char* type;
        const char* body;
        const char* authorization;
    };
    const Expected expected[] = {
        {"GET", "application/json", "", nullptr},
        {"POST", "application/json", "{\"z\": \"\\u00e9\", \"a\": 1.5}", "Bearer id-token"},
        {"POST", "application/json", "{}", nullptr},
        {"POST", "application/x-www-form-urlencoded", "grant_type=refresh_token&refresh_token=a+b%2Fc%2Bd", nullptr},
    };
    for (size_t i = 0; i < 4; ++i) {
        const Json& request = seen[i];
        EXPECT_EQ(request["method"], expected[i].method) << i;
        EXPECT_EQ(request["headers"]["content-type"], expected[i].type) << i;
        EXPECT_EQ(request["headers"]["user-agent"], "Evrelle-Rudiz/0.1") << i;
        EXPECT_EQ(request["body"], expected[i].body) << i;
        if (expected[i].authorization) {
            EXPECT_EQ(request["headers"]["authorization"], expected[i].authorization) << i;
        } else {
            EXPECT_FALSE(request["headers"].contains("authorization")) << i;
        }
    }
}

}  // namespace
