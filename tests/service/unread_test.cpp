// Clients that hold what the service gives them: answers of megabytes nobody reads, and request
// heads that never end, from one address and from several.
#include "beta_support.h"
#include "common/json.h"
#include "raw_client.h"

#include <QFile>
#include <QSslSocket>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <algorithm>
#include <memory>
#include <vector>

namespace evrelle::testing {
namespace {

// The service's resident memory in KiB, from /proc: "VmHWM:" the peak, "VmRSS:" now.
qint64 memory_kib(const TestService& service, const QByteArray& field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(service.pid()));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) return line.mid(field.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// A TLS client that sends its requests and then takes no more than a few KiB of what comes back.
class NonReader {
public:
    // `small_window`: its kernel takes little too (a receive buffer of a few KiB, set before it
    // connects), so that nearly all of an answer stays unsent on the service.
    explicit NonReader(const TestService& service, bool small_window = false) {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setCaCertificates(TestService::ca());
        socket_.setSslConfiguration(config);
        socket_.setReadBufferSize(16 * 1024);
        const quint16 port = quint16(QUrl(service.url()).port());
        if (!small_window) {
            socket_.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
            return;
        }
        const int descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
        const int size = 4096;
        ::setsockopt(descriptor, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        socket_.setSocketDescriptor(descriptor);
        socket_.setPeerVerifyName(QStringLiteral("127.0.0.1"));
        socket_.startClientEncryption();
    }
    bool ready() const { return socket_.isEncrypted(); }
    void send(const QByteArray& bytes) { socket_.write(bytes); }
    // The status of the first answer once its status line is in; 0 before.
    int status() {
        const QByteArray start = socket_.peek(12);
        return start.startsWith("HTTP/1.1 ") ? start.mid(9, 3).toInt() : 0;
    }

private:
    QSslSocket socket_;
};

using ServiceUnread = BetaService;

TEST_F(ServiceUnread, AnswersNobodyReadsHoldBoundedMemory) {
    const QString invitation = accepted();
    Json large = snapshot("a1b2c3d4-0000-4000-8000-000000000001", std::string(8 * 1024 * 1024 - 4096, 'x'));
    ASSERT_EQ(post_large(ann, beta(invitation, "snapshots"), QByteArray::fromStdString(Json{{"snapshot", large}}.dump())).status, 200);
    const qint64 before = memory_kib(service, "VmHWM:");
    ASSERT_GT(before, 0);

    const QByteArray get = request_head("GET", beta(invitation, "snapshots/latest"), {"Authorization: Bearer " + rita.id_token.toUtf8()});
    std::vector<std::unique_ptr<NonReader>> clients;
    for (int index = 0; index < 20; ++index) clients.push_back(std::make_unique<NonReader>(service));
    ASSERT_TRUE(wait_until([&] { return std::all_of(clients.begin(), clients.end(), [](const auto& client) { return client->ready(); }); }, WAIT_MS));
    // One of them pipelines thirty requests: it is given one answer at a time.
    QByteArray pipelined;
    for (int index = 0; index < 30; ++index) pipelined += get;
    clients.front()->send(pipelined);
    for (qsizetype index = 1; index < qsizetype(clients.size()); ++index) clients[index]->send(get);
    ASSERT_TRUE(wait_until([&] { return std::all_of(clients.begin(), clients.end(), [](const auto& client) { return client->status() != 0; }); },
                           scaled(60000)));
    const qint64 peak = memory_kib(service, "VmHWM:");
    // Twenty unread answers of 8 MiB, each held whole and encrypted, grew it by over 350 MiB; the
    // answers being made by the workers account for much of what is left.
    EXPECT_LT(peak - before, 240 * 1024) << "KiB grown from " << before;
    const auto turned_away = std::count_if(clients.begin(), clients.end(), [](const auto& client) { return client->status() == 503; });
    EXPECT_GT(turned_away, 0) << "past the bound, a large answer is turned away";
    EXPECT_LT(turned_away, qsizetype(clients.size()));
    // Small answers still go out to everyone else.
    EXPECT_EQ(service.call("GET", QStringLiteral("/v1/health")).status, 200);
    clients.clear();
    // Once the clients are gone, a large answer is sent again.
    EXPECT_TRUE(wait_until([&] { return as(rita, beta(invitation, "snapshots/latest")).status == 200; }, scaled(30000)));
}

TEST_F(ServiceUnread, OneAccountReadingSlowlyKeepsOnlyItsShareOfTheBound) {
    const QString invitation = accepted();
    Json large = snapshot("a1b2c3d4-0000-4000-8000-000000000002", std::string(8 * 1024 * 1024 - 4096, 'x'));
    ASSERT_EQ(post_large(ann, beta(invitation, "snapshots"), QByteArray::fromStdString(Json{{"snapshot", large}}.dump())).status, 200);
    // Twelve connections of one reader take their copy and read nothing of it.
    const QByteArray get = request_head("GET", beta(invitation, "snapshots/latest"), {"Authorization: Bearer " + rita.id_token.toUtf8()});
    std::vector<std::unique_ptr<NonReader>> clients;
    for (int index = 0; index < 12; ++index) clients.push_back(std::make_unique<NonReader>(service));
    ASSERT_TRUE(wait_until([&] { return std::all_of(clients.begin(), clients.end(), [](const auto& client) { return client->ready(); }); }, WAIT_MS));
    for (const auto& client : clients) client->send(get);
    ASSERT_TRUE(wait_until([&] { return std::all_of(clients.begin(), clients.end(), [](const auto& client) { return client->status() != 0; }); },
                           scaled(60000)));
    EXPECT_EQ(std::count_if(clients.begin(), clients.end(), [](const auto& client) { return client->status() == 200; }), 1);
    // Another account's large answer still goes out, every time.
    for (int round = 0; round < 3; ++round) EXPECT_EQ(as(ann, beta(invitation, "snapshots/latest")).status, 200) << round;
}

TEST_F(ServiceUnread, TheAccountsOfOneAddressGroupShareABoundToo) {
    // Rita and Sam each read a book of Ann's; 8 MiB snapshots, a quarter of the bound on unsent answers.
    const QString for_rita = accepted();
    const QString for_sam = invite(OTHER_DOCUMENT, "sam@example.com");
    ASSERT_EQ(as(sam, beta(for_sam, "claim"), Json::object()).status, 200);
    const std::string content(8 * 1024 * 1024 - 4096, 'x');
    for (const QString& invitation : {for_rita, for_sam}) {
        Json large = snapshot(invitation == for_rita ? "a1b2c3d4-0000-4000-8000-000000000004" : "a1b2c3d4-0000-4000-8000-000000000005",
                              content);
        large["document_id"] = invitation == for_rita ? DOCUMENT : OTHER_DOCUMENT;
        ASSERT_EQ(post_large(ann, beta(invitation, "snapshots"), QByteArray::fromStdString(Json{{"snapshot", large}}.dump())).status, 200);
    }
    // Every connection here is of one address group (loopback). Ann and Rita each leave one copy
    // unread: together half the bound, all one group may hold.
    struct Holder {
        const TestService::Session* who;
        QString invitation;
    };
    const Holder holders[] = {{&ann, for_rita}, {&rita, for_rita}, {&sam, for_sam}};
    std::vector<std::unique_ptr<NonReader>> clients;
    for (const Holder& holder : holders) {
        clients.push_back(std::make_unique<NonReader>(service, true));
        ASSERT_TRUE(wait_until([&] { return clients.back()->ready(); }, WAIT_MS));
        clients.back()->send(request_head("GET", beta(holder.invitation, "snapshots/latest"),
                                          {"Authorization: Bearer " + holder.who->id_token.toUtf8()}));
        ASSERT_TRUE(wait_until([&] { return clients.back()->status() != 0; }, scaled(60000)));
    }
    EXPECT_EQ(clients[0]->status(), 200);
    EXPECT_EQ(clients[1]->status(), 200);
    // Sam holds nothing and the bound is half free, but his group has its share: turned away.
    EXPECT_EQ(clients[2]->status(), 503);
    clients.clear();
    EXPECT_TRUE(wait_until([&] { return as(sam, beta(for_sam, "snapshots/latest")).status == 200; }, scaled(30000)));
}

TEST_F(ServiceUnread, AnswersJustUnderAMebibyteCountAgainstTheBoundToo) {
    const QString invitation = accepted();
    Json large = snapshot("a1b2c3d4-0000-4000-8000-000000000003", std::string(1000 * 1000, 'x'));
    ASSERT_EQ(post_large(ann, beta(invitation, "snapshots"), QByteArray::fromStdString(Json{{"snapshot", large}}.dump())).status, 200);
    const qint64 before = memory_kib(service, "VmRSS:");
    ASSERT_GT(before, 0);
    const QByteArray get = request_head("GET", beta(invitation, "snapshots/latest"), {"Authorization: Bearer " + rita.id_token.toUtf8()});
    std::vector<std::unique_ptr<NonReader>> clients;
    for (int index = 0; index < 40; ++index) clients.push_back(std::make_unique<NonReader>(service));
    ASSERT_TRUE(wait_until([&] { return std::all_of(clients.begin(), clients.end(), [](const auto& client) { return client->ready(); }); }, WAIT_MS));
    // Each pipelines four requests: it is given one answer at a time, and past the reader's share
    // of what waits to be sent (what the kernel took no longer counts) the answers are turned away.
    for (const auto& client : clients) client->send(get + get + get + get);
    ASSERT_TRUE(wait_until([&] { return std::all_of(clients.begin(), clients.end(), [](const auto& client) { return client->status() != 0; }); },
                           scaled(60000)));
    const auto served = std::count_if(clients.begin(), clients.end(), [](const auto& client) { return client->status() == 200; });
    EXPECT_GT(served, 0);
    // How many are turned away depends on how much of each answer the kernel's socket buffers took
    // (that no longer counts), so only the service's memory is held to a bound here.
    EXPECT_LT(memory_kib(service, "VmRSS:") - before, 200 * 1024) << "KiB grown from " << before;
    EXPECT_EQ(as(ann, beta(invitation, "snapshots/latest")).status, 200);
}

TEST(ServiceSlots, NoAddressHoldsTheSlotsAndTheOldestHeadGivesWay) {
    // Twenty slots: one address may hold ten of them.
    TestService service(TestServiceOptions{false, 60, {QStringLiteral("--max-connections"), QStringLiteral("20")}});
    ASSERT_TRUE(service.running());
    const QByteArray unfinished = "GET /v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    const auto hold = [&](const QString& from, int count) {
        std::vector<std::unique_ptr<RawClient>> held;
        for (int index = 0; index < count; ++index) {
            held.push_back(std::make_unique<RawClient>(service, true, from));
            EXPECT_TRUE(wait_until([&] { return held.back()->settled(); }, WAIT_MS));
            held.back()->send(unfinished);
        }
        return held;
    };
    const auto open = [](const std::vector<std::unique_ptr<RawClient>>& held) {
        return std::count_if(held.begin(), held.end(), [](const auto& client) { return !client->closed(); });
    };
    // Thirty unfinished heads from one address: it keeps no more than ten.
    const std::vector<std::unique_ptr<RawClient>> greedy = hold(QStringLiteral("127.0.0.2"), 30);
    EXPECT_TRUE(wait_until([&] { return open(greedy) <= 10; }, WAIT_MS)) << open(greedy);
    // Another address fills the rest; a third client is still served, in place of the oldest head.
    const std::vector<std::unique_ptr<RawClient>> second = hold(QStringLiteral("127.0.0.4"), 10);
    RawClient newcomer(service, true, QStringLiteral("127.0.0.3"));
    ASSERT_TRUE(wait_until([&] { return newcomer.ready(); }, WAIT_MS));
    newcomer.send(request_head("GET", QStringLiteral("/v1/health")));
    ASSERT_TRUE(wait_until([&] { return newcomer.answered(); }, WAIT_MS));
    EXPECT_EQ(newcomer.status(), 200);
    EXPECT_TRUE(wait_until([&] { return greedy[20]->closed(); }, WAIT_MS)) << "the oldest head gave way";
}

}  // namespace
}  // namespace evrelle::testing
