#pragma once

#include "service/http.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <atomic>
#include <optional>

QT_BEGIN_NAMESPACE
class QSocketNotifier;
class QTcpSocket;
class QTimer;
QT_END_NAMESPACE

namespace evrelle::service {

class HttpConnection;
class SharedTls;

// How long a connection may wait for what, and how many bytes of bodies and answers may be held.
struct ConnectionLimits {
    int idle_seconds = 60;
    int request_seconds = 30;
    int handshake_seconds = 10;
    // From the first byte of a head to its end; the body then has request_seconds.
    int head_seconds = 10;
    // For a proxy's PROXY header, which it sends the moment it connects.
    int proxy_header_seconds = 5;
    qint64 max_body_bytes_in_flight = 256LL * 1024 * 1024;
    // A connection reads no next request while any of its answer is unsent. An answer larger than
    // this counts against the bound below before it is written: past the bound on answers made
    // and not yet sent, past a quarter of it held for one account or client, or past half of it
    // held for one client address group, it is turned away with 503.
    qint64 max_unsent_answer_bytes = 16 * 1024;
    qint64 max_unsent_answers_in_flight = 32LL * 1024 * 1024;
};

// What a request may do once its head has arrived, decided before any of its body is read.
struct Admission {
    std::optional<Response> refusal;  // answered at once; the connection then closes
    qint64 body_cap = MAX_BODY_BYTES;
    // The answer to a body over the cap.
    Response too_large;
};

// The server side of every connection, called on the connection's own thread (the server's
// connections are spread over several), so each call is thread-safe.
class ConnectionHost {
public:
    virtual ~ConnectionHost() = default;
    // May note on the head what it learned of it (the bearer's account), which the request keeps.
    virtual Admission admit(Request& head) = 0;
    // Runs a whole request; its answer comes back through HttpConnection::respond.
    virtual void dispatch(HttpConnection* connection, Request request) = 0;
    // A proxied connection's header named its client (see HttpConnection::client); false when
    // the client's address group has no slot left, and the connection then closes.
    virtual bool client_named(HttpConnection* connection) = 0;
    // Takes `bytes` from the shared allowance for bodies in flight; false when it is spent.
    virtual bool reserve_body_bytes(qint64 bytes) = 0;
    virtual void release_body_bytes(qint64 bytes) = 0;
    // Unsent answer bytes of one connection, held for `holder` (an account or a client, see
    // ServiceServer) of the client address group `group`, grew (or, when negative, shrank) by `bytes`.
    virtual void count_unsent_answer(const QString& holder, const QString& group, qint64 bytes) = 0;
    virtual void connection_closed(HttpConnection* connection) = 0;
};

// One client connection speaking HTTP/1.1 over TLS. The first byte tells TLS from plain text,
// which is answered 400 and closed. Heads are bounded; a body is read only after the host
// admitted its head, against the route's cap and the shared allowance. Nothing waits forever:
// the handshake, an idle keep-alive connection, a slow head, a slow request and an answer the client
// stops reading each have a deadline. While much of an answer is unsent, no further request is
// read, so a client that pipelines and never reads holds one answer, not many. Every refusal is
// written whole before the connection closes, and what the client still sends is read and dropped
// for a moment, so its answer is not lost to a reset. A connection from a trusted proxy begins
// with a PROXY header naming the client, read before anything else and closed without an answer
// when it is missing, malformed or slow. A connection lives on one thread, the one its begin() runs
// on; only yield_rank() and waiting_since() may be asked from others.
class HttpConnection : public QObject {
public:
    // `proxied`: the peer is a trusted proxy, whose PROXY header must come first. Nothing happens
    // until begin().
    HttpConnection(qintptr descriptor, const QHostAddress& peer, bool proxied, SharedTls& tls,
                   const ConnectionLimits& limits, ConnectionHost& host);
    ~HttpConnection() override;

    // Starts waiting for the client, on the thread the connection now belongs to.
    void begin();

    // The answer to the request handed to the host; later requests of the connection follow.
    // `holder` is whom the answer's unsent bytes count for (empty: the client's address).
    void respond(const Response& response, const QString& holder = {});

    // How readily the connection gives way when the slots run out: 0 a handshake or head unfinished
    // for over a second, 1 idle, 2 answered and closing, 3 a newcomer still within its first
    // second (its handshake, or its first request, on its way); nullopt while a request is read,
    // worked on or its answer sent.
    std::optional<int> yield_rank() const;
    // The monotonic moment the connection began to wait as it does now.
    qint64 waiting_since() const { return idle_since_.load(std::memory_order_relaxed); }
    const QHostAddress& peer() const { return peer_; }
    // Whom the connection counts for: the client a proxy named, else the peer.
    const QHostAddress& client() const { return client_; }
    // Closes at once, on the connection's thread; connection_closed follows.
    void drop();

private:
    enum class Phase { Proxy, Detecting, Handshake, Idle, Head, Body, Working, Sending, Closing, Closed };

    void detect();
    void take_proxy_header();
    void start_tls();
    void wire_socket();
    void become_idle();
    void process();
    bool read_head();
    bool read_body();
    bool read_chunks();
    bool take_body_bytes(const QByteArray& bytes);
    void deadline_passed();
    void fail(int status, const QString& message);
    void fail(const Response& response);
    void write_answer(const Response& response, bool close);
    void send(const QByteArray& bytes);
    void feed();
    void close_after_writing();
    void flushed();
    qint64 unsent() const;
    void unsent_changed();
    void finish();

    QTcpSocket* socket_ = nullptr;
    QSocketNotifier* first_byte_ = nullptr;
    QTimer* deadline_ = nullptr;
    qintptr descriptor_;
    QHostAddress peer_;
    QHostAddress client_;
    QByteArray proxy_header_;  // what has arrived of a PROXY header
    SharedTls* tls_;
    ConnectionLimits limits_;
    ConnectionHost& host_;
    // These three are read by the server from other threads when it looks for room.
    std::atomic<Phase> phase_ = Phase::Detecting;
    std::atomic<qint64> idle_since_ = 0;
    std::atomic<bool> answered_ = false;  // a request of this connection was answered
    QByteArray buffer_;
    Request request_;
    qint64 body_cap_ = 0;
    Response too_large_;
    qint64 body_left_ = 0;      // bytes still expected of a sized body
    bool chunked_ = false;
    qint64 chunk_left_ = -1;    // bytes left of the current chunk; -1 before its size line
    bool in_trailers_ = false;
    qint64 reserved_ = 0;
    bool keep_alive_ = true;
    bool half_closed_ = false;
    qint64 discard_left_ = 0;   // body bytes the client is still expected to send after a refusal
    bool unsent_body_allowed_ = false;  // a refusal need not wait for the body
    qint64 unwritten_ = 0;             // bytes given to the socket that it has not reported written
    qint64 counted_unsent_ = 0;
    QString holder_;  // whom the unsent bytes are held for
    // A large answer's body, handed to the socket a step at a time as the client takes it, so the
    // socket and TLS buffers never hold a copy of all of it.
    QByteArray pending_;
    qsizetype pending_at_ = 0;        // what the host was last told of this connection's unsent bytes
    QElapsedTimer closing_since_;
};

}  // namespace evrelle::service
