#pragma once
// One real evrelle-service on loopback for a whole benchmark program (a certificate of its own,
// accounts verified at sign-up), the program's settings pointing at it, and one signed-in author.
// Needs EVRELLE_SERVICE_BINARY and EVRELLE_SOURCE_DIR.

#include "accounts/account_client.h"
#include "bench_main.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <stdexcept>
#include <unistd.h>

namespace evrelle::bench {

class LocalService {
public:
    static LocalService& instance() {
        static LocalService* service = [] {
            auto* made = new LocalService;
            before_application_ends([made] { delete made; });
            return made;
        }();
        return *service;
    }

    // A path inside the service's private folder ("service/service.sqlite" is its store).
    QString path(const QString& relative) const { return home_.filePath(relative); }
    // The signed-in author's profile.
    const Json& profile() const { return profile_; }
    // The CPU seconds the service process has used so far (user and system), from /proc; 0 where
    // there is none. Benchmarks report the service's share per request from two readings.
    double cpu_seconds() const {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(service_.processId()));
        if (!stat.open(QIODevice::ReadOnly)) return 0;
        const QByteArray text = stat.readAll();
        // The fields after the command name, which is in parentheses and may hold spaces.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 13) return 0;
        return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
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
        profile_ = accounts::account_client().sign_in(QStringLiteral("bench@example.com"), QStringLiteral("correct horse battery"), true);
    }
    ~LocalService() {
        service_.terminate();
        if (!service_.waitForFinished(5000)) service_.kill();
    }

    QTemporaryDir home_;
    QProcess service_;
    Json profile_;
};

}  // namespace evrelle::bench
