#include "service/server.h"

#include "common/error.h"
#include "common/problem_report.h"
#include "service/account_routes.h"
#include "service/author_routes.h"
#include "service/beta_routes.h"
#include "service/identity.h"
#include "service/problem_report_routes.h"
#include "service/publishing_routes.h"
#include "service/state.h"

#include <QTimer>
#include <latch>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace evrelle::service {

namespace {

constexpr int WORKER_THREADS = 4;
// Argon2id takes a core for a moment per password: two at a time, and a short queue behind them,
// so a crowd of sign-ins waits seconds at most and is told to come back rather than piling up.
constexpr int HASHING_THREADS = 2;
constexpr int MAX_HASHING_JOBS = HASHING_THREADS * 8;
constexpr int BACKGROUND_NICE = 10;
// After the system refused a connection for want of descriptors, accepting resumes this later.
constexpr int ACCEPT_RETRY_MS = 100;

// Starts every thread of a pool now, while descriptors are to spare: a thread started later, at
// the open-file limit, would abort the process when its event dispatcher cannot be made. A
// background pool's threads yield the processor to the others (Linux nice values are per thread).
void start_all_threads(QThreadPool& pool, bool background = false) {
    const int count = pool.maxThreadCount();
    std::latch started(count);
    for (int index = 0; index < count; ++index) {
        pool.start([&started, background] {
            if (background) ::setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), BACKGROUND_NICE);
            started.arrive_and_wait();
        });
    }
    pool.waitForDone();
}

bool is_identity_action(const QStringList& segments) {
    return segments.size() == 2 && segments[0] == QLatin1String("v1") && segments[1].startsWith(QLatin1String("accounts:"));
}

bool needs_bearer(const QStringList& segments) { return is_publishing_path(segments) || is_account_path(segments); }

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

ServiceServer::ServiceServer(ServiceState& state, bool test_faults, const ServerLimits& limits, QObject* parent)
    : QTcpServer(parent), state_(state), test_faults_(test_faults), limits_(limits) {
    workers_.setMaxThreadCount(WORKER_THREADS);
    workers_.setExpiryTimeout(-1);
    workers_.setObjectName(QStringLiteral("evrelle-service"));
    hashing_.setMaxThreadCount(HASHING_THREADS);
    hashing_.setExpiryTimeout(-1);
    hashing_.setObjectName(QStringLiteral("evrelle-service-passwords"));
    start_all_threads(workers_);
    start_all_threads(hashing_, true);
    connect(this, &QTcpServer::acceptError, this, [this] {
        // Out of descriptors: make room if an idle connection can give one, then try again.
        close_oldest_idle();
        QTimer::singleShot(ACCEPT_RETRY_MS, this, [this] { resumeAccepting(); });
    });
}

ServiceServer::~ServiceServer() {
    close();
    for (HttpConnection* connection : QSet<HttpConnection*>(connections_)) connection->drop();
    workers_.waitForDone();
    hashing_.waitForDone();
}

quint16 ServiceServer::start(const QHostAddress& address, quint16 port, const QSslConfiguration& tls) {
    tls_ = tls;
    if (!listen(address, port)) {
        throw Error(QStringLiteral("Could not listen on %1 port %2: %3").arg(address.toString()).arg(port).arg(errorString()));
    }
    return serverPort();
}

void ServiceServer::incomingConnection(qintptr descriptor) {
    if (connections_.size() >= limits_.max_connections && !close_oldest_idle()) {
        ::close(int(descriptor));
        return;
    }
    connections_.insert(new HttpConnection(descriptor, tls_, limits_.connection, *this, this));
}

bool ServiceServer::close_oldest_idle() {
    HttpConnection* oldest = nullptr;
    for (HttpConnection* connection : std::as_const(connections_)) {
        if (connection->idle() && (!oldest || connection->idle_since() < oldest->idle_since())) oldest = connection;
    }
    if (!oldest) return false;
    oldest->drop();
    return true;
}

