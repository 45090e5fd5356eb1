#include "service/server.h"

#include "common/error.h"
#include "service/account_routes.h"
#include "service/beta_routes.h"
#include "service/identity.h"
#include "service/problem_report_routes.h"
#include "service/publishing_routes.h"
#include "service/state.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

namespace evrelle::service {

namespace {

// A connection that sends more than a whole request may hold without an answer in between is
// cut off before its body fills the memory. Only a request that starts as a publishing upload may
// send an edition's worth, and one that starts as a beta post a snapshot's; each route then
// applies its own bound.
constexpr qint64 MAX_UNANSWERED_BYTES = MAX_BODY_BYTES + 64 * 1024;
constexpr qint64 MAX_UNANSWERED_UPLOAD_BYTES = MAX_PREPARE_BODY_BYTES + 64 * 1024;
constexpr qint64 MAX_UNANSWERED_BETA_BYTES = MAX_BETA_UPLOAD_BODY_BYTES + 64 * 1024;
constexpr const char* UNANSWERED_BYTES = "evrelleUnansweredBytes";
constexpr const char* UNANSWERED_CAP = "evrelleUnansweredCap";

// The bound for the request whose first bytes are waiting on the socket.
qint64 unanswered_cap(QTcpSocket* socket) {
    static const QByteArray UPLOAD("POST /v1/publishing/");
    static const QByteArray BETA("POST /v1/betas/");
    const QByteArray start = socket->peek(qMax(UPLOAD.size(), BETA.size()));
    // A request line split across reads counts as an upload while it still may be one.
    if (UPLOAD.startsWith(start.left(UPLOAD.size()))) return MAX_UNANSWERED_UPLOAD_BYTES;
    if (BETA.startsWith(start.left(BETA.size()))) return MAX_UNANSWERED_BETA_BYTES;
    return MAX_UNANSWERED_BYTES;
}
constexpr int WORKER_THREADS = 4;

QByteArray method_name(QHttpServerRequest::Method method) {
    switch (method) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    case QHttpServerRequest::Method::Connect: return "CONNECT";
    case QHttpServerRequest::Method::Trace: return "TRACE";
    default: return "UNKNOWN";
    }
}

Request copy_of(const QHttpServerRequest& request) {
    Request copy;
    copy.method = method_name(request.method());
    const QUrl url = request.url();
    copy.path = url.path(QUrl::FullyEncoded).toUtf8();
    copy.query = url.query(QUrl::FullyEncoded).toUtf8();
    copy.target = copy.path + (url.hasQuery() ? "?" + copy.query : QByteArray());
    for (const auto& [name, value] : request.headers()) copy.headers.append({name.toLower(), value});
    copy.body = request.body();
    return copy;
}

// The reading app's landing page, which the program's "Get Evrelle Read" code points phones at.
Response read_page() {
    Response response;
    response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html; charset=utf-8")));
    response.headers.append(qMakePair(QByteArray("Content-Security-Policy"), QByteArray("default-src 'none'")));
    response.headers.append(qMakePair(QByteArray("X-Content-Type-Options"), QByteArray("nosniff")));
    response.body = QByteArrayLiteral(
        "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>Evrelle Read</title></head>"
        "<body><h1>Evrelle Read</h1><p>Evrelle Read is the reading app for books published with Evrelle.</p>"
        "<p>For Android. The public download is being prepared. If you have a beta invitation, use the test build "
        "supplied with it.</p></body></html>\n");
    return response;
}

Response too_large() { return error_response(413, QStringLiteral("The request body is larger than 1 MiB.")); }

}  // namespace

Response route(const Request& request, ServiceState& state) {
    const QStringList segments = request.segments();
    if (is_problem_report_path(segments)) return problem_report_request(request, state);
    if (is_publishing_path(segments)) {
        if (request.body.size() > publishing_body_cap(segments)) {
            return error_response(413, QStringLiteral("The request body is too large for this publishing request."));
        }
        return publishing_request(request, segments, state);
    }
    if (is_beta_upload(request.method, segments)) {
        if (request.body.size() > MAX_BETA_UPLOAD_BODY_BYTES) {
            return error_response(413, QStringLiteral("The request body is too large for a beta snapshot or event."));
        }
    } else if (request.body.size() > MAX_BODY_BYTES) {
        return too_large();
    }
    if (segments == QStringList{QStringLiteral("v1"), QStringLiteral("health")} && request.method == "GET") {
        return json_response(200, Json{{"status", "ok"}});
    }
    if (request.path == "/read/" && request.method == "GET") return read_page();
    if (segments.size() == 2 && segments[0] == QLatin1String("v1") && request.method == "POST") {
        if (segments[1].startsWith(QLatin1String("accounts:"))) {
            return identity_action(request, segments[1].mid(int(sizeof "accounts:") - 1), state);
        }
        if (segments[1] == QLatin1String("token")) return token_exchange(request, state);
    }
    if (is_account_path(segments)) return account_request(request, segments, state);
    return error_response(404, QStringLiteral("Not found."));
}

