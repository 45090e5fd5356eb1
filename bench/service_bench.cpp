// evrelle-service's two costs an author waits for: signing in (Argon2id at the interactive cost,
// meant to stay under 400 ms) and an authenticated request, which is always a token exchange
// followed by the request itself (meant to stay under 20 ms). Each is measured twice: in process,
// as CPU time of the service's own work, and end to end over HTTPS against the real program on
// loopback, as wall time (a client's new TLS session included).
#include "common/json.h"
#include "service/database.h"
#include "service/admin_routes.h"
#include "service/server.h"
#include "service/store.h"
#include "service/state.h"
#include "bench_main.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QElapsedTimer>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

using namespace evrelle;
using namespace evrelle::service;

namespace {

// The in-process states, the started program and every request that names a key must agree on this
// value.
const QByteArray API_KEY = "bench-key";
const QString EMAIL = QStringLiteral("author@example.com");
const QString PASSWORD = QStringLiteral("a long enough password");

// For requests handed straight to route(), without a network. The content type is added here
// because a form body, as the token exchange sends, needs another one than JSON.
Request post(const QByteArray& target, const QByteArray& body, const QByteArray& type = "application/json") {
    Request request = Request::make("POST", target, body);
    request.headers.append({"content-type", type});
    return request;
}

// Sign-up and sign-in send the same body, so the account made during set-up is the one the
// benchmarks sign in to.
QByteArray credentials() {
    return QByteArray::fromStdString(Json{{"email", EMAIL.toStdString()}, {"password", PASSWORD.toStdString()},
                                          {"returnSecureToken", true}}.dump());
}

// The folder is declared before the state whose data it holds, so it is removed only after the
// state is destroyed. The refresh token is the one from sign-up until the exchange benchmark
// replaces it.
struct InProcess {
    QTemporaryDir folder;
    std::unique_ptr<ServiceState> state;
    QString refresh_token;

    InProcess() {
        state = std::make_unique<ServiceState>(ServiceSettings{folder.path(), API_KEY, 60, true});
        const Response created = route(post("/v1/accounts:signUp?key=" + API_KEY, credentials()), *state);
        refresh_token = json_text(*parse_json(created.body), "refreshToken");
    }
};

InProcess& in_process() {
    // Made on first use and shared by the in-process benchmarks, so the sign-up happens once and
    // before a timed loop begins.
    static InProcess* service = new InProcess;
    return *service;
}

void BM_SignInInProcess(benchmark::State& bench) {
    InProcess& service = in_process();
    // Built once outside the loop, so an iteration holds only the routing and the work of the
    // sign-in itself.
    const Request request = post("/v1/accounts:signInWithPassword?key=" + API_KEY, credentials());
    for (auto _ : bench) {
        const Response answer = route(request, *service.state);
        if (answer.status != 200) bench.SkipWithError("sign-in refused");
    }
}
BENCHMARK(BM_SignInInProcess)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ExchangeAndAccountInProcess(benchmark::State& bench) {
    InProcess& service = in_process();
    for (auto _ : bench) {
        const Response exchanged = route(post("/v1/token?key=" + API_KEY,
                                              "grant_type=refresh_token&refresh_token=" + service.refresh_token.toUtf8(),
                                              "application/x-www-form-urlencoded"),
                                         *service.state);
        const std::optional<Json> answer = parse_json(exchanged.body);
        // Each round spends the token that the round before received. It is kept in the shared
        // service and not in a local, because the library may call this function several times
        // with growing iteration counts, and each call must go on from the latest token.
        service.refresh_token = json_text(*answer, "refresh_token");
        Request account = Request::make("GET", "/v1/account");
        account.headers.append({"authorization", "Bearer " + json_text(*answer, "id_token").toUtf8()});
        if (route(account, *service.state).status != 200) bench.SkipWithError("account refused");
    }
}
BENCHMARK(BM_ExchangeAndAccountInProcess)->Unit(benchmark::kMillisecond);

// The real program on loopback, with a certificate from a throwaway authority.
struct OverHttps {
    // Declared first and so destroyed last: the certificate and the data folder of the running
    // program lie in here and must outlast the process.
    QTemporaryDir folder;
    QProcess process;
    QString url;
    QNetworkAccessManager network;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    QString refresh_token;

