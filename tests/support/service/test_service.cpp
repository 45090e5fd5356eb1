/*
 * Runs the real evrelle-service program as a child process and talks to it over TLS as a client
 * would. The constructor composes the command line once; start() launches it and learns the
 * address from the line the service prints, and restart() repeats this on the same data folder.
 * The request helpers all go through call(), which waits in a local event loop until the reply has
 * finished. A service that does not start, or refuses a sign-up, sign-in, fault or reset, fails
 * the running test without aborting it, so callers carry on with empty results.
 */
#include "support/service/test_service.h"
#include "support/service/postgres_cluster.h"
#include "support/test_support.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace evrelle::testing {

namespace {

constexpr int START_TIMEOUT_MS = 20000;

// The authority and server certificate, made once for the whole test process.
const QTemporaryDir& certificates() {
    static const auto* folder = [] {
        auto* made = new QTemporaryDir;
        const int code = QProcess::execute(QStringLiteral(EVRELLE_SOURCE_DIR "/scripts/service-cert"), {made->path()});
        // Ends the whole test process, since no service could start and no client could connect
        // without these files.
        if (code != 0) qFatal("scripts/service-cert failed with exit code %d", code);
        return made;
    }();
    return *folder;
}

// A UUID without its 4 hyphens: 32 hexadecimal digits, which can go into a URL's query unescaped.
QString fresh_key() { return QUuid::createUuid().toString(QUuid::WithoutBraces).remove(QLatin1Char('-')); }

}  // namespace

Json ServiceAnswer::json() const {
    const std::optional<Json> value = parse_json(std::string_view(body.constData(), size_t(body.size())));
    // A body that does not parse and a body that is the literal null look the same to the caller.
    return value ? *value : Json(nullptr);
}

QString ServiceAnswer::message() const {
    const Json value = json();
    return json_text(json_member(json_member(value, "error", null_json()), "message", null_json()));
}

QByteArray ServiceAnswer::header(const QByteArray& name) const {
    // HTTP header names ignore case. The first match wins, and a missing header gives the same
    // empty value as a header without content.
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
}

QString TestService::binary() { return QStringLiteral(EVRELLE_SERVICE_BINARY); }

QString TestService::certificate_dir() { return certificates().path(); }

QString TestService::ca_path() { return QDir(certificate_dir()).filePath(QStringLiteral("ca.pem")); }

QList<QSslCertificate> TestService::ca() { return QSslCertificate::fromPath(ca_path(), QSsl::Pem); }

// `options` is moved into options_, so the body must read options_ only. The process made here is
// a placeholder that start() replaces.
TestService::TestService(TestServiceOptions options)
    : data_(std::make_unique<QTemporaryDir>()),
      process_(std::make_unique<QProcess>()),
      network_(std::make_unique<QNetworkAccessManager>()),
      options_(std::move(options)),
      api_key_(fresh_key()) {
    const QDir certs(certificate_dir());
    arguments_ = QStringList{QStringLiteral("--data"), data_dir(),
                             QStringLiteral("--cert"), certs.filePath(QStringLiteral("server.pem")),
                             QStringLiteral("--key"), certs.filePath(QStringLiteral("server.key")),
                             QStringLiteral("--api-key"), api_key_,
                             QStringLiteral("--refresh-reuse-seconds"), QString::number(options_.refresh_reuse_seconds),
                             QStringLiteral("--test-faults")};
    // Port 0 lets the system choose, so that services of parallel tests do not collide; start()
    // reads the chosen port from the output.
    if (!options_.without_port) arguments_ += QStringList{QStringLiteral("--port"), QStringLiteral("0")};
    if (options_.verify_at_sign_up) arguments_.append(QStringLiteral("--verify-at-sign-up"));
    database_ = options_.database;
    // A database named by the test wins over a new one from the cluster. With neither, --database
    // is left out and the store is the SQLite file that database() names.
    if (database_.isEmpty() && testing_postgresql()) {
        if (PostgresCluster* cluster = PostgresCluster::shared()) {
            database_ = cluster->create_database();
        } else {
            ADD_FAILURE() << "the tests run on PostgreSQL but its cluster is missing: " << PostgresCluster::why_not().toStdString();
        }
    }
    if (!database_.isEmpty()) arguments_ += QStringList{QStringLiteral("--database"), database_};
    arguments_ += options_.extra_arguments;
    start(arguments_);
}