ServiceServer::ServiceServer(ServiceState& state, bool test_faults, QObject* parent)
    : QAbstractHttpServer(parent), state_(state), test_faults_(test_faults) {
    workers_.setMaxThreadCount(WORKER_THREADS);
    workers_.setExpiryTimeout(-1);
    workers_.setObjectName(QStringLiteral("evrelle-service"));
}

ServiceServer::~ServiceServer() { workers_.waitForDone(); }

quint16 ServiceServer::start(const QHostAddress& address, quint16 port, const QSslConfiguration& tls) {
    listener_ = new QSslServer(this);
    listener_->setSslConfiguration(tls);
    connect(listener_, &QSslServer::startedEncryptionHandshake, this, [this](QSslSocket* socket) {
        // Connected before the HTTP reader's own slot, so this one sees every byte first.
        connect(socket, &QIODevice::readyRead, this, [this, socket] { guard_size(socket); });
    });
    if (!listener_->listen(address, port)) {
        throw Error(QStringLiteral("Could not listen on %1 port %2: %3")
                        .arg(address.toString())
                        .arg(port)
                        .arg(listener_->errorString()));
    }
    bind(listener_);
    return listener_->serverPort();
}

void ServiceServer::guard_size(QTcpSocket* socket) {
    const qint64 before = socket->property(UNANSWERED_BYTES).toLongLong();
    if (before == 0) socket->setProperty(UNANSWERED_CAP, unanswered_cap(socket));
    const qint64 unanswered = before + socket->bytesAvailable();
    socket->setProperty(UNANSWERED_BYTES, unanswered);
    if (unanswered <= socket->property(UNANSWERED_CAP).toLongLong()) return;
    socket->readAll();
    if (socket->property("evrelleRefused").toBool()) return;
    socket->setProperty("evrelleRefused", true);
    const Response refusal = too_large();
    socket->write("HTTP/1.1 413 Payload Too Large\r\nContent-Type: application/json; charset=utf-8\r\nConnection: close\r\n"
                  "Content-Length: " + QByteArray::number(refusal.body.size()) + "\r\n\r\n" + refusal.body);
    socket->disconnectFromHost();
}

bool ServiceServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    if (socket->property("evrelleRefused").toBool()) return true;
    auto responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
    Request copy = copy_of(request);
    copy.peer = socket->peerAddress().toString();
    if (test_faults_ && TestRoutes::is_test_path(copy)) {
        answer(responder, socket, copy.body.size() > MAX_BODY_BYTES ? too_large() : tests_.handle(copy));
        return true;
    }
    std::optional<Fault> fault;
    if (test_faults_) fault = tests_.record(copy);
    if (!fault) {
        run(std::move(copy), std::move(responder), socket);
        return true;
    }
    QPointer<QTcpSocket> alive(socket);
    QTimer::singleShot(int(fault->delay_seconds * 1000), this, [this, fault = *fault, copy, responder, alive]() mutable {
        if (!alive) return;
        if (!fault.status) {
            run(std::move(copy), std::move(responder), alive);
            return;
        }
        Response scripted;
        scripted.status = *fault.status;
        scripted.headers = fault.headers;
        scripted.body = fault.body;
        answer(responder, alive, scripted);
    });
    return true;
}

void ServiceServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
    answer(std::make_shared<QHttpServerResponder>(makeResponder(request, socket)), socket,
           error_response(404, QStringLiteral("Not found.")));
}

void ServiceServer::run(Request request, std::shared_ptr<QHttpServerResponder> responder, QTcpSocket* socket) {
    QPointer<QTcpSocket> alive(socket);
    QtConcurrent::run(&workers_, [this, request = std::move(request)] {
        try {
            return route(request, state_);
        } catch (const std::exception& failure) {
            // The log names what failed, never the request's body or headers.
            qWarning("evrelle-service: %s %s failed: %s", request.method.constData(), request.path.constData(),
                     failure.what());
            return error_response(500, QStringLiteral("The account service failed. Please try again."));
        }
    }).then(this, [this, responder, alive](const Response& response) {
        if (alive) answer(responder, alive, response);
    });
}

void ServiceServer::answer(const std::shared_ptr<QHttpServerResponder>& responder, QTcpSocket* socket,
                           const Response& response) {
    socket->setProperty(UNANSWERED_BYTES, qint64(0));
    responder->writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(response.status));
    bool typed = false;
    for (const auto& [name, value] : response.headers) {
        if (name.compare("content-length", Qt::CaseInsensitive) == 0) continue;
        typed = typed || name.compare("content-type", Qt::CaseInsensitive) == 0;
        responder->writeHeader(name, value);
    }
    if (!typed && !response.body.isEmpty()) responder->writeHeader("Content-Type", "application/octet-stream");
    responder->writeHeader("Content-Length", QByteArray::number(response.body.size()));
    responder->writeBody(response.body);
}

}  // namespace evrelle::service