    // The order matters: the script has to finish writing the certificate before the authority is
    // read and the program started, and the sign-up needs the address the program prints.
    // QProcess::execute waits for the script to end.
    OverHttps() {
        const QDir dir(folder.path());
        QProcess::execute(QStringLiteral(EVRELLE_SOURCE_DIR "/scripts/service-cert"), {dir.filePath(QStringLiteral("cert"))});
        // Replaces the list of authorities for these connections, so the server's certificate is
        // verified as usual, against the throwaway authority alone.
        tls.setCaCertificates(QSslCertificate::fromPath(dir.filePath(QStringLiteral("cert/ca.pem"))));
        process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/evrelle-service"),
                      {QStringLiteral("--data"), dir.filePath(QStringLiteral("data")), QStringLiteral("--cert"),
                       dir.filePath(QStringLiteral("cert/server.pem")), QStringLiteral("--key"),
                       dir.filePath(QStringLiteral("cert/server.key")), QStringLiteral("--api-key"), QString::fromLatin1(API_KEY),
                       QStringLiteral("--verify-at-sign-up")});
        // The program's first line of output tells that it listens and where: everything after the
        // first space is taken as the address, so "ready X" gives "X". If nothing arrives within
        // 20 seconds the address stays empty.
        if (process.waitForReadyRead(20000)) url = QString::fromUtf8(process.readLine().trimmed()).section(QLatin1Char(' '), 1);
        refresh_token = json_text(send("/v1/accounts:signUp?key=" + API_KEY, credentials()), "refreshToken");
    }
    ~OverHttps() {
        // Asks the program to end and gives it up to five seconds, before the members, and with
        // them the data folder, are destroyed.
        process.terminate();
        process.waitForFinished(5000);
    }

    // Makes one request and waits for its answer. The HTTP status is not passed on, and an answer
    // that is not JSON comes back as an empty Json, so callers recognise success by a field they
    // expect, such as idToken or email.
    Json send(const QByteArray& target, const QByteArray& body, const QByteArray& type = "application/json",
              const QByteArray& bearer = {}) {
        QNetworkRequest request(QUrl(url + QString::fromUtf8(target)));
        request.setSslConfiguration(tls);
        request.setHeader(QNetworkRequest::ContentTypeHeader, type);
        if (!bearer.isEmpty()) request.setRawHeader("Authorization", "Bearer " + bearer);
        // A null body means GET. QByteArray() is null, whereas an empty but non-null one such as
        // QByteArray("") would be posted.
        QNetworkReply* reply = body.isNull() ? network.get(request) : network.post(request, body);
        // The nested loop runs all of this thread's events, not only this reply's. The crowd of
        // Repeater clients depends on that: they send and receive while a call waits here.
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const std::optional<Json> answer = parse_json(reply->readAll());
        reply->deleteLater();
        return answer ? *answer : Json();
    }
};

OverHttps& over_https() {
    static OverHttps* service = [] {
        auto* made = new OverHttps;
        // A process and a network manager need the application object, so the deletion is
        // registered to run before that ends; a plain static object would be destroyed only after
        // main has returned.
        evrelle::bench::before_application_ends([made] { delete made; });
        return made;
    }();
    return *service;
}

