// The account client on loopback against a real evrelle-service (started here with a certificate
// of its own): building a client through the factory, as every worker job does, and one
// authenticated request (token exchange, vault write, request), on a kept client and on a fresh
// one that also makes its TLS connection; the author's library of 2,000 books in 40 pages; and
// money read from text.
#include "accounts/account_client.h"
#include "bench_main.h"
#include "common/money.h"
#include "common/storage/sqlite.h"
#include "service/store.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <iterator>
#include <memory>
#include <stdexcept>

using namespace evrelle;
using namespace evrelle::accounts;

namespace {

constexpr int LIBRARY_BOOKS = 2000;

// One service and one signed-in author with a library for the whole program.
class LocalService {
public:
    static LocalService& instance() {
        static LocalService* service = [] {
            auto* made = new LocalService;
            bench::before_application_ends([made] { delete made; });
            return made;
        }();
        return *service;
    }

private:
    LocalService() {
        qputenv("XDG_DATA_HOME", home_.filePath(QStringLiteral("data")).toUtf8());
        const QString certificates = home_.filePath(QStringLiteral("certificates"));
        if (QProcess::execute(QStringLiteral(EVRELLE_SOURCE_DIR "/scripts/service-cert"), {certificates}) != 0)
            throw std::runtime_error("scripts/service-cert failed");
        service_.setProgram(QStringLiteral(EVRELLE_SERVICE_BINARY));
        service_.setArguments({QStringLiteral("--data"), home_.filePath(QStringLiteral("service")), QStringLiteral("--cert"),
                               certificates + QStringLiteral("/server.pem"), QStringLiteral("--key"),
                               certificates + QStringLiteral("/server.key"), QStringLiteral("--api-key"),
                               QStringLiteral("bench-key"), QStringLiteral("--port"), QStringLiteral("0"),
                               QStringLiteral("--verify-at-sign-up")});
        service_.start();
        QString url;
        static const QRegularExpression listening(QStringLiteral("listening (https://\\S+)"));
        while (url.isEmpty() && service_.waitForReadyRead(20000)) {
            const auto match = listening.match(QString::fromUtf8(service_.readAllStandardOutput()));
            if (match.hasMatch()) url = match.captured(1);
        }
        if (url.isEmpty()) throw std::runtime_error("evrelle-service did not start");
        const QString settings = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/service");
        QDir().mkpath(settings);
        QFile file(settings + QStringLiteral("/accounts.json"));
        if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write the settings");
        file.write(QByteArray::fromStdString(Json{{"accountsUrl", url.toStdString()},
                                                  {"identityUrl", url.toStdString()},
                                                  {"firebaseApiKey", "bench-key"},
                                                  {"firebaseProjectId", "evrelle-local"},
                                                  {"trustedCertificates", (certificates + QStringLiteral("/ca.pem")).toStdString()}}
                                                 .dump()));
        file.close();
        const Json profile =
            account_client().sign_in(QStringLiteral("bench@example.com"), QStringLiteral("correct horse battery"), true);
        // The author's library, written straight into the service's store.
        service::Store store(home_.filePath(QStringLiteral("service/service.sqlite")));
        sqlite::write_transaction(store.database(), [&] {
            for (int index = 0; index < LIBRARY_BOOKS; ++index) {
                service::Publication publication;
                publication.id = QStringLiteral("book-%1").arg(index);
                publication.account_id = json_text(profile["account"], "accountId");
                publication.title = QStringLiteral("A Novel, Volume %1").arg(index);
                publication.created_at = QStringLiteral("2026-01-01T00:00:00+00:00");
                store.insert_publication(publication);
            }
        });
    }
    ~LocalService() {
        service_.terminate();
        if (!service_.waitForFinished(5000)) service_.kill();
    }

    QTemporaryDir home_;
    QProcess service_;
};

void BM_AccountClientFactory(benchmark::State& state) {
    LocalService::instance();
    for (auto _ : state) {
        EvrelleAccountClient client = account_client();
        benchmark::DoNotOptimize(client.refresh_token);
    }
}
BENCHMARK(BM_AccountClientFactory)->Unit(benchmark::kMillisecond);

void BM_AuthenticatedRequestOnAKeptClient(benchmark::State& state) {
    LocalService::instance();
    EvrelleAccountClient client = account_client();
    for (auto _ : state) benchmark::DoNotOptimize(client.profile());
}
BENCHMARK(BM_AuthenticatedRequestOnAKeptClient)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AuthenticatedRequestOnAFreshClient(benchmark::State& state) {
    LocalService::instance();
    for (auto _ : state) {
        EvrelleAccountClient client = account_client();
        benchmark::DoNotOptimize(client.profile());
    }
}
BENCHMARK(BM_AuthenticatedRequestOnAFreshClient)->Unit(benchmark::kMillisecond)->UseRealTime();

// 40 pages of 50 with one token exchange.
void BM_AuthorPublicationsOf2000Books(benchmark::State& state) {
    LocalService::instance();
    EvrelleAccountClient client = account_client();
    for (auto _ : state) {
        const Json books = client.author_publications();
        if (books.size() != std::size_t(LIBRARY_BOOKS)) state.SkipWithError("the library is incomplete");
    }
}
BENCHMARK(BM_AuthorPublicationsOf2000Books)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MoneyFromText(benchmark::State& state) {
    const char* const texts[] = {"5", "2.675", "  -0.005 ", "1e2", "12345.678", "99999999999999999999999999.99"};
    std::size_t index = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(money(texts[index]));
        index = (index + 1) % std::size(texts);
    }
}
BENCHMARK(BM_MoneyFromText);

}  // namespace