void TestService::start(const QStringList& arguments) {
    // Cleared first, so that running() stays false if this start fails.
    url_.clear();
    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    // The hard limit alone switches this on, but both values are applied: with open_files_soft
    // left at 0 the service would get a soft limit of 0. The modifier runs in the child before the
    // program is loaded, so the test process keeps its own limits.
    if (options_.open_files_hard > 0) {
        const rlimit limit{rlim_t(options_.open_files_soft), rlim_t(options_.open_files_hard)};
        process_->setChildProcessModifier([limit] { ::setrlimit(RLIMIT_NOFILE, &limit); });
    }
    process_->start(binary(), arguments);
    QByteArray printed;
    QEventLoop loop;
    QTimer::singleShot(evrelle::testing::scaled(START_TIMEOUT_MS), &loop, &QEventLoop::quit);
    // Output may arrive in pieces, so it is gathered until a line is complete. With `loop` as the
    // context the connection ends with this method, and the lambda cannot touch `printed`
    // afterwards.
    QObject::connect(process_.get(), &QProcess::readyReadStandardOutput, &loop, [&] {
        printed += process_->readAllStandardOutput();
        if (printed.contains('\n')) loop.quit();
    });
    // A service that exits early ends the wait at once instead of using up the timeout.
    QObject::connect(process_.get(), &QProcess::finished, &loop, &QEventLoop::quit);
    if (process_->waitForStarted(evrelle::testing::scaled(START_TIMEOUT_MS))) loop.exec();
    const QByteArray line = printed.trimmed();
    if (!line.startsWith("listening https://")) {
        ADD_FAILURE() << "evrelle-service did not start: " << line.toStdString() << " "
                      << process_->readAllStandardError().toStdString();
        return;
    }
    url_ = QString::fromUtf8(line.mid(int(sizeof "listening ") - 1));
    // A service listening on every address is reached, and named in its certificate, as 127.0.0.1.
    url_.replace(QStringLiteral("https://0.0.0.0:"), QStringLiteral("https://127.0.0.1:"));
}

bool TestService::restart(const QStringList& more) {
    stop();
    // Must come before start(), which replaces process_ and with it any output not yet read.
    log_ += process_->readAllStandardError();
    // The kept-alive connections lead to the process that has just ended.
    network_->clearConnectionCache();
    // `more` applies to this start only; arguments_ stays as the constructor left it.
    start(arguments_ + more);
    return running();
}

// Runs before the members are destroyed, so the service is gone before its data folder is removed.
TestService::~TestService() { stop(); }

// A live process is not enough: one that never announced its address in time has an empty url_.
bool TestService::running() const { return process_->state() == QProcess::Running && !url_.isEmpty(); }

QString TestService::url() const { return url_; }

qint64 TestService::pid() const { return process_->processId(); }

QString TestService::data_dir() const { return data_->path(); }

QString TestService::database() const {
    return database_.isEmpty() ? QDir(data_dir()).filePath(QStringLiteral("service.sqlite")) : database_;
}

Json TestService::accounts_config() const {
    // One service plays both roles, so both addresses are the same. With port 0 a restart may
    // change the port, so a configuration taken earlier can then point to the wrong place.
    return Json{{"accountsUrl", url_.toStdString()},
                {"identityUrl", url_.toStdString()},
                {"firebaseApiKey", api_key_.toStdString()},
                {"firebaseProjectId", "evrelle-local"},
                {"trustedCertificates", ca_path().toStdString()},
                {"localService", true}};
}

void TestService::forget_connections() { network_->clearConnectionCache(); }

ServiceAnswer TestService::call(const QByteArray& method, const QString& target, const QByteArray& body,
                                 const QList<QPair<QByteArray, QByteArray>>& headers, int timeout_ms) {
    // Strict mode repairs nothing: `target` must already be percent-encoded, or the URL is
    // invalid.
    QNetworkRequest request(QUrl(url_ + target, QUrl::StrictMode));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // Replaces the system's authorities rather than adding to them.
    tls.setCaCertificates(ca());
    request.setSslConfiguration(tls);
    // A redirect comes back to the test as the answer itself, with its 3xx status.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // The default bound stretches with the machine; a bound a test gives is kept as it is.
    request.setTransferTimeout(timeout_ms < 0 ? evrelle::testing::scaled(15000) : timeout_ms);
    for (const auto& [name, value] : headers) request.setRawHeader(name, value);
    // Checked after the given headers are set, so that a test's own content type, such as the form
    // type of exchange(), is kept.
    if (!body.isEmpty() && request.header(QNetworkRequest::ContentTypeHeader).isNull()) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    }
    QNetworkReply* reply = network_->sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that has already finished will not send the signal again, and the loop would then
    // wait forever.
    if (!reply->isFinished()) loop.exec();
    ServiceAnswer answer;
    // Without an HTTP answer the attribute is missing and converts to 0.
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    for (const auto& pair : reply->rawHeaderPairs()) answer.headers.append(pair);
    // Qt also reports 4xx and 5xx answers as errors; those have a status, so `error` stays empty
    // for them.
    if (answer.status == 0) answer.error = reply->errorString();
    reply->deleteLater();
    return answer;
}

ServiceAnswer TestService::identity(const QString& action, const Json& body) {
    return call("POST", QStringLiteral("/v1/accounts:%1?key=%2").arg(action, api_key_), QByteArray::fromStdString(body.dump()));
}

