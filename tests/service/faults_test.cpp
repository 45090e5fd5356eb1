// The test routes: scripted faults, matched in order and used up, delays that hold back only
// their own request, and the log of what the service received.
#include "common/json.h"
#include "service_test_support.h"
#include "support/test_support.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <algorithm>
#include <gtest/gtest.h>

namespace evrelle::testing {
namespace {

TEST(ServiceFaults, FaultsAnswerInOrderUntilUsedUp) {
    TestService service;
    service.fault(Json::array({
        Json{{"method", "GET"}, {"path", "/v1/health"}, {"status", 503}, {"headers", {{"Retry-After", "120"}}},
             {"body", R"({"error":{"code":503,"message":"Down for a moment."}})"}, {"times", 2}},
        Json{{"path", "/v1/health"}, {"status", 500}, {"bodyBase64", "AAEC"}},
        Json{{"path", "/v1/no-route"}, {"query", "a=1"}, {"status", 302}, {"headers", {{"Location", "https://elsewhere.example/"}}}},
    }));
    for (int round = 0; round < 2; ++round) {
        const ServiceAnswer down = service.call("GET", QStringLiteral("/v1/health"));
        EXPECT_EQ(down.status, 503);
        EXPECT_EQ(down.header("Retry-After"), "120");
        EXPECT_EQ(down.message(), QStringLiteral("Down for a moment."));
    }
    const ServiceAnswer binary = service.call("GET", QStringLiteral("/v1/health"));
    EXPECT_EQ(binary.status, 500);
    EXPECT_EQ(binary.body, QByteArray("\x00\x01\x02", 3));
    EXPECT_EQ(service.call("GET", QStringLiteral("/v1/health")).status, 200);
    // A fault matches routes and non-routes alike, by path and query.
    EXPECT_EQ(service.call("GET", QStringLiteral("/v1/no-route?a=2")).status, 404);
    const ServiceAnswer moved = service.call("GET", QStringLiteral("/v1/no-route?a=1"));
    EXPECT_EQ(moved.status, 302);
    EXPECT_EQ(moved.header("Location"), "https://elsewhere.example/");

    const Json log = service.requests();
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(json_text(log[0], "method"), QStringLiteral("GET"));
    EXPECT_EQ(json_text(log[5], "target"), QStringLiteral("/v1/no-route?a=1"));
    EXPECT_EQ(json_text(log[0]["headers"], "host").isEmpty(), false);

    service.fault(Json{{"path", "/v1/health"}, {"status", 418}});
    service.reset();
    EXPECT_EQ(service.call("GET", QStringLiteral("/v1/health")).status, 200);
    EXPECT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(service.call("POST", QStringLiteral("/test/faults"), R"({"status":"soon"})").status, 400);
}

TEST(ServiceFaults, ADelayHoldsBackOnlyItsOwnRequest) {
    TestService service;
    const TestService::Session session = service.sign_up(QStringLiteral("ann@example.com"));
    service.reset();
    // Long enough that a loaded machine still answers the second request within it.
    service.fault(Json{{"path", "/v1/account"}, {"delaySeconds", 4}});

    // The delayed request is sent first; a second one on another connection answers meanwhile.
    QNetworkAccessManager network;
    QNetworkRequest slow_request(QUrl(service.url() + QStringLiteral("/v1/account")));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(TestService::ca());
    slow_request.setSslConfiguration(tls);
    slow_request.setRawHeader("Authorization", "Bearer " + session.id_token.toUtf8());
    QElapsedTimer clock;
    clock.start();
    QNetworkReply* slow = network.get(slow_request);
    EXPECT_EQ(service.call("GET", QStringLiteral("/v1/health")).status, 200);
    EXPECT_FALSE(slow->isFinished());
    EXPECT_TRUE(wait_until([&] { return slow->isFinished(); }, 10000));
    EXPECT_GE(clock.elapsed(), 3500);  // a coarse timer may fire up to 5 % early
    // Without a status, the delayed request still gets its ordinary answer.
    EXPECT_EQ(slow->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    delete slow;

    const Json log = service.requests();
    ASSERT_EQ(log.size(), 2u);
    const auto delayed = std::find_if(log.begin(), log.end(), [](const Json& entry) {
        return json_text(entry, "target") == QStringLiteral("/v1/account");
    });
    ASSERT_NE(delayed, log.end());
    EXPECT_TRUE(json_text((*delayed)["headers"], "authorization").startsWith(QStringLiteral("Bearer ")));

    // A client that gives up during a delay leaves nothing behind that breaks the service.
    service.fault(Json{{"path", "/v1/health"}, {"delaySeconds", 1}, {"status", 503}});
    EXPECT_EQ(service.call("GET", QStringLiteral("/v1/health"), {}, {}, 200).status, 0);
    wait_until([] { return false; }, 1500);
    EXPECT_EQ(service.call("GET", QStringLiteral("/v1/health")).status, 200);
    EXPECT_TRUE(service.running());
}

}  // namespace
}  // namespace evrelle::testing
