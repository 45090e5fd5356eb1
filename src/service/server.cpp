#include "service/server.h"

#include "common/error.h"
#include "common/problem_report.h"
#include "service/account_routes.h"
#include "service/author_routes.h"
#include "service/beta_routes.h"
#include "service/database.h"
#include "service/http.h"
#include "service/identity.h"
#include "service/problem_report_routes.h"
#include "service/publishing_routes.h"
#include "service/state.h"
#include "service/store.h"

#include <QMutexLocker>
#include <QTimer>
#include <latch>
#include <memory>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace evrelle::service {

namespace {

// A worker waiting for a lone read holds no database process of its own (see ReadPipeline), so
// there are enough of them that an instance is held by its cores rather than by their round trips.
constexpr int WORKER_THREADS = 8;
// Argon2id takes a core for a moment per password: two at a time, and a short queue behind them,
// so a crowd of sign-ins waits seconds at most and is told to come back rather than piling up.
constexpr int HASHING_THREADS = 2;
constexpr int MAX_HASHING_JOBS = HASHING_THREADS * 8;
constexpr int BACKGROUND_NICE = 10;
// After the system refused a connection for want of descriptors, accepting resumes this later.
constexpr int ACCEPT_RETRY_MS = 100;
constexpr int MAX_IO_THREADS = 8;

// Starts every thread of a pool now, while descriptors are to spare: a thread started later, at
// the open-file limit, would abort the process when its event dispatcher cannot be made. The pool
// never lets them expire, and they are not waited for with waitForDone(), which ends a pool's
// threads. A background pool's threads yield the processor to the others (Linux nice values are
// per thread, so each thread sets its own and keeps it).
void start_all_threads(QThreadPool& pool, bool background = false) {
    const int count = pool.maxThreadCount();
    // Each job holds its thread until all have started, so every job gets a thread of its own.
    auto started = std::make_shared<std::latch>(count + 1);
    for (int index = 0; index < count; ++index) {
        pool.start([started, background] {
            if (background) ::setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), BACKGROUND_NICE);
            started->arrive_and_wait();
        });
    }
    started->arrive_and_wait();
}

// The address of the client on an accepted socket; null when the system cannot tell.
QHostAddress peer_address(qintptr descriptor) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(int(descriptor), reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
    return QHostAddress(reinterpret_cast<const sockaddr*>(&address));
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

// While the database cannot be reached: come back in a few seconds, which is about how long a
// restart of it takes.
Response database_unavailable() {
    Response response = error_response(503, QStringLiteral("The account service cannot reach its database just now. Please try again in a moment."));
    response.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray("5")));
    return response;
}

// Whether the database answers a trivial statement now; a database that does not counts as
// unavailable in the health answer.
Response health(ServiceState& state) {
    try {
        db::Statement probe(state.store().database(), "SELECT 1");
        probe.step();
    } catch (const db::Failure& failure) {
        if (!failure.unavailable()) throw;
        Response response = json_response(503, Json{{"status", "unavailable"}, {"database", "unreachable"}});
        response.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray("5")));
        return response;
    }
    return json_response(200, Json{{"status", "ok"}, {"database", "reachable"}});
}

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
    if (segments == QStringList{QStringLiteral("v1"), QStringLiteral("health")} && request.method == "GET") return health(state);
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

int io_threads_for(int asked, int cores) {
    if (asked > 0) return asked;
    // TLS and the sockets cost about as much as the routes, which have workers of their own.
    return qBound(2, cores / 2, MAX_IO_THREADS);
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
    // Started now for the same reason as the pools' threads: each makes its event dispatcher at once.
    const int io_threads = io_threads_for(limits_.io_threads, QThread::idealThreadCount());
    for (int index = 0; index < io_threads; ++index) {
        auto thread = std::make_unique<QThread>();
        thread->setObjectName(QStringLiteral("evrelle-service-io"));
        auto* home = new QObject;
        home->moveToThread(thread.get());
        thread->start();
        homes_.push_back(home);
        loops_.push_back(std::move(thread));
    }
    connect(this, &QTcpServer::acceptError, this, [this] {
        // Out of descriptors: make room if a waiting connection can give one, then try again.
        {
            QMutexLocker lock(&mutex_);
            make_room();
        }
        QTimer::singleShot(ACCEPT_RETRY_MS, this, [this] { resumeAccepting(); });
    });
}

ServiceServer::~ServiceServer() {
    close();
    // Each connection closes on its own thread; answers still being made then find it gone.
    for (QObject* home : homes_) {
        QMetaObject::invokeMethod(
            home,
            [home] {
                const QObjectList connections = home->children();
                for (QObject* child : connections) static_cast<HttpConnection*>(child)->drop();
                // Deleted here, on their thread, which ends next.
                qDeleteAll(connections);
            },
            Qt::BlockingQueuedConnection);
    }
    workers_.waitForDone();
    hashing_.waitForDone();
    for (size_t index = 0; index < loops_.size(); ++index) {
        loops_[index]->quit();
        loops_[index]->wait();
        delete homes_[index];
    }
}

