#pragma once

#include "service/http.h"
#include "service/http_connection.h"
#include "service/proxy_header.h"
#include "service/shared_tls.h"
#include "service/test_routes.h"

#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QPointer>
#include <QSet>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <memory>
#include <vector>

namespace evrelle::service {

class ServiceState;

// Every answer of the service for one request, on any thread: health, identity, account service.
Response route(const Request& request, ServiceState& state);

// How the front holds up under load.
struct ServerLimits {
    ConnectionLimits connection;
    // Connections held at once; past it one that waits gives way (see make_room), or a new one is
    // refused. One client address holds at most half of them, so it cannot hold them all.
    int max_connections = 1000;
    // Proxies in front whose connections name their client in a PROXY header (see
    // HttpConnection); every per-address rule then counts that client.
    QList<Subnet> proxies;
    // Threads that read and write the connections, each with an event loop of its own; 0: one for
    // every two cores the process may use, at least two and at most eight (see io_threads_for).
    int io_threads = 0;
};

// The I/O threads a server runs for `asked` (ServerLimits::io_threads) on `cores` cores.
int io_threads_for(int asked, int cores);

// The HTTPS front: accepts connections on its own thread and hands each to one of its I/O threads
// in turn, which does its TLS, reads each request (see HttpConnection), runs it on the service's
// workers and writes the answer back. The connection slots and their counts are kept under one
// lock, so every limit holds across the threads as it would on one. Password hashing has a pool of its own at a
// lower priority and a bounded queue, so a crowd signing in never delays other routes; past the
// queue a sign-in is answered at once with 503. Routes on the percent-encoded path, so an id holding "/" or "?"
// stays one segment.
class ServiceServer : public QTcpServer, private ConnectionHost {
public:
    ServiceServer(ServiceState& state, bool test_faults, const ServerLimits& limits, QObject* parent = nullptr);
    ~ServiceServer() override;

    // Listens with TLS only; gives the port. Throws Error with one line when it cannot. Call once.
    quint16 start(const QHostAddress& address, quint16 port, const QSslConfiguration& tls);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    Admission admit(Request& head) override;
    void dispatch(HttpConnection* connection, Request request) override;
    bool reserve_body_bytes(qint64 bytes) override;
    void release_body_bytes(qint64 bytes) override;
    void count_unsent_answer(const QString& holder, const QString& group, qint64 bytes) override;
    // Takes room for a large answer a worker made, beside the answers made and not yet sent; false
    // when there is none.
    // Takes `bytes` of the bound on unsent answers for `holder` of address group `group`; false
    // past the bound, or past the share one holder, or one group, may take while it holds any.
    bool reserve_answer(const QString& holder, const QString& group, qint64 bytes);
    void connection_closed(HttpConnection* connection) override;
    bool client_named(HttpConnection* connection) override;

    // Closes the connection that gives way most readily (of the client address group `group`
    // only, when given; never `keep`): a handshake or head unfinished for over a second, then an
    // idle one, then one answered and closing, then a newcomer still shaking hands; the oldest
    // first within each (see HttpConnection::yield_rank). Its slot is free at once; the
    // connection closes on its own thread. False when none may give way. With mutex_ held.
    bool make_room(const QString* group = nullptr, const HttpConnection* keep = nullptr);
    // Whether a connection of `client` may take a slot of its address group: within the group's
    // share, in a slot kept for clients with no connection open (`reserved`), or in the place of
    // one of the group's that gives way. With mutex_ held.
    bool take_group_slot(const QHostAddress& client, bool& reserved, const HttpConnection* keep = nullptr);
    // Counts a connection of `client` in (1) or out (-1) of its address group and its client.
    void count(const QHostAddress& client, int change);
    // Takes a connection out of the slots and counts, when it is still in them.
    void forget(HttpConnection* connection);
    // The connections one client address group may hold, and the slots beyond the groups' shares
    // kept for clients that have no connection open.
    int group_share() const { return qMax(1, limits_.max_connections / 2); }
    int reserve() const { return qMax(1, limits_.max_connections / 8); }
    // `home`: the object on the connection's thread that its answer is handed back to.
    void run(Request request, QPointer<HttpConnection> connection, QObject* home);

    ServiceState& state_;
    bool test_faults_;
    ServerLimits limits_;
    std::unique_ptr<SharedTls> tls_;
    // The I/O threads, and on each an object that its connections are children of.
    std::vector<std::unique_ptr<QThread>> loops_;
    std::vector<QObject*> homes_;
    size_t next_home_ = 0;
    QThreadPool workers_;
    QThreadPool hashing_;
    std::atomic<int> hashing_jobs_ = 0;
    std::atomic<qint64> body_bytes_in_flight_ = 0;
    // Large answers made and not yet sent: reserved by workers, counted by connections until sent.
    QMutex answers_mutex_;
    qint64 answer_bytes_ = 0;                // guarded by answers_mutex_
    QHash<QString, qint64> answer_holders_;  // the same, per holder
    QHash<QString, qint64> answer_groups_;   // the same, per client address group
    // The connections' slots, taken from every thread.
    QMutex mutex_;
    QHash<HttpConnection*, QHostAddress> connections_;  // guarded by mutex_, with the client each counts for
    QHash<QString, int> per_address_;  // by slot_group; guarded by mutex_
    QHash<QString, int> per_client_;   // by client_key; guarded by mutex_
    QSet<HttpConnection*> reserved_;   // taken a slot kept for clients with no connection open; guarded by mutex_
    TestRoutes tests_;
};

}  // namespace evrelle::service