void BM_SignInOverHttps(benchmark::State& bench) {
    OverHttps& service = over_https();
    for (auto _ : bench) {
        if (json_text(service.send("/v1/accounts:signInWithPassword?key=" + API_KEY, credentials()), "idToken").isEmpty()) {
            bench.SkipWithError("sign-in refused");
        }
    }
}
// The work is done in another process, which this thread's CPU time would not show; hence the wall
// time.
BENCHMARK(BM_SignInOverHttps)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_ExchangeAndAccountOverHttps(benchmark::State& bench) {
    OverHttps& service = over_https();
    for (auto _ : bench) {
        const Json exchanged = service.send("/v1/token?key=" + API_KEY,
                                            "grant_type=refresh_token&refresh_token=" + service.refresh_token.toUtf8(),
                                            "application/x-www-form-urlencoded");
        service.refresh_token = json_text(exchanged, "refresh_token");
        const Json account = service.send("/v1/account", QByteArray(), "application/json", json_text(exchanged, "id_token").toUtf8());
        if (json_text(account, "email") != EMAIL) bench.SkipWithError("account refused");
    }
}
// One sample is two requests, the exchange and the account, since that pair is what an
// authenticated request costs a client.
BENCHMARK(BM_ExchangeAndAccountOverHttps)->Unit(benchmark::kMillisecond)->UseRealTime();

// One keep-alive TLS client that sends its request again as soon as the last one is answered
// whole, or a second after a 503.
struct Repeater {
    QSslSocket socket;
    QByteArray request;
    // Bytes not yet used up: part of an answer, or one whole answer and the start of the next.
    QByteArray received;
    // Both counters belong to the caller, are shared by the whole crowd and must outlive its
    // clients.
    int* answered = nullptr;
    int* busy = nullptr;

    Repeater(OverHttps& service, QByteArray text, int* ok, int* refused) : request(std::move(text)), answered(ok), busy(refused) {
        socket.setSslConfiguration(service.tls);
        // The first request waits for the end of the TLS handshake; from then on each complete
        // answer triggers the next one, so a client has at most one request under way.
        QObject::connect(&socket, &QSslSocket::encrypted, [this] { socket.write(request); });
        QObject::connect(&socket, &QSslSocket::readyRead, [this] { read(); });
        const QUrl url(service.url);
        socket.connectToHostEncrypted(url.host(), quint16(url.port()));
    }
    // readyRead says only that some bytes came, not that an answer is whole. The loop takes off as
    // many complete answers as the buffer holds and leaves the rest for the next call.
    void read() {
        received += socket.readAll();
        for (;;) {
            const qsizetype end = received.indexOf("\r\n\r\n");
            if (end < 0) return;
            const QByteArray head = received.left(end).toLower();
            // The header is searched in lower case because its spelling is free in HTTP. The name
            // with its colon is 15 characters long, so "content-length: 42" yields 42; without the
            // header the body counts as empty.
            const qsizetype at = head.indexOf("content-length:");
            const qsizetype length = at < 0 ? 0 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toLongLong();
            // The 4 is the blank line that ends the headers: with `end` at 100 and a length of 50,
            // the answer is whole at 154 bytes.
            if (received.size() < end + 4 + length) return;
            const bool refused = received.startsWith("HTTP/1.1 503");
            ++*(refused ? busy : answered);
            received.remove(0, end + 4 + length);
            // A refused client comes back after the Retry-After second, as the program does.
            if (refused) {
                // The socket is the timer's context: if the client is destroyed within that
                // second, the call is dropped and does not reach a dead object.
                QTimer::singleShot(1000, &socket, [this] { socket.write(request); });
            } else {
                socket.write(request);
            }
        }
    }
};

// Takes its samples by value because it sorts them. The index is rounded down and capped at the
// last sample: 200 samples at 0.99 give index 198, the second largest, and a share of 1 gives the
// largest.
double percentile(std::vector<double> samples, double share) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, size_t(share * double(samples.size())))];
}

