// The account client on loopback against a real evrelle-service (started here with a certificate
// of its own): building a client through the factory, as every worker job does, and one
// authenticated request (token exchange, vault write, request), on a kept client and on a fresh
// one that also makes its TLS connection.
#include "accounts/account_client.h"
#include "bench_main.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>

using namespace evrelle;
using namespace evrelle::accounts;

namespace {

// One service and one signed-in author for the whole program.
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
        account_client().sign_in(QStringLiteral("bench@example.com"), QStringLiteral("correct horse battery"), true);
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

}  // namespace
