// A proxy in front of the service names each client in a PROXY header: only a trusted proxy may,
// it must, and the client it names is whom every per-address rule counts.
#include "raw_client.h"
#include "service/proxy_header.h"
#include "service_test_support.h"
#include "support/test_support.h"

#include <QHostAddress>
#include <QUuid>
#include <algorithm>
#include <memory>
#include <tuple>
#include <vector>
#include <gtest/gtest.h>

namespace evrelle::testing {
namespace {

using service::ProxyHeader;

// A version 2 header: PROXY (or LOCAL) over TCP with the given family and address block.
QByteArray proxy_v2(quint8 version_command, quint8 family, const QByteArray& addresses) {
    // The signature has a zero byte in fifth place, so its length of 12 is given; read as a plain
    // C string it would end after four bytes.
    QByteArray header = QByteArray("\r\n\r\n\0\r\nQUIT\n", 12);
    header += char(version_command);
    header += char(family);
    // The length is two bytes, high byte first, and counts only what follows the 16 fixed bytes:
    // 1000 becomes 0x03 0xe8.
    header += char(addresses.size() >> 8);
    header += char(addresses.size() & 0xff);
    return header + addresses;
}

// 0x21 as the first argument is version 2 with the command PROXY. The second is the family: 0x11
// for TCP over IPv4 and 0x21 for TCP over IPv6.
QByteArray proxy_v2_from(const QString& client) {
    const QHostAddress address(client);
    // Source, destination, source port, destination port.
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        const QByteArray source = QByteArray::fromHex(QByteArray::number(address.toIPv4Address(), 16).rightJustified(8, '0'));
        return proxy_v2(0x21, 0x11, source + QByteArray::fromHex("0a000001d43101bb"));
    }
    const Q_IPV6ADDR ip = address.toIPv6Address();
    // 16 bytes of source, 16 of destination (15 zeros and a one, which is ::1) and 4 of ports: 36
    // in all, against 12 for IPv4.
    return proxy_v2(0x21, 0x21, QByteArray(reinterpret_cast<const char*>(ip.c), 16) + QByteArray(15, '\0') + '\1' + QByteArray::fromHex("d43101bb"));
}

TEST(ProxyHeaderReading, TakesExactlyTheHeaderAndRefusesWhatIsNone) {
    // The first bytes of a TLS handshake record, used as what follows a header and as input that
    // has none.
    const QByteArray tls = QByteArray::fromHex("160301");
    struct Case {
        const char* name;
        QByteArray bytes;
        // Incomplete means that more bytes could still make a header, as with "PRO" or a signature
        // cut after seven bytes. Invalid means that none could: a wrong fifth byte decides it at
        // once, and so does passing the bound without an end.
        ProxyHeader::State state;
        // Bytes the header itself takes, without what follows it. This and client are compared for
        // Complete only; the other cases fill them with 0 and nothing.
        qsizetype length;
        QString client;
    };
    const QByteArray four = proxy_v1_from(QStringLiteral("203.0.113.7"));
    const QByteArray six = proxy_v2_from(QStringLiteral("2001:db8::5"));
    // A version 2 length is 16 fixed bytes plus the block: 16 + 12 = 28 for IPv4, 16 + 36 = 52 for
    // IPv6, 16 + 12 + 5 = 33 with the five-byte extension and 16 for LOCAL, which has no block.
    // "PROXY UNKNOWN" with its line end is 13 + 2 = 15.
    const std::vector<Case> cases{
        {"v1 TCP4, TLS behind it", four + tls, ProxyHeader::State::Complete, four.size(), QStringLiteral("203.0.113.7")},
        {"v1 TCP6", proxy_v1_from(QStringLiteral("2001:db8::5")), ProxyHeader::State::Complete, proxy_v1_from(QStringLiteral("2001:db8::5")).size(), QStringLiteral("2001:db8::5")},
        {"v1 UNKNOWN", "PROXY UNKNOWN\r\n", ProxyHeader::State::Complete, 15, {}},
        {"v1 cut short", four.left(20), ProxyHeader::State::Incomplete, 0, {}},
        {"v1 first bytes", "PRO", ProxyHeader::State::Incomplete, 0, {}},
        {"v1 without CR", "PROXY TCP4 1.2.3.4 1.2.3.5 1 2\n", ProxyHeader::State::Invalid, 0, {}},
        {"v1 bad address", "PROXY TCP4 1.2.3.400 1.2.3.5 1 2\r\n", ProxyHeader::State::Invalid, 0, {}},
        {"v1 short address", "PROXY TCP4 10.1 1.2.3.5 1 2\r\n", ProxyHeader::State::Invalid, 0, {}},
        {"v1 IPv6 as TCP4", "PROXY TCP4 ::1 ::1 1 2\r\n", ProxyHeader::State::Invalid, 0, {}},
        {"v1 port too large", "PROXY TCP4 1.2.3.4 1.2.3.5 65536 2\r\n", ProxyHeader::State::Invalid, 0, {}},
        {"v1 a field missing", "PROXY TCP4 1.2.3.4 1.2.3.5 1\r\n", ProxyHeader::State::Invalid, 0, {}},
        {"v1 longer than 107 bytes", "PROXY TCP6 " + QByteArray(120, 'f'), ProxyHeader::State::Invalid, 0, {}},
        {"v2 IPv4", proxy_v2_from(QStringLiteral("198.51.100.9")) + tls, ProxyHeader::State::Complete, 28, QStringLiteral("198.51.100.9")},
        {"v2 IPv6", six + tls, ProxyHeader::State::Complete, 52, QStringLiteral("2001:db8::5")},
        {"v2 with an extension", proxy_v2(0x21, 0x11, QByteArray(12, '\1') + QByteArray::fromHex("0400020000")), ProxyHeader::State::Complete, 33, QStringLiteral("1.1.1.1")},
        {"v2 LOCAL", proxy_v2(0x20, 0x00, {}), ProxyHeader::State::Complete, 16, {}},
        {"v2 cut in its addresses", six.left(30), ProxyHeader::State::Incomplete, 0, {}},
        {"v2 cut in its signature", six.left(7), ProxyHeader::State::Incomplete, 0, {}},
        {"v2 signature wrong", "\r\n\r\nX", ProxyHeader::State::Invalid, 0, {}},
        {"v2 version 1", proxy_v2(0x11, 0x11, QByteArray(12, '\1')), ProxyHeader::State::Invalid, 0, {}},
        {"v2 unknown command", proxy_v2(0x22, 0x11, QByteArray(12, '\1')), ProxyHeader::State::Invalid, 0, {}},
        {"v2 UDP", proxy_v2(0x21, 0x12, QByteArray(12, '\1')), ProxyHeader::State::Invalid, 0, {}},
        {"v2 addresses too short", proxy_v2(0x21, 0x21, QByteArray(12, '\1')), ProxyHeader::State::Invalid, 0, {}},
        {"v2 longer than the bound", proxy_v2(0x21, 0x11, QByteArray(1000, '\1')), ProxyHeader::State::Invalid, 0, {}},
        {"TLS without a header", tls, ProxyHeader::State::Invalid, 0, {}},
        {"HTTP without a header", "GET / HTTP/1.1\r\n", ProxyHeader::State::Invalid, 0, {}},
    };
    for (const Case& test : cases) {
        const ProxyHeader header = service::read_proxy_header(test.bytes);
        EXPECT_EQ(header.state, test.state) << test.name;
        if (test.state != ProxyHeader::State::Complete) continue;
        EXPECT_EQ(header.length, test.length) << test.name;
        // A complete header may name nobody, as UNKNOWN and LOCAL do. The client is then a null
        // address, which an empty string stands for in the table.
        EXPECT_EQ(header.client.isNull() ? QString() : header.client.toString(), test.client) << test.name;
    }
}

TEST(ProxyHeaderReading, TrustedPeersAreMatchedByPrefix) {
    // The list mixes prefixes with a bare address, which matches only itself, and has a space
    // after one comma that must not matter.
    const auto subnets = service::parse_subnets(QStringLiteral("10.0.0.0/8, ::1,2001:db8::/32"));
    ASSERT_TRUE(subnets);
    const std::vector<std::pair<const char*, bool>> peers{
        {"10.200.1.1", true}, {"::ffff:10.0.0.9", true}, {"11.0.0.1", false}, {"::1", true},
        {"127.0.0.1", false}, {"2001:db8:ffff::1", true}, {"2001:db9::1", false}};
    for (const auto& [peer, trusted] : peers) EXPECT_EQ(service::in_subnets(QHostAddress(QString::fromLatin1(peer)), *subnets), trusted) << peer;
    // Prefixes one bit longer than their address (32 and 128 bits), a host name, and a trailing
    // comma that leaves an empty entry. One bad entry fails the whole list.
    for (const char* wrong : {"10.0.0.0/33", "proxy.example.com", "10.0.0.1,", "::1/129"}) {
        QString named;
        EXPECT_FALSE(service::parse_subnets(QString::fromLatin1(wrong), &named)) << wrong;
    }
}

// A service behind a proxy on 127.0.0.1; any other address of loopback is a stranger.
TestService proxied_service(const QStringList& more = {}) {
    // The service is built directly in the caller's variable, without a move, because the return
    // value is a temporary made in the return statement.
    return TestService(TestServiceOptions{false, 60, QStringList{QStringLiteral("--proxy-from"), QStringLiteral("127.0.0.1")} + more});
}

TEST(ServiceProxy, EveryLimitCountsTheClientTheProxyNames) {
    TestService service = proxied_service({QStringLiteral("--report-daily-limit"), QStringLiteral("1")});
    ASSERT_TRUE(service.running());
    // Each call opens a connection of its own, as the header comes once, ahead of the TLS
    // handshake, and names the client for that connection.
    const auto report = [&](const QByteArray& header) {
        RawClient client(service, true, {}, header);
        EXPECT_TRUE(wait_until([&] { return client.ready(); }, WAIT_MS));
        // A new id every time: with a repeated one, a report could be answered as a retry of a
        // stored one and the daily limit would not show.
        const QByteArray body = QByteArray::fromStdString(
            Json{{"schemaVersion", 1}, {"area", "Writing / Editor"}, {"trying", "Typing a chapter"}, {"happened", "The caret jumped"},
                 {"diagnostics", Json::object()}, {"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()}}
                .dump());
        client.send(request_head("POST", QStringLiteral("/v1/problem-reports"),
                                 {"Content-Type: application/json", "Content-Length: " + QByteArray::number(body.size())}) + body);
        EXPECT_TRUE(wait_until([&] { return client.answered(); }, WAIT_MS));
        return client.status();
    };
    // One report a day per client: each step is the client's first unless it says otherwise.
    const std::vector<std::tuple<const char*, QByteArray, int>> steps{
        {"v1 names a client", proxy_v1_from(QStringLiteral("203.0.113.7")), 200},
        {"v2 names the same client", proxy_v2_from(QStringLiteral("203.0.113.7")), 429},
        {"another client through the same proxy", proxy_v2_from(QStringLiteral("203.0.113.8")), 200},
        {"an IPv6 client", proxy_v1_from(QStringLiteral("2001:db8:1:2::5")), 200},
        {"another address of its /64", proxy_v2_from(QStringLiteral("2001:db8:1:2:ffff::9")), 429},
        {"the next /64", proxy_v1_from(QStringLiteral("2001:db8:1:3::5")), 200},
        {"the proxy's own health check", proxy_v2(0x20, 0x00, {}), 200},
    };
    // The steps share one service and must run in this order, as a 429 needs the 200 before it to
    // have used up the day's single report. IPv6 clients are counted by their first 64 bits:
    // 2001:db8:1:2::5 and 2001:db8:1:2:ffff::9 are one client, 2001:db8:1:3::5 is another.
    for (const auto& [name, header, status] : steps) EXPECT_EQ(report(header), status) << name;
    // A LOCAL header names no client, so that report is counted for the connection's own address.
    // Exactly one such row also shows that no named client's report was put down to the proxy.
    EXPECT_EQ(store_number(service, "SELECT COUNT(*) FROM problem_reports WHERE client = '127.0.0.1'"), 1);
}

TEST(ServiceProxy, OnlyATrustedProxySendsAHeaderAndItMust) {
    TestService service = proxied_service();
    ASSERT_TRUE(service.running());
    const QString stranger = QStringLiteral("127.0.0.2");
    struct Case {
        const char* name;
        QString from;
        bool tls;
        // Sent as the first bytes of the connection, before any TLS.
        QByteArray preamble;
        int status;  // 0: closed without an answer
    };
    const std::vector<Case> cases{
        {"the proxy sends TLS at once", {}, true, {}, 0},
        {"the proxy sends HTTP at once", {}, false, request_head("GET", QStringLiteral("/v1/health")), 0},
        {"the proxy sends nothing until the header's deadline", {}, false, {}, 0},
        {"a malformed header", {}, false, "PROXY TCP4 203.0.113.300 10.0.0.1 1 443\r\n", 0},
        {"a v1 line that never ends", {}, false, "PROXY TCP6 " + QByteArray(200, '1'), 0},
        {"a v2 header past the bound", {}, false, proxy_v2(0x21, 0x11, QByteArray(2000, '\1')), 0},
        {"a stranger's v1 header", stranger, false, proxy_v1_from(QStringLiteral("203.0.113.7")), 400},
        {"a stranger's v2 header", stranger, false, proxy_v2_from(QStringLiteral("203.0.113.7")), 400},
    };
    for (const Case& test : cases) {
        RawClient client(service, test.tls, test.from, test.preamble);
        // Waits for either ending, so a wrong one shows as a wrong status and not as a timeout.
        // The silent case ends only when the service gives up on the header, which must happen
        // within WAIT_MS.
        ASSERT_TRUE(wait_until([&] { return client.closed() || client.answered(); }, WAIT_MS)) << test.name;
        EXPECT_EQ(client.status(), test.status) << test.name;
        if (test.status == 0) {
            // Status 0 alone would also fit a fragment that is no HTTP answer; the proxy must get
            // no byte at all.
            EXPECT_TRUE(client.received().isEmpty()) << test.name;
        }
    }
    // Inside TLS, a stranger's header is a request line the service does not read.
    RawClient inside(service, true, stranger);
    ASSERT_TRUE(wait_until([&] { return inside.ready(); }, WAIT_MS));
    // A complete, valid request follows the header, so the 400 is due to the header line in front
    // of it.
    inside.send(proxy_v1_from(QStringLiteral("203.0.113.7")) + request_head("GET", QStringLiteral("/v1/health")));
    ASSERT_TRUE(wait_until([&] { return inside.answered(); }, WAIT_MS));
    EXPECT_EQ(inside.status(), 400);
}

TEST(ServiceProxy, SlotsAreSharedByTheAddressGroupOfTheNamedClient) {
    // Eight slots: one address group may hold four.
    TestService service = proxied_service({QStringLiteral("--max-connections"), QStringLiteral("8")});
    ASSERT_TRUE(service.running());
    // The blank line that ends a request head is left out, so the service goes on waiting and the
    // connection keeps its slot.
    const QByteArray unfinished = "GET /v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    // Appends 1, 2, 3 and so on to the network, so each connection names another client of the
    // same /64. The result must be kept: it owns the clients, and dropping it would end their
    // connections.
    const auto hold = [&](const QString& network, int count) {
        std::vector<std::unique_ptr<RawClient>> held;
        for (int index = 1; index <= count; ++index) {
            held.push_back(std::make_unique<RawClient>(service, true, QString(), proxy_v2_from(network + QString::number(index))));
            // Each connection settles before the next one starts, so the order in the vector is
            // the order of arrival. The check for the oldest heads, entries 0 and 1, relies on it.
            EXPECT_TRUE(wait_until([&] { return held.back()->settled(); }, WAIT_MS));
            held.back()->send(unfinished);
        }
        return held;
    };
    const auto open = [](const std::vector<std::unique_ptr<RawClient>>& held) {
        return std::count_if(held.begin(), held.end(), [](const auto& client) { return !client->closed(); });
    };
    // Six clients of one /64, all through the proxy's one address: the group keeps four.
    const auto crowd = hold(QStringLiteral("2001:db8:1:2::"), 6);
    // The fifth and the sixth client each push out one earlier connection, 6 - 2 = 4. The client
    // learns of a close with some delay, hence the wait.
    EXPECT_TRUE(wait_until([&] { return open(crowd) == 4; }, WAIT_MS)) << open(crowd);
    EXPECT_TRUE(crowd[0]->closed() && crowd[1]->closed()) << "the oldest heads gave way";
    // Another /64 is a group of its own: it takes its slots without closing the crowd's.
    const auto others = hold(QStringLiteral("2001:db8:1:3::"), 3);
    // The missing blank line: it completes the head sent by hold(), and the request can be
    // answered.
    others.back()->send("\r\n");
    ASSERT_TRUE(wait_until([&] { return others.back()->answered(); }, WAIT_MS));
    EXPECT_EQ(others.back()->status(), 200);
    // 4 + 3 = 7 of the 8 slots are taken, so the second group had no need of a slot from the
    // first, even with that one at its limit.
    EXPECT_EQ(open(crowd), 4);
    // The answered connection counts as well: an HTTP/1.1 connection stays open after its answer
    // unless one side asks to close it.
    EXPECT_EQ(open(others), 3);
}

}  // namespace
}  // namespace evrelle::testing