quint16 ServiceServer::start(const QHostAddress& address, quint16 port, const QSslConfiguration& tls) {
    tls_ = std::make_unique<SharedTls>(tls);
    if (!listen(address, port)) {
        throw Error(QStringLiteral("Could not listen on %1 port %2: %3").arg(address.toString()).arg(port).arg(errorString()));
    }
    return serverPort();
}

void ServiceServer::incomingConnection(qintptr descriptor) {
    const QHostAddress peer = peer_address(descriptor);
    // A proxy's connections all come from its own address: each counts for its client's group
    // once its header has named the client.
    const bool proxied = in_subnets(peer, limits_.proxies);
    QMutexLocker lock(&mutex_);
    bool reserved = false;
    if (!proxied && !take_group_slot(peer, reserved)) {
        ::close(int(descriptor));
        return;
    }
    // Past the cap, room is made among all.
    if (connections_.size() >= limits_.max_connections && !make_room()) {
        ::close(int(descriptor));
        return;
    }
    QObject* home = homes_[next_home_++ % homes_.size()];
    auto* connection = new HttpConnection(descriptor, peer, proxied, *tls_, limits_.connection, *this);
    connection->moveToThread(home->thread());
    connections_.insert(connection, peer);
    count(peer, 1);
    if (reserved) reserved_.insert(connection);
    // Posted under the lock: a drop that make_room posts later comes after it.
    QMetaObject::invokeMethod(
        home,
        [connection, home] {
            connection->setParent(home);
            connection->begin();
        },
        Qt::QueuedConnection);
}

bool ServiceServer::take_group_slot(const QHostAddress& client, bool& reserved, const HttpConnection* keep) {
    const QString group = slot_group(client);
    reserved = false;
    if (per_address_.value(group) < group_share()) return true;
    // A client with no connection open takes one of the slots kept for such clients, so that a
    // crowd of its group (all of loopback, a network's hosts) never shuts it out.
    if (per_client_.value(client_key(client)) == 0 && reserved_.size() < reserve()) {
        reserved = true;
        return true;
    }
    // Past its share, an address group makes room among its own connections.
    return make_room(&group, keep);
}

void ServiceServer::count(const QHostAddress& client, int change) {
    for (auto* counts : {&per_address_, &per_client_}) {
        const QString key = counts == &per_address_ ? slot_group(client) : client_key(client);
        const int now = counts->value(key) + change;
        if (now > 0) counts->insert(key, now);
        else counts->remove(key);
    }
}

bool ServiceServer::client_named(HttpConnection* connection) {
    QMutexLocker lock(&mutex_);
    // Made room of meanwhile: it closes anyway.
    if (!connections_.contains(connection)) return false;
    count(connection->peer(), -1);
    bool reserved = false;
    const bool room = take_group_slot(connection->client(), reserved, connection);
    // Counted at once, so that connection_closed finds it whatever the answer.
    connections_.insert(connection, connection->client());
    count(connection->client(), 1);
    if (reserved) reserved_.insert(connection);
    return room;
}

bool ServiceServer::make_room(const QString* group, const HttpConnection* keep) {
    HttpConnection* chosen = nullptr;
    std::pair<int, qint64> chosen_key;
    for (auto entry = connections_.cbegin(); entry != connections_.cend(); ++entry) {
        HttpConnection* connection = entry.key();
        // A slot kept for a client with no other connection is never the room its group makes.
        if (connection == keep || (group && (slot_group(entry.value()) != *group || reserved_.contains(connection)))) {
            continue;
        }
        const std::optional<int> rank = connection->yield_rank();
        if (!rank) continue;
        const std::pair<int, qint64> key{*rank, connection->waiting_since()};
        if (!chosen || key < chosen_key) {
            chosen = connection;
            chosen_key = key;
        }
    }
    if (!chosen) return false;
    forget(chosen);
    // Still alive: a connection leaves the slots before it is deleted, under the same lock.
    QMetaObject::invokeMethod(chosen, [chosen] { chosen->drop(); }, Qt::QueuedConnection);
    return true;
}

void ServiceServer::forget(HttpConnection* connection) {
    const auto found = connections_.constFind(connection);
    if (found == connections_.cend()) return;
    count(found.value(), -1);
    connections_.erase(found);
    reserved_.remove(connection);
}

void ServiceServer::connection_closed(HttpConnection* connection) {
    QMutexLocker lock(&mutex_);
    forget(connection);
}

bool ServiceServer::reserve_answer(const QString& holder, const QString& group, qint64 bytes) {
    QMutexLocker lock(&answers_mutex_);
    const qint64 bound = limits_.connection.max_unsent_answers_in_flight;
    const qint64 own = answer_holders_.value(holder);
    const qint64 grouped = answer_groups_.value(group);
    if (answer_bytes_ > 0 && answer_bytes_ + bytes > bound) return false;
    // One account or client that reads slowly keeps a share, never the whole bound; nor do the
    // accounts of one address group together.
    if (own > 0 && own + bytes > bound / 4) return false;
    if (grouped > 0 && grouped + bytes > bound / 2) return false;
    answer_bytes_ += bytes;
    answer_holders_[holder] = own + bytes;
    answer_groups_[group] = grouped + bytes;
    return true;
}