// 200 clients signing in without pause while an author reads the account and a monitor the
// health route: those two must not wait behind the passwords (p99 meant to stay within 100 ms).
void BM_AccountAndHealthWhileTwoHundredSignIn(benchmark::State& bench) {
    OverHttps& service = over_https();
    // Signed in before the crowd exists, so the author's own sign-in does not queue behind the
    // others.
    const QByteArray id_token = json_text(service.send("/v1/accounts:signInWithPassword?key=" + API_KEY, credentials()), "idToken").toUtf8();
    const QByteArray body = credentials();
    // Written out as raw HTTP because the Repeater puts it on its socket as it stands; the length
    // therefore has to be computed from the body here.
    const QByteArray sign_in = "POST /v1/accounts:signInWithPassword?key=" + API_KEY + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                               "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    int signed_in = 0;
    int busy = 0;
    std::vector<std::unique_ptr<Repeater>> crowd;
    // The constructor only starts the connection. Handshakes and sign-ins advance while the calls
    // to send() below run the event loop, so the crowd works exactly while the author and the
    // monitor wait.
    for (int index = 0; index < 200; ++index) crowd.push_back(std::make_unique<Repeater>(service, sign_in, &signed_in, &busy));
    QElapsedTimer crowd_time;
    crowd_time.start();
    std::vector<double> account_ms;
    std::vector<double> health_ms;
    for (auto _ : bench) {
        QElapsedTimer timer;
        timer.start();
        if (json_text(service.send("/v1/account", QByteArray(), "application/json", id_token), "email") != EMAIL) {
            bench.SkipWithError("account refused");
        }
        account_ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        timer.restart();
        if (json_text(service.send("/v1/health", QByteArray()), "status") != QLatin1String("ok")) bench.SkipWithError("health failed");
        health_ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    // Taken before the crowd is dismissed, so the rates cover the time in which the clients could
    // work, their handshakes included.
    const double seconds = double(crowd_time.elapsed()) / 1000;
    crowd.clear();
    bench.counters["account_p99_ms"] = percentile(account_ms, 0.99);
    bench.counters["health_p99_ms"] = percentile(health_ms, 0.99);
    bench.counters["sign_ins_per_s"] = double(signed_in) / seconds;
    bench.counters["busy_per_s"] = double(busy) / seconds;
}
BENCHMARK(BM_AccountAndHealthWhileTwoHundredSignIn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);

// A new client's first answer (its TLS handshake included) with 0 or 100 silent TCP connections
// open: the silent ones are meant to add at most 100 ms.
void BM_FirstAnswerBesideSilentConnections(benchmark::State& bench) {
    OverHttps& service = over_https();
    const QUrl url(service.url);
    for (auto _ : bench) {
        // Opening the silent connections is set-up and not part of the answer being timed.
        bench.PauseTiming();
        std::vector<std::unique_ptr<QTcpSocket>> silent;
        for (int64_t index = 0; index < bench.range(0); ++index) {
            silent.push_back(std::make_unique<QTcpSocket>());
            silent.back()->connectToHost(url.host(), quint16(url.port()));
        }
        for (const auto& socket : silent) socket->waitForConnected(5000);
        // Without this the network manager could reuse the kept-alive connection of an earlier
        // request, and the sample would lack the TLS handshake it is meant to include.
        service.network.clearConnectionCache();
        bench.ResumeTiming();
        if (json_text(service.send("/v1/health", QByteArray()), "status") != QLatin1String("ok")) bench.SkipWithError("health failed");
    }
}
BENCHMARK(BM_FirstAnswerBesideSilentConnections)->Arg(0)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// The service's peak resident memory in MB, and its reset.
double peak_mb(const OverHttps& service) {
    QFile status(QStringLiteral("/proc/%1/status").arg(service.process.processId()));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
}

// Starts the high-water mark anew, as otherwise the peak would still show what earlier benchmarks
// drove the same process to.
void reset_peak(const OverHttps& service) {
    QFile reset(QStringLiteral("/proc/%1/clear_refs").arg(service.process.processId()));
    if (reset.open(QIODevice::WriteOnly)) reset.write("5");
}

// Runs the event loop until `done` holds, a minute at most.
void wait_for(const std::function<bool()>& done) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] { if (done()) loop.quit(); });
    poll.start(20);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
}