ServiceAnswer TestService::exchange(const QString& refresh_token) {
    // Encoded because a "+" in a form stands for a space and an "&" would end the value.
    const QByteArray form = "grant_type=refresh_token&refresh_token=" + QUrl::toPercentEncoding(refresh_token);
    return call("POST", QStringLiteral("/v1/token?key=%1").arg(api_key_), form,
                {{"Content-Type", "application/x-www-form-urlencoded"}});
}

ServiceAnswer TestService::account(const QString& target, const QString& id_token, const std::optional<Json>& body) {
    const QList<QPair<QByteArray, QByteArray>> headers{{"Authorization", "Bearer " + id_token.toUtf8()}};
    // The presence of a body decides, not its content: an empty object is still sent as a POST.
    if (body) return call("POST", target, QByteArray::fromStdString(body->dump()), headers);
    return call("GET", target, {}, headers);
}

TestService::Session TestService::session_from(const ServiceAnswer& answer, const QString& what) {
    const Json value = answer.json();
    // Any status but 200 counts as a refusal, and the caller gets a Session of empty strings.
    // `what` names the step in the failure message.
    if (answer.status != 200) {
        ADD_FAILURE() << what.toStdString() << " answered " << answer.status << ": " << answer.body.toStdString();
        return {};
    }
    return Session{json_text(value, "localId"), json_text(value, "idToken"), json_text(value, "refreshToken")};
}

TestService::Session TestService::sign_up(const QString& email, const QString& password) {
    return session_from(identity(QStringLiteral("signUp"),
                                 Json{{"email", email.toStdString()}, {"password", password.toStdString()}, {"returnSecureToken", true}}),
                        QStringLiteral("sign-up"));
}

TestService::Session TestService::sign_in(const QString& email, const QString& password) {
    return session_from(identity(QStringLiteral("signInWithPassword"),
                                 Json{{"email", email.toStdString()}, {"password", password.toStdString()}, {"returnSecureToken", true}}),
                        QStringLiteral("sign-in"));
}

void TestService::fault(const Json& fault_or_list) {
    const ServiceAnswer answer = call("POST", QStringLiteral("/test/faults"), QByteArray::fromStdString(fault_or_list.dump()));
    EXPECT_EQ(answer.status, 200) << answer.body.toStdString();
}

Json TestService::requests() {
    const ServiceAnswer answer = call("GET", QStringLiteral("/test/requests"));
    EXPECT_EQ(answer.status, 200) << answer.body.toStdString();
    return json_member(answer.json(), "requests", null_json());
}

void TestService::reset() {
    // The empty object makes the body non-empty, so call() labels it as JSON.
    const ServiceAnswer answer = call("POST", QStringLiteral("/test/reset"), "{}");
    EXPECT_EQ(answer.status, 200) << answer.body.toStdString();
}

QString TestService::outbox_code(const QString& email, const QString& request_type) const {
    const QDir outbox(QDir(data_dir()).filePath(QStringLiteral("outbox")));
    // Descending order by name puts the newest message first only as long as the file names sort
    // by age.
    const QStringList names = outbox.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name | QDir::Reversed);
    for (const QString& name : names) {
        QFile file(outbox.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) continue;
        const std::optional<Json> message = parse_json(file.readAll());
        if (message && json_text(*message, "email") == email.trimmed().toLower() &&
            json_text(*message, "requestType") == request_type) {
            return json_text(*message, "oobCode");
        }
    }
    return {};
}

QByteArray TestService::log() const {
    // Reading takes the output out of the process, so it is collected in log_, which is mutable
    // for this reason and also holds what restart() saved from earlier runs.
    log_ += process_->readAllStandardError();
    return log_;
}

int TestService::grant_admin(const QString& email) const {
    QProcess process;
    QStringList arguments{QStringLiteral("--data"), data_dir(), QStringLiteral("--grant-admin"), email};
    // A separate, short run of the same program; it must be given the same database as the
    // service, or it would look for the account in another store.
    if (!database_.isEmpty()) arguments += QStringList{QStringLiteral("--database"), database_};
    process.start(binary(), arguments);
    // On a timeout the program is killed when `process` goes out of scope.
    if (!process.waitForFinished(evrelle::testing::scaled(20000))) return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

void TestService::kill() {
    if (process_->state() == QProcess::NotRunning) return;
    process_->kill();
    // Waiting also lets QProcess notice the end, so that running() is false and stop() has nothing
    // left to do. url_ keeps the old address.
    process_->waitForFinished(evrelle::testing::scaled(10000));
}

int TestService::stop() {
    // A service that has already ended, by itself or through kill(), is not signalled again.
    if (process_->state() == QProcess::NotRunning) return process_->exitCode();
    process_->terminate();
    if (!process_->waitForFinished(evrelle::testing::scaled(10000))) {
        process_->kill();
        process_->waitForFinished(5000);
        return -1;
    }
    // A service that died from a signal has no meaningful exit code, so it too gives -1.
    return process_->exitStatus() == QProcess::NormalExit ? process_->exitCode() : -1;
}

}  // namespace evrelle::testing
