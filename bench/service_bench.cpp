// evrelle-service's two costs an author waits for: signing in (Argon2id at the interactive cost,
// meant to stay under 400 ms) and an authenticated request, which is always a token exchange
// followed by the request itself (meant to stay under 20 ms). Each is measured twice: in process,
// as CPU time of the service's own work, and end to end over HTTPS against the real program on
// loopback, as wall time (a client's new TLS session included).
#include "common/json.h"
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
#include <QProcess>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTimer>
#include <SQLiteCpp/Database.h>
#include <benchmark/benchmark.h>
#include <memory>

using namespace evrelle;
using namespace evrelle::service;

namespace {

const QByteArray API_KEY = "bench-key";
const QString EMAIL = QStringLiteral("author@example.com");
const QString PASSWORD = QStringLiteral("a long enough password");

Request post(const QByteArray& target, const QByteArray& body, const QByteArray& type = "application/json") {
    Request request = Request::make("POST", target, body);
    request.headers.append({"content-type", type});
    return request;
}

QByteArray credentials() {
    return QByteArray::fromStdString(Json{{"email", EMAIL.toStdString()}, {"password", PASSWORD.toStdString()},
                                          {"returnSecureToken", true}}.dump());
}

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
    static InProcess* service = new InProcess;
    return *service;
}

void BM_SignInInProcess(benchmark::State& bench) {
    InProcess& service = in_process();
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
        service.refresh_token = json_text(*answer, "refresh_token");
        Request account = Request::make("GET", "/v1/account");
        account.headers.append({"authorization", "Bearer " + json_text(*answer, "id_token").toUtf8()});
        if (route(account, *service.state).status != 200) bench.SkipWithError("account refused");
    }
}
BENCHMARK(BM_ExchangeAndAccountInProcess)->Unit(benchmark::kMillisecond);

// The real program on loopback, with a certificate from a throwaway authority.
struct OverHttps {
    QTemporaryDir folder;
    QProcess process;
    QString url;
    QNetworkAccessManager network;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    QString refresh_token;

    OverHttps() {
        const QDir dir(folder.path());
        QProcess::execute(QStringLiteral(EVRELLE_SOURCE_DIR "/scripts/service-cert"), {dir.filePath(QStringLiteral("cert"))});
        tls.setCaCertificates(QSslCertificate::fromPath(dir.filePath(QStringLiteral("cert/ca.pem"))));
        process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/evrelle-service"),
                      {QStringLiteral("--data"), dir.filePath(QStringLiteral("data")), QStringLiteral("--cert"),
                       dir.filePath(QStringLiteral("cert/server.pem")), QStringLiteral("--key"),
                       dir.filePath(QStringLiteral("cert/server.key")), QStringLiteral("--api-key"), QString::fromLatin1(API_KEY),
                       QStringLiteral("--verify-at-sign-up")});
        if (process.waitForReadyRead(20000)) url = QString::fromUtf8(process.readLine().trimmed()).section(QLatin1Char(' '), 1);
        refresh_token = json_text(send("/v1/accounts:signUp?key=" + API_KEY, credentials()), "refreshToken");
    }
    ~OverHttps() {
        process.terminate();
        process.waitForFinished(5000);
    }

    Json send(const QByteArray& target, const QByteArray& body, const QByteArray& type = "application/json",
              const QByteArray& bearer = {}) {
        QNetworkRequest request(QUrl(url + QString::fromUtf8(target)));
        request.setSslConfiguration(tls);
        request.setHeader(QNetworkRequest::ContentTypeHeader, type);
        if (!bearer.isEmpty()) request.setRawHeader("Authorization", "Bearer " + bearer);
        QNetworkReply* reply = body.isNull() ? network.get(request) : network.post(request, body);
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
BENCHMARK(BM_ExchangeAndAccountOverHttps)->Unit(benchmark::kMillisecond)->UseRealTime();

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
        grant_admin(state->store(), EMAIL);
        state->store().database().exec(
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
    Response search(const QByteArray& query) const {
        Request request = Request::make("GET", "/v1/admin/accounts?" + query);
        request.headers.append({"authorization", "Bearer " + id_token});
        return route(request, *state);
    }
};

AdminDirectory& admin_directory() {
    static AdminDirectory* directory = new AdminDirectory;
    return *directory;
}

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
BENCHMARK_CAPTURE(BM_AdminSearchPage, authors_by_address, QByteArray("q=reader0012&filter=authors&sort=name"), false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AdminSearchPage, staff_by_name_desc, QByteArray("q=&filter=staff&sort=name_desc"), false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AdminSearchPage, no_match_by_active, QByteArray("q=nobody&filter=all&sort=active"), false)->Unit(benchmark::kMillisecond);

}  // namespace
