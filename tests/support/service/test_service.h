#pragma once

#include "common/json.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

QT_BEGIN_NAMESPACE
class QNetworkAccessManager;
class QProcess;
class QTemporaryDir;
QT_END_NAMESPACE

namespace evrelle::testing {

// One answer of the service as a test sees it.
struct ServiceAnswer {
    int status = 0;  // 0 when no HTTP answer arrived (see `error`)
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    QString error;   // the network error, empty when the exchange completed

    // The body as JSON; null when it is none.
    Json json() const;
    // The error message of an {"error":{"message":…}} answer.
    QString message() const;
    QByteArray header(const QByteArray& name) const;
};

struct TestServiceOptions {
    bool verify_at_sign_up = false;
    int refresh_reuse_seconds = 60;
    QStringList extra_arguments;
    // When set, the service starts under this open-file limit (soft, hard), as on a host that
    // never raised it.
    int open_files_soft = 0;
    int open_files_hard = 0;
    // A PostgreSQL database to keep the store in (several services may share one). Empty: a new
    // database of the tests' private cluster when the tests run on PostgreSQL
    // (EVRELLE_TEST_DATABASE=postgresql), else the SQLite store in the data folder.
    QString database;
    // Starts without --port, as scripts/run does: the port the data folder's service had last time
    // when it is free, else any.
    bool without_port = false;
};

// A real evrelle-service of the test build, one per test: port 0 on 127.0.0.1, a temporary data
// folder, --test-faults, and a certificate from the test authority that is made once per process.
// Requests go over TLS that trusts only that authority; nothing leaves the computer.
class TestService {
public:
    explicit TestService(TestServiceOptions options = {});
    ~TestService();
    TestService(const TestService&) = delete;
    TestService& operator=(const TestService&) = delete;

    // The test build's program and the authority its certificates come from.
    static QString binary();
    static QString ca_path();
    static QList<QSslCertificate> ca();
    // The folder holding ca.pem, server.pem and server.key.
    static QString certificate_dir();

    bool running() const;
    // The service's process id, to read what /proc says of it.
    qint64 pid() const;
    // "https://127.0.0.1:PORT", no trailing "/".
    QString url() const;
    QString api_key() const { return api_key_; }
    QString data_dir() const;
    // Where the store is: the SQLite file in the data folder or the PostgreSQL URI; what
    // service::Store and service::db::open take.
    QString database() const;
    // What a client of this service reads as its accounts.json: `accountsUrl` and `identityUrl`
    // (this service), `firebaseApiKey`, `firebaseProjectId`, `trustedCertificates` (the authority's
    // absolute path) and `localService`.
    Json accounts_config() const;

    // POST /test/faults with one fault object or a list; GET /test/requests' list (oldest first);
    // POST /test/reset. Each fails the running test when the service refuses.
    void fault(const Json& fault_or_list);
    Json requests();
    void reset();
    // The code of the newest outbox message to `email` of `request_type`; empty when none.
    QString outbox_code(const QString& email, const QString& request_type = QStringLiteral("VERIFY_EMAIL")) const;

    // One request: `target` is the path with its query, appended to url(). `timeout_ms` bounds a
    // pause in the transfer; the default, 15 s, stretches with the tests' time factor.
    ServiceAnswer call(const QByteArray& method, const QString& target, const QByteArray& body = {},
                       const QList<QPair<QByteArray, QByteArray>>& headers = {}, int timeout_ms = -1);
    // Drops the client's kept-alive connections, so the next call opens a new one.
    void forget_connections();
    // POST /v1/accounts:ACTION?key=… with a JSON body.
    ServiceAnswer identity(const QString& action, const Json& body);
    // POST /v1/token?key=… exchanging a refresh token.
    ServiceAnswer exchange(const QString& refresh_token);
    // An account-service request with a bearer ID token; POST when `body` is given.
    ServiceAnswer account(const QString& target, const QString& id_token, const std::optional<Json>& body = std::nullopt);

    struct Session {
        QString account_id;
        QString id_token;
        QString refresh_token;
    };
    // Signs up or signs in through the identity actions; fails the running test on a refusal.
    Session sign_up(const QString& email, const QString& password = QStringLiteral("correct horse"));
    Session sign_in(const QString& email, const QString& password = QStringLiteral("correct horse"));

    // What the service wrote to its error output so far.
    QByteArray log() const;

    // evrelle-service --data DIR --grant-admin EMAIL; its exit code.
    int grant_admin(const QString& email) const;
    // Ends the service with SIGTERM; its exit code (-1 when it had to be killed).
    int stop();
    // Ends the service with SIGKILL, as a crash would, and waits for it to be gone.
    void kill();
    // Starts the service again on the same data folder with the same command line and `more`;
    // whether it listens. url() then names where it listens now.
    bool restart(const QStringList& more = {});

private:
    Session session_from(const ServiceAnswer& answer, const QString& what);
    void start(const QStringList& arguments);

    std::unique_ptr<QTemporaryDir> data_;
    std::unique_ptr<QProcess> process_;
    std::unique_ptr<QNetworkAccessManager> network_;
    TestServiceOptions options_;
    QStringList arguments_;
    mutable QByteArray log_;
    QString api_key_;
    QString url_;
    QString database_;
};

}  // namespace evrelle::testing
