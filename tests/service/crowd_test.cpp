// The service under load and hostile clients: more connections than descriptors, requests that
// stall, silent connections, bodies without a token, garbage and oversized uploads.
#include "common/json.h"
#include "raw_client.h"
#include "service_test_support.h"
#include "support/test_support.h"

#include <QElapsedTimer>
#include <QFile>
#include <QUuid>
#include <algorithm>
#include <memory>
#include <vector>
#include <gtest/gtest.h>

namespace evrelle::testing {
namespace {

// The service's peak resident memory, from /proc.
qint64 peak_kib(const TestService& service) {
    QFile status(QStringLiteral("/proc/%1/status").arg(service.pid()));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

TEST(ServiceCrowd, MoreConnectionsThanDescriptorsNeitherCrashNorStopTheService) {
    // Started under a soft limit of 64 that the service raises to the hard 160; 200 idle
    // connections are more than either.
    TestServiceOptions options;
    options.open_files_soft = 64;
    options.open_files_hard = 160;
    TestService service(options);
    ASSERT_TRUE(service.running());
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int index = 0; index < 200; ++index) idle.push_back(std::make_unique<RawClient>(service));
    ASSERT_TRUE(wait_until([&] { return std::all_of(idle.begin(), idle.end(), [](const auto& client) { return client->settled(); }); }, 60000));
    const ServiceAnswer health = service.call("GET", QStringLiteral("/v1/health"));
    EXPECT_EQ(health.status, 200) << health.error.toStdString();
    EXPECT_GT(std::count_if(idle.begin(), idle.end(), [](const auto& client) { return client->closed(); }), 0)
        << "the oldest idle connections make room";
    EXPECT_TRUE(service.running());
    QFile limits(QStringLiteral("/proc/%1/limits").arg(service.pid()));
    ASSERT_TRUE(limits.open(QIODevice::ReadOnly));
    EXPECT_TRUE(limits.readAll().simplified().contains("Max open files 160 160")) << "the soft limit is raised";
    EXPECT_FALSE(service.log().contains("Too many open files")) << service.log().toStdString();
}

TEST(ServiceCrowd, NothingIsHeldForever) {
    TestService service(TestServiceOptions{false, 60, {QStringLiteral("--request-seconds"), QStringLiteral("2"),
                                                       QStringLiteral("--idle-seconds"), QStringLiteral("5")}});
    // A head that never ends and a body that never comes are answered 408, then closed.
    RawClient half_head(service);
    RawClient half_body(service);
    ASSERT_TRUE(wait_until([&] { return half_head.ready(); }, WAIT_MS));
    half_head.send("POST " + sign_in_target(service).toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    ASSERT_TRUE(wait_until([&] { return half_body.ready(); }, WAIT_MS));
    half_body.send(request_head("POST", sign_in_target(service), {"Content-Length: 100"}) + "{\"email\":");
    ASSERT_TRUE(wait_until([&] { return half_head.closed() && half_body.closed(); }, WAIT_MS));
    for (const RawClient* client : {&half_head, &half_body}) {
        EXPECT_EQ(client->status(), 408) << client->received().toStdString();
        EXPECT_TRUE(client->answered());
    }
    // An idle keep-alive connection and a silent handshake are closed.
    RawClient idle(service);
    RawClient silent(service, false);
    ASSERT_TRUE(wait_until([&] { return idle.closed() && silent.closed(); }, WAIT_MS));
    EXPECT_TRUE(idle.received().isEmpty());
}

TEST(ServiceCrowd, SilentConnectionsDoNotDelayANewClient) {
    TestService service;
    std::vector<std::unique_ptr<RawClient>> silent;
    for (int index = 0; index < 100; ++index) silent.push_back(std::make_unique<RawClient>(service, false));
    ASSERT_TRUE(wait_until([&] { return std::all_of(silent.begin(), silent.end(), [](const auto& client) { return client->ready(); }); }, WAIT_MS));
    // Well inside the handshake deadline, so the silent ones are all still there.
    const ServiceAnswer health = service.call("GET", QStringLiteral("/v1/health"), {}, {}, 5000);
    EXPECT_EQ(health.status, 200) << health.error.toStdString();
}

TEST(ServiceCrowd, HalfOpenConnectionsOfTheSameGroupNeverStarveANewClient) {
    // 256 descriptors: 192 connections, 96 for one address group (all of loopback).
    TestServiceOptions options;
    options.open_files_soft = 256;
    options.open_files_hard = 256;
    TestService service(options);
    ASSERT_TRUE(service.running());
    // A crowd from 127.0.0.2, kept at 250 however many the service closes: silent connections
    // that never begin their handshake, and TLS ones that never finish their head.
    constexpr int CROWD = 250;
    struct Crowded {
        std::unique_ptr<RawClient> client;
        bool sent = false;
    };
    std::vector<Crowded> crowd;
    int made = 0;
    const auto keep_crowd = [&] {
        for (Crowded& one : crowd) {
            if (one.client->closed()) one = Crowded{};
            if (one.client && !one.sent && one.client->ready()) {
                one.client->send("GET /v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\n");
                one.sent = true;
            }
        }
        std::erase_if(crowd, [](const Crowded& one) { return !one.client; });
        while (int(crowd.size()) < CROWD) {
            crowd.push_back(Crowded{std::make_unique<RawClient>(service, ++made % 3 != 0, QStringLiteral("127.0.0.2"))});
        }
    };
    keep_crowd();
    QElapsedTimer settling;
    settling.start();
    wait_until([&] {
        keep_crowd();
        return settling.elapsed() > 3000;
    }, 5000);
    // New clients from elsewhere in the same group are answered, each within moments (this
    // process also keeps the crowd going), while the crowd keeps coming back.
    for (int probe = 0; probe < 15; ++probe) {
        RawClient newcomer(service, true, QStringLiteral("127.0.1.%1").arg(10 + probe));
        bool asked = false;
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(wait_until([&] {
            keep_crowd();
            if (!asked && newcomer.ready()) {
                newcomer.send(request_head("GET", QStringLiteral("/v1/health")));
                asked = true;
            }
            return newcomer.answered() || newcomer.closed();
        }, WAIT_MS)) << probe;
        EXPECT_EQ(newcomer.status(), 200) << "probe " << probe << " after " << clock.elapsed() << " ms";
        EXPECT_LT(clock.elapsed(), scaled(3000)) << probe;
    }
    EXPECT_GT(made, CROWD) << "the service closed some of the crowd";
    EXPECT_TRUE(service.running());
}

TEST(ServiceCrowd, BodiesAreRefusedFromTheHeadBeforeTheyAreRead) {
    TestService service(TestServiceOptions{false, 60, {QStringLiteral("--max-body-bytes-in-flight"), QStringLiteral("3000000")}});
    const TestService::Session author = service.sign_up(QStringLiteral("ann@example.com"));
    const QString prepare = QStringLiteral("/v1/publishing/%1/prepare").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    const QByteArray bearer = "Authorization: Bearer " + author.id_token.toUtf8();
    // Twenty strangers announce 17 MiB each and send some of it: 401 from the head, and the
    // service never holds their bodies.
    std::vector<std::unique_ptr<RawClient>> strangers;
    for (int index = 0; index < 20; ++index) {
        strangers.push_back(std::make_unique<RawClient>(service));
        const QByteArray token = index % 2 ? QByteArray("Authorization: Bearer forged") : QByteArray("X-Nothing: 1");
        strangers.back()->send(request_head("POST", prepare, {"Content-Length: 17825792", "Content-Type: application/json", token}) +
                               QByteArray(2 * 1024 * 1024, 'x'));
    }
    ASSERT_TRUE(wait_until([&] { return std::all_of(strangers.begin(), strangers.end(), [](const auto& client) { return client->answered(); }); }, 60000));
    for (const auto& client : strangers) EXPECT_EQ(client->status(), 401) << client->received().left(200).toStdString();
    const qint64 peak = peak_kib(service);
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, 100 * 1024) << "KiB";

    // Past the route's cap, a body is refused at once; with 100-continue it is never sent.
    RawClient oversized(service);
    oversized.send(request_head("POST", prepare, {"Content-Length: 17825793", "Expect: 100-continue", bearer}));
    ASSERT_TRUE(wait_until([&] { return oversized.answered(); }, WAIT_MS));
    EXPECT_EQ(oversized.status(), 413);
    // Bodies in flight share one allowance: while one holds 2 MB, another 2 MB waits its turn.
    RawClient first(service);
    first.send(request_head("POST", prepare, {"Content-Length: 2000000", "Expect: 100-continue", bearer}) + "{");
    ASSERT_TRUE(wait_until([&] { return first.received().contains("100 Continue"); }, WAIT_MS));
    RawClient second(service);
    second.send(request_head("POST", prepare, {"Content-Length: 2000000", bearer}));
    ASSERT_TRUE(wait_until([&] { return second.answered(); }, WAIT_MS));
    EXPECT_EQ(second.status(), 503);
    EXPECT_TRUE(second.received().contains("Retry-After: 1"));
}

TEST(ServiceCrowd, GarbageIsAnsweredThenClosed) {
    TestService service;
    struct Case {
        const char* name;
        bool tls;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"plain HTTP on the TLS port", false, "GET /v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"},
        {"garbage request line", true, "HELLO THERE\r\n\r\n"},
        {"HTTP/2 preface", true, "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"},
        {"bad chunk size", true, request_head("POST", sign_in_target(service), {"Transfer-Encoding: chunked"}) + "zz\r\n{}\r\n0\r\n\r\n"},
        {"length and chunks", true, request_head("POST", sign_in_target(service), {"Transfer-Encoding: chunked", "Content-Length: 2"}) + "{}"},
        {"folded header", true, "GET /v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\n folded\r\n\r\n"},
    };
    for (const Case& test : cases) {
        RawClient client(service, test.tls);
        ASSERT_TRUE(wait_until([&] { return client.ready(); }, WAIT_MS)) << test.name;
        client.send(test.bytes);
        ASSERT_TRUE(wait_until([&] { return client.closed(); }, WAIT_MS)) << test.name;
        EXPECT_EQ(client.status(), 400) << test.name << ": " << client.received().toStdString();
        EXPECT_TRUE(client.answered()) << test.name;
        EXPECT_FALSE(client.message().isEmpty()) << test.name;
    }
    // A request line longer than any route needs is told so, whole or still arriving.
    for (const QByteArray& ending : {QByteArray(" HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"), QByteArray()}) {
        RawClient client(service);
        ASSERT_TRUE(wait_until([&] { return client.ready(); }, WAIT_MS));
        client.send("GET /v1/health?pad=" + QByteArray(20 * 1024, 'a') + ending);
        ASSERT_TRUE(wait_until([&] { return client.closed(); }, WAIT_MS));
        EXPECT_EQ(client.status(), 414) << client.received().toStdString();
        EXPECT_EQ(client.message(), QStringLiteral("The request line is longer than 8 KiB."));
    }
    // A chunked body that is well formed is read.
    RawClient chunked(service);
    chunked.send(request_head("POST", sign_in_target(service), {"Transfer-Encoding: chunked"}) + "2\r\n{}\r\n0\r\n\r\n");
    ASSERT_TRUE(wait_until([&] { return chunked.answered(); }, WAIT_MS));
    EXPECT_EQ(chunked.status(), 400);
    EXPECT_EQ(chunked.message(), QStringLiteral("INVALID_EMAIL"));
}

TEST(ServiceCrowd, ALargeBodyGetsItsWhole413) {
    TestService service;
    const QString target = QStringLiteral("/v1/accounts:signUp?key=") + service.api_key();
    for (const qsizetype size : {qsizetype(10) * 1024 * 1024, qsizetype(40) * 1024 * 1024}) {
        const ServiceAnswer answer = service.call("POST", target, QByteArray(size, 'x'));
        EXPECT_EQ(answer.status, 413) << size << " " << answer.error.toStdString();
        EXPECT_EQ(answer.message(), QStringLiteral("The request body is larger than 1 MiB."));
        service.forget_connections();
    }
    EXPECT_EQ(service.call("GET", QStringLiteral("/v1/health")).status, 200);
}

}  // namespace
}  // namespace evrelle::testing