// 50 clients without a token each sending 17 MiB to the publishing upload: the service's peak
// resident memory (meant to stay within 300 MB) while it refuses them from their headers.
void BM_PeakMemoryOfTokenlessUploads(benchmark::State& bench) {
    OverHttps& service = over_https();
    const QUrl url(service.url);
    // 17 * 1024 * 1024 is 17825792, the Content-Length written out in the request below; the two
    // must change together.
    const qint64 size = 17 * 1024 * 1024;
    const QByteArray chunk(1024 * 1024, 'x');
    for (auto _ : bench) {
        reset_peak(service);
        std::vector<std::unique_ptr<QSslSocket>> clients;
        std::vector<qint64> sent(50, 0);
        int finished = 0;
        for (size_t index = 0; index < 50; ++index) {
            auto socket = std::make_unique<QSslSocket>();
            QSslSocket* raw = socket.get();
            socket->setSslConfiguration(service.tls);
            // Adds chunks of 1 MiB, 17 in all, and pauses while 2 MiB or more of encrypted data
            // wait in the socket. encryptedBytesWritten calls it again as data leaves, so a client
            // need not queue its whole upload at once.
            const auto feed = [raw, &sent, index, size, &chunk] {
                while (sent[index] < size && raw->encryptedBytesToWrite() < 2 * chunk.size()) {
                    raw->write(chunk);
                    sent[index] += chunk.size();
                }
            };
            QObject::connect(raw, &QSslSocket::encrypted, [raw, feed] {
                raw->write("POST /v1/publishing/6f1c2a3e-8b4d-4c5e-9f60-718293a4b5c6/prepare HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                           "Content-Type: application/json\r\nContent-Length: 17825792\r\n\r\n");
                feed();
            });
            QObject::connect(raw, &QSslSocket::encryptedBytesWritten, feed);
            // Counts a closed connection, whatever the reason; clients_done below 50 means that
            // the minute ran out first.
            QObject::connect(raw, &QSslSocket::disconnected, [&finished] { ++finished; });
            socket->connectToHostEncrypted(url.host(), quint16(url.port()));
            clients.push_back(std::move(socket));
        }
        wait_for([&] { return finished >= 50; });
        bench.counters["service_peak_MB"] = peak_mb(service);
        bench.counters["clients_done"] = finished;
    }
}
BENCHMARK(BM_PeakMemoryOfTokenlessUploads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Another author's first draft save of a new book (meant to stay within twice its cost in an empty
// store) beside one account's 300 stored opportunities of 900 KB each, as a store written before
// their size was bounded holds them. In process: the service's own work, wall and CPU time.
struct CrowdedOpportunities {
    QTemporaryDir folder;
    std::unique_ptr<ServiceState> state;
    QByteArray id_token;

    // Fills the store directly and not through requests. A count of 0 leaves it without
    // opportunities, which is the case to compare with; 300 rows of 900,000 characters come to
    // about 270 MB.
    explicit CrowdedOpportunities(int count) {
        state = std::make_unique<ServiceState>(ServiceSettings{folder.path(), API_KEY, 60, true});
        const Response created = route(post("/v1/accounts:signUp?key=" + API_KEY, credentials()), *state);
        id_token = json_text(*parse_json(created.body), "idToken").toUtf8();
        Store& store = state->store();
        const std::string padding(900 * 1000, 'o');
        // One transaction around all the rows, so they are committed together and not one by one.
        service::db::write_transaction(store.database(), [&] {
            for (int index = 0; index < count; ++index) {
                store.insert_opportunity(BetaOpportunity{QStringLiteral("opportunity-%1").arg(index), QStringLiteral("squatter"),
                                                         Json{{"documentId", QStringLiteral("book-%1").arg(index).toStdString()},
                                                              {"state", "available"}, {"description", padding}},
                                                         QStringLiteral("2026-01-01T00:00:00Z")});
            }
        });
    }
};

void BM_FirstDraftSaveBesideOpportunities(benchmark::State& bench) {
    CrowdedOpportunities crowded(int(bench.range(0)));
    const QByteArray body = QByteArray::fromStdString(
        Json{{"draft", Json::object()}, {"baseRevision", nullptr}, {"baseVersion", nullptr}}.dump());
    for (auto _ : bench) {
        // A new id each round makes every save the first one of its book, which the null base
        // revision and version in the body go with.
        Request request = post("/v1/publishing/" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8() + "/draft", body);
        request.headers.append({"authorization", "Bearer " + crowded.id_token});
        if (route(request, *crowded.state).status != 200) bench.SkipWithError("draft refused");
    }
}
BENCHMARK(BM_FirstDraftSaveBesideOpportunities)->Arg(0)->Arg(300)->Unit(benchmark::kMillisecond)->Iterations(50);

// 50 clients that each ask for an 8 MiB beta snapshot and read nothing of it: the service's peak
// resident memory (meant to stay within 300 MB) once every client has the start of an answer.
void BM_PeakMemoryOfUnreadSnapshots(benchmark::State& bench) {
    OverHttps& service = over_https();
    const QUrl url(service.url);
    const QByteArray author = json_text(service.send("/v1/accounts:signInWithPassword?key=" + API_KEY, credentials()), "idToken").toUtf8();
    // The author invites their own address, so one account and one token serve for uploading the
    // snapshot and for fetching it.
    const QString invitation = json_text(service.send("/v1/invitations",
                                                      QByteArray::fromStdString(Json{{"email", EMAIL.toStdString()},
                                                                                     {"documentId", "bench-book"}}.dump()),
                                                      "application/json", author),
                                         "invitationId");
    // The text stops 4096 bytes short of 8 MiB, which leaves room for the JSON around it within
    // that size.
    const Json snapshot{{"snapshot", {{"snapshot_id", "a1b2c3d4-0000-4000-8000-000000000001"},
                                      {"content", std::string(8 * 1024 * 1024 - 4096, 'x')}}}};
    service.send("/v1/betas/" + invitation.toUtf8() + "/snapshots", QByteArray::fromStdString(snapshot.dump()), "application/json", author);
    const QByteArray get = "GET /v1/betas/" + invitation.toUtf8() + "/snapshots/latest HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                           "Authorization: Bearer " + author + "\r\n\r\n";
    for (auto _ : bench) {
        reset_peak(service);
        std::vector<std::unique_ptr<QSslSocket>> clients;
        for (int index = 0; index < 50; ++index) {
            auto socket = std::make_unique<QSslSocket>();
            QSslSocket* raw = socket.get();
            socket->setSslConfiguration(service.tls);
            // By default a Qt socket reads in whatever arrives. With this limit it holds 16 KiB
            // and stops, so the rest of the answer is not drained by the client.
            socket->setReadBufferSize(16 * 1024);
            QObject::connect(raw, &QSslSocket::encrypted, [raw, &get] { raw->write(get); });
            socket->connectToHostEncrypted(url.host(), quint16(url.port()));
            clients.push_back(std::move(socket));
        }
        // peek() leaves the bytes in the buffer, so the same clients can be counted again, here
        // and for the refusals. Twelve characters are just enough for the version and the status
        // code.
        const auto answered = [&] {
            return int(std::count_if(clients.begin(), clients.end(), [](const auto& client) { return client->peek(12).startsWith("HTTP/1.1 "); }));
        };
        wait_for([&] { return answered() >= 50; });
        bench.counters["service_peak_MB"] = peak_mb(service);
        bench.counters["clients_answered"] = answered();
        // A part of clients_answered and not an addition to it: a 503 is an answer too.
        bench.counters["turned_away"] = double(std::count_if(clients.begin(), clients.end(), [](const auto& client) {
            return client->peek(12).startsWith("HTTP/1.1 503");
        }));
    }
}
BENCHMARK(BM_PeakMemoryOfUnreadSnapshots)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The administrators' search over 100,000 accounts (meant to stay under 50 ms a page): the first
// page by name, a page further on by cursor, and a search by part of an address.
struct AdminDirectory {
    QTemporaryDir folder;
    std::unique_ptr<ServiceState> state;
    QByteArray id_token;

    AdminDirectory() {
        state = std::make_unique<ServiceState>(ServiceSettings{folder.path(), API_KEY, 60, true});
        const Response created = route(post("/v1/accounts:signUp?key=" + API_KEY, credentials()), *state);
        id_token = json_text(*parse_json(created.body), "idToken").toUtf8();
        // Done before the first search, which is made at the end of this constructor with this
        // account's token.
        grant_admin(state->store(), EMAIL);
        // One statement makes all the rows. 7919 shares no factor with 100,000, so every display
        // name is different and their order is unlike the insertion order: i = 1 gives 007919, i =
        // 2 gives 015838. Every 50th account is disabled (2,000) and every 7th is an author
        // (14,285); the others get a null author profile. Days stay within 1 to 28, valid in each
        // month, and the dates repeat every 84 rows, so about 1,190 accounts share each one.
        state->store().database().script(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
            "INSERT INTO accounts(id, email, password_hash, email_verified, status, roles, display_name, author_profile, created_at) "
            "SELECT printf('account-%06d', i), printf('reader%06d@example.com', i), 'x', 1, "
            "CASE WHEN i % 50 = 0 THEN 'disabled' ELSE 'active' END, "
            "CASE WHEN i % 7 = 0 THEN '[\"USER\",\"READER\",\"AUTHOR\"]' ELSE '[\"USER\",\"READER\"]' END, "
            "printf('Reader %06d', (i * 7919) % 100000), "
            "CASE WHEN i % 7 = 0 THEN printf('{\"name\":\"Author %d\",\"bio\":\"\",\"website\":\"\",\"avatarData\":\"\"}', i) END, "
            "printf('2024-%02d-%02dT10:00:00+00:00', 1 + i % 12, 1 + i % 28) FROM n");
        // The first search folds every account into the search index once; pages are measured after.
        search("q=&filter=all&sort=name");
    }
    // Goes through route() and not straight to the store, so a sample includes checking the token
    // and writing the answer.
    Response search(const QByteArray& query) const {
        Request request = Request::make("GET", "/v1/admin/accounts?" + query);
        request.headers.append({"authorization", "Bearer " + id_token});
        return route(request, *state);
    }
};

AdminDirectory& admin_directory() {
    // Built once for all the searches, since filling it is costly; the first benchmark to ask pays
    // for it before its timed loop.
    static AdminDirectory* directory = new AdminDirectory;
    return *directory;
}

// For a further page the first one is fetched untimed, only for its cursor. Each iteration then
// repeats the same request, so the samples are of one and the same page.
void BM_AdminSearchPage(benchmark::State& bench, const QByteArray& query, bool second_page) {
    AdminDirectory& directory = admin_directory();
    QByteArray target = query;
    if (second_page) {
        const Response first = directory.search(query);
        target += "&cursor=" + json_text(*parse_json(first.body), "nextCursor").toUtf8();
    }
    for (auto _ : bench) {
        const Response answer = directory.search(target);
        if (answer.status != 200) bench.SkipWithError("search refused");
    }
}
BENCHMARK_CAPTURE(BM_AdminSearchPage, first_by_name, QByteArray("q=&filter=all&sort=name"), false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AdminSearchPage, second_by_joined, QByteArray("q=&filter=all&sort=joined"), true)->Unit(benchmark::kMillisecond);
// The text fits the addresses numbered 001200 to 001299, and among those the authors are the
// multiples of 7, from 1204 to 1295: 14 accounts.
BENCHMARK_CAPTURE(BM_AdminSearchPage, authors_by_address, QByteArray("q=reader0012&filter=authors&sort=name"), false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AdminSearchPage, staff_by_name_desc, QByteArray("q=&filter=staff&sort=name_desc"), false)->Unit(benchmark::kMillisecond);
// No generated name or address contains this text, so it measures a search that comes back empty,
// which still has to answer 200.
BENCHMARK_CAPTURE(BM_AdminSearchPage, no_match_by_active, QByteArray("q=nobody&filter=all&sort=active"), false)->Unit(benchmark::kMillisecond);

}  // namespace