void ServiceServer::count_unsent_answer(const QString& holder, const QString& group, qint64 bytes) {
    QMutexLocker lock(&answers_mutex_);
    answer_bytes_ += bytes;
    for (const auto& [counts, key] : {std::pair{&answer_holders_, &holder}, std::pair{&answer_groups_, &group}}) {
        const qint64 held = counts->value(*key) + bytes;
        if (held > 0) counts->insert(*key, held);
        else counts->remove(*key);
    }
}

bool ServiceServer::reserve_body_bytes(qint64 bytes) {
    qint64 held = body_bytes_in_flight_.load();
    do {
        if (held + bytes > limits_.connection.max_body_bytes_in_flight) return false;
    } while (!body_bytes_in_flight_.compare_exchange_weak(held, held + bytes));
    return true;
}

void ServiceServer::release_body_bytes(qint64 bytes) { body_bytes_in_flight_ -= bytes; }

Admission ServiceServer::admit(Request& head) {
    // Made once: every request's admission carries it.
    static const Response TOO_LARGE = too_large();
    Admission admission;
    admission.too_large = TOO_LARGE;
    if (test_faults_ && TestRoutes::is_test_path(head)) return admission;
    const QStringList segments = head.segments();
    // A bearer route refuses a stranger from the headers alone, before any of the body is read.
    if (needs_bearer(segments)) {
        head.bearer = bearer_account(head, state_);
        head.bearer_checked = true;
        if (!head.bearer) {
            admission.refusal = error_response(401, QStringLiteral("Please sign in again: the session is missing or has expired."));
            return admission;
        }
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
    // Set when the connection began on its thread.
    QObject* home = connection->parent();
    if (test_faults_ && TestRoutes::is_test_path(request)) {
        if (request.path == "/test/insights") {
            // It writes the store, so it runs on a worker like the routes it feeds.
            workers_.start([this, request = std::move(request), alive, home] {
                Response response;
                try {
                    response = insights_test_request(request, state_);
                } catch (const std::exception& failure) {
                    response = error_response(500, error_text(failure));
                }
                QMetaObject::invokeMethod(
                    home, [alive, response = std::move(response)] { if (alive) alive->respond(response); },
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
        run(std::move(request), alive, home);
        return;
    }
    QTimer::singleShot(int(fault->delay_seconds * 1000), connection, [this, fault = *fault, request, alive, home]() mutable {
        if (!fault.status) {
            run(std::move(request), alive, home);
            return;
        }
        Response scripted;
        scripted.status = *fault.status;
        scripted.headers = fault.headers;
        scripted.body = fault.body;
        alive->respond(scripted);
    });
}

void ServiceServer::run(Request request, QPointer<HttpConnection> connection, QObject* home) {
    const bool hashing = is_identity_action(request.segments());
    if (hashing && hashing_jobs_.fetch_add(1) >= MAX_HASHING_JOBS) {
        --hashing_jobs_;
        connection->respond(busy_response());
        return;
    }
    (hashing ? hashing_ : workers_).start([this, request = std::move(request), connection, home, hashing] {
        Response response;
        try {
            response = route(request, state_);
        } catch (const std::exception& failure) {
            // The log names what failed, never the request's body or headers.
            qWarning("evrelle-service: %s %s failed: %s", request.method.constData(), request.path.constData(),
                     failure.what());
            const auto* database = dynamic_cast<const db::Failure*>(&failure);
            response = database && database->unavailable()
                           ? database_unavailable()
                           : error_response(500, QStringLiteral("The account service failed. Please try again."));
        }
        // Answers clients do not read are memory the service holds for them: past the bound, a
        // large answer is dropped here, before it waits to be sent, and the client told to come back.
        // An answer to a signed-in request is held for its account, any other for its client.
        const std::optional<QString> account = bearer_account(request, state_);
        const QString holder = account ? QStringLiteral("account:") + *account : request.client;
        qint64 reserved = 0;
        if (response.body.size() > limits_.connection.max_unsent_answer_bytes) {
            if (reserve_answer(holder, request.group, response.body.size())) {
                reserved = response.body.size();
            } else {
                response = busy_response();
            }
        }
        if (hashing) --hashing_jobs_;
        QMetaObject::invokeMethod(
            home,
            [this, connection, reserved, holder, group = request.group, response = std::move(response)] {
                // Once written, the connection counts what of it is unsent.
                if (connection) connection->respond(response, holder);
                if (reserved > 0) count_unsent_answer(holder, group, -reserved);
            },
            Qt::QueuedConnection);
    });
}

}  // namespace evrelle::service
