#include "service/http_connection.h"

#include "service/proxy_header.h"
#include "service/shared_tls.h"

#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace evrelle::service {

namespace {

// A request head larger than this is refused: no route needs more than a token and a few headers.
constexpr qsizetype MAX_HEAD_BYTES = 32 * 1024;
constexpr int MAX_HEADER_LINES = 100;
// No route's path and query come near this; a longer request line is refused as too long.
constexpr qsizetype MAX_REQUEST_LINE = 8 * 1024;
constexpr qsizetype MAX_CHUNK_LINE = 1024;
// The socket holds at most this much that the connection has not taken yet, so a client that
// sends while its request is worked on fills its own kernel buffers, not the service's memory.
constexpr qint64 SOCKET_BUFFER_BYTES = 64 * 1024;
constexpr qint64 READ_STEP = 256 * 1024;
// A large answer is handed to the socket in steps of this size.
constexpr qint64 WRITE_STEP = 256 * 1024;
// After a refusal, what the client still sends is read and dropped, so the refusal is not lost to
// a reset: until it falls silent this long, or the request deadline has passed since the refusal.
constexpr int LINGER_MS = 5000;
// How long a new connection may take for its handshake and head before it counts among the
// unfinished ones that give way first.
constexpr qint64 NEWCOMER_NS = 1000LL * 1000 * 1000;
// The first byte of a TLS handshake record.
constexpr char TLS_HANDSHAKE = 0x16;

QByteArray reason_phrase(int status) {
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

bool is_token(const QByteArray& text) {
    if (text.isEmpty()) return false;
    for (const char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        (c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
        if (!ok) return false;
    }
    return true;
}

// The refusal of a request line, or nothing when it is one this service reads.
std::optional<QString> request_line_fault(const QByteArray& line) {
    if (line.startsWith("PRI * HTTP/2")) return QStringLiteral("This service speaks HTTP/1.1 only.");
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() != 3 || !is_token(parts[0]) || !parts[1].startsWith('/')) {
        return QStringLiteral("The request line is not an HTTP/1.1 request.");
    }
    if (parts[2] != "HTTP/1.1" && parts[2] != "HTTP/1.0") return QStringLiteral("This service speaks HTTP/1.1 only.");
    for (const char c : parts[1]) {
        if (uchar(c) <= 0x20 || c == 0x7f) return QStringLiteral("The request line is not an HTTP/1.1 request.");
    }
    return std::nullopt;
}

// Whether a request line cut short begins as one: a method, a space and a path.
bool request_line_start(const QByteArray& start) {
    const qsizetype space = start.indexOf(' ');
    if (space <= 0 || !is_token(start.left(space)) || start.mid(space + 1, 1) != "/") return false;
    for (const char c : start.mid(space + 1)) {
        if (uchar(c) <= 0x20 || c == 0x7f) return false;
    }
    return true;
}

// The line up to the first LF, without its CR; nullopt when no LF has arrived.
std::optional<QByteArray> take_line(QByteArray& buffer) {
    const qsizetype end = buffer.indexOf('\n');
    if (end < 0) return std::nullopt;
    QByteArray line = buffer.left(end);
    buffer.remove(0, end + 1);
    if (line.endsWith('\r')) line.chop(1);
    return line;
}

std::optional<qint64> decimal(const QByteArray& text) {
    if (text.isEmpty() || text.size() > 15) return std::nullopt;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<qint64> hexadecimal(const QByteArray& text) {
    if (text.isEmpty() || text.size() > 12) return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 16);
    if (!ok || value < 0) return std::nullopt;
    for (const char c : text) {
        if (!std::isxdigit(uchar(c))) return std::nullopt;
    }
    return value;
}

}  // namespace

HttpConnection::HttpConnection(qintptr descriptor, const QHostAddress& peer, bool proxied, SharedTls& tls,
                               const ConnectionLimits& limits, ConnectionHost& host)
    : deadline_(new QTimer(this)), descriptor_(descriptor), peer_(peer), client_(peer), tls_(&tls), limits_(limits),
      host_(host) {
    deadline_->setSingleShot(true);
    connect(deadline_, &QTimer::timeout, this, [this] { deadline_passed(); });
    if (proxied) phase_ = Phase::Proxy;
    idle_since_ = QDeadlineTimer::current().deadlineNSecs();
}

void HttpConnection::begin() {
    if (phase_ == Phase::Closed) return;
    deadline_->start((phase_ == Phase::Proxy ? limits_.proxy_header_seconds : limits_.handshake_seconds) * 1000);
    // Nothing is read until the first byte shows whether the client speaks TLS.
    first_byte_ = new QSocketNotifier(descriptor_, QSocketNotifier::Read, this);
    connect(first_byte_, &QSocketNotifier::activated, this, [this] { detect(); });
}

HttpConnection::~HttpConnection() {
    if (reserved_ > 0) host_.release_body_bytes(reserved_);
    if (counted_unsent_ != 0) host_.count_unsent_answer(holder_, slot_group(client_), -counted_unsent_);
    if (!socket_ && descriptor_ >= 0) ::close(int(descriptor_));
}

std::optional<int> HttpConnection::yield_rank() const {
    // A proxy's header that has not arrived holds a slot as an unfinished head does, and so does a
    // handshake: a crowd of half-open connections gives way first, oldest first, while a newcomer
    // still shaking hands keeps its slot longest.
    const Phase phase = phase_;
    const bool unfinished = phase == Phase::Detecting || phase == Phase::Handshake || phase == Phase::Proxy ||
                            phase == Phase::Head;
    const bool young = QDeadlineTimer::current().deadlineNSecs() - waiting_since() < NEWCOMER_NS;
    if (unfinished) return young ? 3 : 0;
    // A newcomer whose first request is on its way is still one.
    if (phase == Phase::Idle) return young && !answered_ ? 3 : 1;
    if (phase == Phase::Closing) return 2;
    return std::nullopt;
}

void HttpConnection::drop() { finish(); }

void HttpConnection::take_proxy_header() {
    // Only the header's own bytes are taken from the socket: what follows is the client's TLS.
    char bytes[MAX_PROXY_HEADER_BYTES];
    const qsizetype room = MAX_PROXY_HEADER_BYTES - proxy_header_.size();
    const ssize_t peeked = ::recv(int(descriptor_), bytes, size_t(room), MSG_PEEK | MSG_DONTWAIT);
    if (peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (peeked <= 0) {
        finish();
        return;
    }
    const QByteArray start = proxy_header_ + QByteArray(bytes, qsizetype(peeked));
    const ProxyHeader header = read_proxy_header(start);
    if (header.state == ProxyHeader::State::Invalid) {
        // No answer: only the proxy reads it, and a proxy that sends no header is misconfigured.
        finish();
        return;
    }
    const qsizetype take = header.state == ProxyHeader::State::Complete ? header.length - proxy_header_.size() : qsizetype(peeked);
    if (::recv(int(descriptor_), bytes, size_t(take), MSG_DONTWAIT) != ssize_t(take)) {
        finish();
        return;
    }
    if (header.state == ProxyHeader::State::Incomplete) {
        proxy_header_ = start;
        return;
    }
    proxy_header_.clear();
    if (!header.client.isNull()) client_ = header.client;
    phase_ = Phase::Detecting;
    idle_since_ = QDeadlineTimer::current().deadlineNSecs();
    deadline_->start(limits_.handshake_seconds * 1000);
    if (!host_.client_named(this)) {
        finish();
        return;
    }
    detect();
}

void HttpConnection::detect() {
    if (phase_ == Phase::Proxy) {
        take_proxy_header();
        return;
    }
    if (phase_ != Phase::Detecting) return;
    char first = 0;
    const ssize_t peeked = ::recv(int(descriptor_), &first, 1, MSG_PEEK | MSG_DONTWAIT);
    if (peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    first_byte_->setEnabled(false);
    first_byte_->deleteLater();
    first_byte_ = nullptr;
    if (peeked <= 0) {
        finish();
        return;
    }
    if (first == TLS_HANDSHAKE) {
        start_tls();
        return;
    }
    // Plain text on the TLS port: told so in plain text, which is all such a client reads.
    socket_ = new QTcpSocket(this);
    socket_->setSocketDescriptor(descriptor_);
    wire_socket();
    fail(400, QStringLiteral("This port speaks HTTPS only."));
}

void HttpConnection::start_tls() {
    auto* secure = new QSslSocket(this);
    socket_ = secure;
    secure->setSocketDescriptor(descriptor_);
    phase_ = Phase::Handshake;
    wire_socket();
    connect(secure, &QSslSocket::encrypted, this, [this] {
        become_idle();
        process();
    });
    connect(secure, &QSslSocket::encryptedBytesWritten, this, [this] {
        feed();
        unsent_changed();
        flushed();
    });
    tls_->start_server_encryption(*secure);
}

void HttpConnection::wire_socket() {
    socket_->setReadBufferSize(SOCKET_BUFFER_BYTES);
    connect(socket_, &QTcpSocket::readyRead, this, [this] { process(); });
    connect(socket_, &QTcpSocket::bytesWritten, this, [this](qint64 bytes) {
        unwritten_ -= bytes;
        feed();
        unsent_changed();
        // A TLS socket reports the bytes it encrypted before it hands them on; asked again once
        // it has, it knows whether they went out.
        QMetaObject::invokeMethod(this, [this] { flushed(); }, Qt::QueuedConnection);
    });
    connect(socket_, &QTcpSocket::disconnected, this, [this] { finish(); });
    connect(socket_, &QAbstractSocket::errorOccurred, this, [this] { finish(); });
}

void HttpConnection::become_idle() {
    phase_ = Phase::Idle;
    idle_since_ = QDeadlineTimer::current().deadlineNSecs();
    deadline_->start(limits_.idle_seconds * 1000);
}

void HttpConnection::process() {
    if (!socket_) return;
    if (phase_ == Phase::Closing) {
        // Read and dropped: the answer is out, the client may still be sending.
        bool progress = false;
        while (socket_->bytesAvailable() > 0) {
            discard_left_ -= socket_->read(READ_STEP).size();
            progress = true;
        }
        if (progress && closing_since_.elapsed() + LINGER_MS < qint64(limits_.request_seconds) * 1000) {
            deadline_->start(LINGER_MS);
        }
        flushed();
        return;
    }
    while (phase_ == Phase::Idle || phase_ == Phase::Head || phase_ == Phase::Body) {
        if (phase_ == Phase::Body) {
            if (!read_body()) return;
            continue;
        }
        if (!read_head()) return;
    }
}

bool HttpConnection::read_head() {
    if (buffer_.size() <= MAX_HEAD_BYTES && socket_->bytesAvailable() > 0) {
        buffer_ += socket_->read(MAX_HEAD_BYTES + 1 - buffer_.size());
    }
    if (buffer_.isEmpty()) return false;
    if (phase_ == Phase::Idle) {
        // A head that trickles in holds a slot: it gets a short deadline of its own.
        phase_ = Phase::Head;
        idle_since_ = QDeadlineTimer::current().deadlineNSecs();
        deadline_->start(limits_.head_seconds * 1000);
    }
    // A garbage line is answered as soon as it is whole, not when the head would have ended.
    const qsizetype line_end = buffer_.indexOf('\n');
    if (line_end >= 0) {
        QByteArray line = buffer_.left(line_end);
        if (line.endsWith('\r')) line.chop(1);
        if (const auto fault = request_line_fault(line)) {
            fail(400, *fault);
            return false;
        }
        if (line.size() > MAX_REQUEST_LINE) {
            fail(414, QStringLiteral("The request line is longer than 8 KiB."));
            return false;
        }
    }
    qsizetype head_end = buffer_.indexOf("\r\n\r\n");
    qsizetype separator = 4;
    const qsizetype bare = buffer_.indexOf("\n\n");
    if (bare >= 0 && (head_end < 0 || bare < head_end)) {
        head_end = bare;
        separator = 2;
    }
    if (head_end < 0) {
        if (buffer_.size() > MAX_HEAD_BYTES || line_end > MAX_HEAD_BYTES) {
            fail(431, QStringLiteral("The request head is larger than 32 KiB."));
        } else if (line_end < 0 && buffer_.size() > MAX_REQUEST_LINE) {
            if (request_line_start(buffer_)) {
                fail(414, QStringLiteral("The request line is longer than 8 KiB."));
            } else {
                fail(400, QStringLiteral("The request line is not an HTTP/1.1 request."));
            }
        }
        return false;
    }
    QByteArray head = buffer_.left(head_end + separator);
    buffer_.remove(0, head_end + separator);

    const QByteArray request_line = *take_line(head);
    const QList<QByteArray> parts = request_line.split(' ');
    request_ = Request::make(parts[0], parts[1]);
    request_.client = client_key(client_);
    request_.group = slot_group(client_);
    keep_alive_ = parts[2] == "HTTP/1.1";
    std::optional<qint64> length;
    chunked_ = false;
    bool continue_expected = false;
    body_left_ = 0;
    int lines = 0;
    while (const std::optional<QByteArray> line = take_line(head)) {
        if (line->isEmpty()) break;
        const qsizetype colon = line->indexOf(':');
        const QByteArray name = colon > 0 ? line->left(colon).toLower() : QByteArray();
        if (++lines > MAX_HEADER_LINES || !is_token(name)) {
            fail(400, QStringLiteral("A request header is not valid."));
            return false;
        }
        const QByteArray value = line->mid(colon + 1).trimmed();
        request_.headers.append({name, value});
        if (name == "content-length") {
            const std::optional<qint64> given = decimal(value);
            if (!given || (length && *length != *given)) {
                fail(400, QStringLiteral("The Content-Length header is not valid."));
                return false;
            }
            length = given;
            body_left_ = *given;
        } else if (name == "transfer-encoding") {
            if (value.compare("chunked", Qt::CaseInsensitive) != 0 || chunked_) {
                fail(400, QStringLiteral("Only a single chunked transfer coding is accepted."));
                return false;
            }
            chunked_ = true;
        } else if (name == "connection") {
            const QByteArray option = value.toLower();
            if (option.contains("close")) keep_alive_ = false;
            if (option.contains("keep-alive")) keep_alive_ = true;
        } else if (name == "expect") {
            continue_expected = value.compare("100-continue", Qt::CaseInsensitive) == 0;
        }
    }
    // A refusal from the head leaves the body unsent when the client waits for a go-ahead.
    unsent_body_allowed_ = continue_expected;
    if (chunked_ && length) {
        fail(400, QStringLiteral("A request cannot have both a length and a chunked body."));
        return false;
    }

    Admission admission = host_.admit(request_);
    if (admission.refusal) {
        fail(*admission.refusal);
        return false;
    }
    body_cap_ = admission.body_cap;
    too_large_ = admission.too_large;
    body_left_ = length.value_or(0);
    chunk_left_ = -1;
    in_trailers_ = false;
    if (body_left_ > body_cap_) {
        fail(admission.too_large);
        return false;
    }
    if (body_left_ > 0) {
        if (!host_.reserve_body_bytes(body_left_)) {
            fail(busy_response());
            return false;
        }
        reserved_ = body_left_;
        request_.body.reserve(body_left_);
    }
    if (continue_expected && (body_left_ > 0 || chunked_)) send("HTTP/1.1 100 Continue\r\n\r\n");
    unsent_body_allowed_ = false;
    phase_ = Phase::Body;
    deadline_->start(limits_.request_seconds * 1000);
    return true;
}

bool HttpConnection::take_body_bytes(const QByteArray& bytes) {
    if (request_.body.size() + bytes.size() > body_cap_) {
        fail(too_large_);
        return false;
    }
    if (chunked_) {
        if (!host_.reserve_body_bytes(bytes.size())) {
            fail(busy_response());
            return false;
        }
        reserved_ += bytes.size();
    }
    request_.body.append(bytes);
    return true;
}

bool HttpConnection::read_body() {
    if (chunked_) {
        if (!read_chunks()) return false;
    } else {
        if (!buffer_.isEmpty() && body_left_ > 0) {
            const QByteArray part = buffer_.left(body_left_);
            buffer_.remove(0, part.size());
            request_.body.append(part);
            body_left_ -= part.size();
        }
        while (body_left_ > 0 && socket_->bytesAvailable() > 0) {
            const QByteArray part = socket_->read(qMin(body_left_, READ_STEP));
            request_.body.append(part);
            body_left_ -= part.size();
        }
        if (body_left_ > 0) return false;
    }
    phase_ = Phase::Working;
    deadline_->stop();
    // Taken out first: the host may answer at once, and the next request then starts anew.
    Request complete = std::move(request_);
    request_ = Request();
    host_.dispatch(this, std::move(complete));
    return false;
}

// The chunked body as far as it has arrived; true once its last chunk and trailers are read.
bool HttpConnection::read_chunks() {
    for (;;) {
        if (buffer_.isEmpty() || (chunk_left_ <= 0 && !buffer_.contains('\n'))) {
            if (chunk_left_ <= 0 && buffer_.size() > MAX_CHUNK_LINE) {
                fail(400, QStringLiteral("A chunk size is not valid."));
                return false;
            }
            if (socket_->bytesAvailable() <= 0) return false;
            buffer_ += socket_->read(READ_STEP);
            continue;
        }
        if (in_trailers_) {
            const std::optional<QByteArray> line = take_line(buffer_);
            if (line->isEmpty()) return true;
            continue;
        }
        if (chunk_left_ < 0) {
            const QByteArray line = *take_line(buffer_);
            const qsizetype extension = line.indexOf(';');
            const std::optional<qint64> size = hexadecimal((extension < 0 ? line : line.left(extension)).trimmed());
            if (!size) {
                fail(400, QStringLiteral("A chunk size is not valid."));
                return false;
            }
            if (*size == 0) {
                in_trailers_ = true;
                continue;
            }
            chunk_left_ = *size;
            continue;
        }
        if (chunk_left_ > 0) {
            const QByteArray part = buffer_.left(chunk_left_);
            buffer_.remove(0, part.size());
            chunk_left_ -= part.size();
            if (!take_body_bytes(part)) return false;
            continue;
        }
        // The CRLF that ends a chunk's data.
        const std::optional<QByteArray> end = take_line(buffer_);
        if (!end->isEmpty()) {
            fail(400, QStringLiteral("A chunk is longer than its size."));
            return false;
        }
        chunk_left_ = -1;
    }
}

void HttpConnection::respond(const Response& response, const QString& holder) {
    if (phase_ != Phase::Working) return;
    answered_ = true;
    // What is still unsent of an earlier answer moves to the new holder with it.
    const QString next = holder.isEmpty() ? client_key(client_) : holder;
    if (next != holder_) {
        if (counted_unsent_ != 0) {
            host_.count_unsent_answer(holder_, slot_group(client_), -counted_unsent_);
            host_.count_unsent_answer(next, slot_group(client_), counted_unsent_);
        }
        holder_ = next;
    }
    if (reserved_ > 0) host_.release_body_bytes(reserved_);
    reserved_ = 0;
    write_answer(response, !keep_alive_);
    if (!keep_alive_) {
        close_after_writing();
        return;
    }
    if (unsent() > 0) {
        // The next request waits until the client has taken this answer, so a client holds
        // one unsent answer at a time however many requests it sends ahead.
        phase_ = Phase::Sending;
        deadline_->start(limits_.idle_seconds * 1000);
        return;
    }
    become_idle();
    // A request that arrived behind this one is read now.
    process();
}

void HttpConnection::deadline_passed() {
    switch (phase_) {
    case Phase::Head:
    case Phase::Body:
        // A client this slow is not waited for again: its answer goes, then the connection.
        unsent_body_allowed_ = true;
        fail(408, QStringLiteral("The request did not arrive in time."));
        return;
    case Phase::Working: return;
    // Sending and closing: the client has read nothing of its answer for the whole deadline.
    default: finish(); return;
    }
}

void HttpConnection::fail(int status, const QString& message) { fail(error_response(status, message)); }

void HttpConnection::fail(const Response& response) {
    if (phase_ == Phase::Closing || phase_ == Phase::Closed) return;
    // The rest of a sized body is read and dropped before the close: a client that sends it
    // whole before reading, as most do, then reads its answer instead of a reset.
    const bool sized = phase_ == Phase::Head || (phase_ == Phase::Body && !chunked_);
    discard_left_ = sized && !unsent_body_allowed_ ? qMax<qint64>(0, body_left_ - buffer_.size()) : 0;
    if (reserved_ > 0) host_.release_body_bytes(reserved_);
    reserved_ = 0;
    request_ = Request();
    buffer_.clear();
    write_answer(response, true);
    close_after_writing();
}

void HttpConnection::write_answer(const Response& response, bool close) {
    const bool whole = response.body.size() <= WRITE_STEP;
    QByteArray out;
    out.reserve(256 + (whole ? response.body.size() : 0));
    out += "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason_phrase(response.status) + "\r\n";
    bool typed = false;
    for (const auto& [name, value] : response.headers) {
        if (name.compare("content-length", Qt::CaseInsensitive) == 0 || name.compare("connection", Qt::CaseInsensitive) == 0) {
            continue;
        }
        typed = typed || name.compare("content-type", Qt::CaseInsensitive) == 0;
        out += name + ": " + value + "\r\n";
    }
    if (!typed && !response.body.isEmpty()) out += "Content-Type: application/octet-stream\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    if (close) out += "Connection: close\r\n";
    out += "\r\n";
    if (whole) {
        // One write: a small answer goes out with its head in one TLS record.
        out += response.body;
        send(out);
        return;
    }
    send(out);
    pending_ = response.body;
    pending_at_ = 0;
    feed();
    unsent_changed();
}

void HttpConnection::feed() {
    if (!socket_ || pending_.isEmpty()) return;
    const auto* secure = qobject_cast<const QSslSocket*>(socket_);
    while (pending_at_ < pending_.size() && unwritten_ + (secure ? secure->encryptedBytesToWrite() : 0) < WRITE_STEP) {
        const qint64 step = qMin<qint64>(WRITE_STEP, pending_.size() - pending_at_);
        unwritten_ += step;
        socket_->write(pending_.constData() + pending_at_, step);
        pending_at_ += step;
    }
    if (pending_at_ >= pending_.size()) {
        pending_.clear();
        pending_at_ = 0;
    }
}

void HttpConnection::send(const QByteArray& bytes) {
    unwritten_ += bytes.size();
    socket_->write(bytes);
    unsent_changed();
}

qint64 HttpConnection::unsent() const {
    if (!socket_) return 0;
    // A TLS socket encrypts what it is given at once and keeps the result until the kernel takes it.
    const auto* secure = qobject_cast<const QSslSocket*>(socket_);
    return qMax<qint64>(0, unwritten_) + (secure ? secure->encryptedBytesToWrite() : 0) + (pending_.size() - pending_at_);
}

void HttpConnection::unsent_changed() {
    if (phase_ == Phase::Closed) return;
    const qint64 now = unsent();
    const qint64 change = now - counted_unsent_;
    if (change == 0) return;
    host_.count_unsent_answer(holder_, slot_group(client_), change);
    counted_unsent_ = now;
    if (change > 0) return;
    // The client reads: its answer has the idle deadline again from now.
    if (phase_ == Phase::Sending) {
        if (now == 0) {
            become_idle();
            process();
        } else {
            deadline_->start(limits_.idle_seconds * 1000);
        }
    } else if (phase_ == Phase::Closing && !half_closed_ && now > 0) {
        deadline_->start(qMax(LINGER_MS, limits_.idle_seconds * 1000));
    }
}

void HttpConnection::close_after_writing() {
    phase_ = Phase::Closing;
    closing_since_.start();
    deadline_->start(LINGER_MS);
    flushed();
    process();
}

void HttpConnection::flushed() {
    if (phase_ != Phase::Closing || half_closed_ || !socket_ || discard_left_ > 0) return;
    // Counted from the bytesWritten signals: a TLS socket takes the answer into its own buffers
    // only later.
    if (unsent() > 0) return;
    // The answer is in the kernel's hands: the client reads it and then the end of the stream,
    // while whatever it still sends is read and dropped until it closes or the linger ends.
    half_closed_ = true;
    ::shutdown(int(socket_->socketDescriptor()), SHUT_WR);
    deadline_->start(LINGER_MS);
}

void HttpConnection::finish() {
    if (phase_ == Phase::Closed) return;
    phase_ = Phase::Closed;
    deadline_->stop();
    if (first_byte_) first_byte_->setEnabled(false);
    if (reserved_ > 0) host_.release_body_bytes(reserved_);
    reserved_ = 0;
    if (counted_unsent_ != 0) host_.count_unsent_answer(holder_, slot_group(client_), -counted_unsent_);
    counted_unsent_ = 0;
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
    } else if (descriptor_ >= 0) {
        ::close(int(descriptor_));
    }
    descriptor_ = -1;
    host_.connection_closed(this);
    deleteLater();
}

}  // namespace evrelle::service