void ServiceServer::connection_closed(HttpConnection* connection) { connections_.remove(connection); }

bool ServiceServer::reserve_body_bytes(qint64 bytes) {
    if (body_bytes_in_flight_ + bytes > limits_.connection.max_body_bytes_in_flight) return false;
    body_bytes_in_flight_ += bytes;
    return true;
}

void ServiceServer::release_body_bytes(qint64 bytes) { body_bytes_in_flight_ -= bytes; }

Admission ServiceServer::admit(const Request& head) {
    Admission admission;
    admission.too_large = too_large();
    if (test_faults_ && TestRoutes::is_test_path(head)) return admission;
    const QStringList segments = head.segments();
    // A bearer route refuses a stranger from the headers alone, before any of the body is read.
    if (needs_bearer(segments) && !bearer_account(head, state_)) {
        admission.refusal = error_response(401, QStringLiteral("Please sign in again: the session is missing or has expired."));
        return admission;
    }
    if (is_publishing_path(segments)) {
        admission.body_cap = publishing_body_cap(segments);
        admission.too_large = error_response(413, QStringLiteral("The request body is too large for this publishing request."));
    } else if (is_beta_upload(head.method, segments)) {
        admission.body_cap = MAX_BETA_UPLOAD_BODY_BYTES;
        admission.too_large = error_response(413, QStringLiteral("The request body is too large for a beta snapshot or event."));    } else if (is_problem_report_path(segments)) {
        // Refused from its length, before a byte of an oversized report is read.
        admission.body_cap = MAX_PROBLEM_REPORT_BYTES;
        admission.too_large = problem_report_too_large();
    }
    return admission;
}

void ServiceServer::dispatch(HttpConnection* connection, Request request) {
    QPointer<HttpConnection> alive(connection);
    if (test_faults_ && TestRoutes::is_test_path(request)) {
        if (request.path == "/test/insights") {
            // It writes the store, so it runs on a worker like the routes it feeds.
            workers_.start([this, request = std::move(request), alive] {
                Response response;
                try {
                    response = insights_test_request(request, state_);
                } catch (const std::exception& failure) {
                    response = error_response(500, error_text(failure));
                }
                QMetaObject::invokeMethod(
                    this, [alive, response = std::move(response)] { if (alive) alive->respond(response); },
                    Qt::QueuedConnection);
            });
            return;
        }
        connection->respond(tests_.handle(request));
        return;
    }
    std::optional<Fault> fault;
    if (test_faults_) fault = tests_.record(request);
    if (!fault) {
        run(std::move(request), alive);
        return;
    }
    QTimer::singleShot(int(fault->delay_seconds * 1000), this, [this, fault = *fault, request, alive]() mutable {
        if (!alive) return;
        if (!fault.status) {
            run(std::move(request), alive);
            return;
        }
        Response scripted;
        scripted.status = *fault.status;
        scripted.headers = fault.headers;
        scripted.body = fault.body;
        alive->respond(scripted);
    });
}

void ServiceServer::run(Request request, QPointer<HttpConnection> connection) {
    const bool hashing = is_identity_action(request.segments());
    if (hashing && hashing_jobs_ >= MAX_HASHING_JOBS) {
        connection->respond(busy_response());
        return;
    }
    if (hashing) ++hashing_jobs_;
    (hashing ? hashing_ : workers_).start([this, request = std::move(request), connection, hashing] {
        Response response;
        try {
            response = route(request, state_);
        } catch (const std::exception& failure) {
            // The log names what failed, never the request's body or headers.
            qWarning("evrelle-service: %s %s failed: %s", request.method.constData(), request.path.constData(),
                     failure.what());
            response = error_response(500, QStringLiteral("The account service failed. Please try again."));
        }
        QMetaObject::invokeMethod(
            this,
            [this, connection, hashing, response = std::move(response)] {
                if (hashing) --hashing_jobs_;
                if (connection) connection->respond(response);
            },
            Qt::QueuedConnection);
    });
}

}  // namespace evrelle::service
