#pragma once

// A client that speaks to the service byte by byte, as a hostile one would.
#include "common/json.h"
#include "support/service/test_service.h"

#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QUrl>

namespace evrelle::testing {

inline constexpr int WAIT_MS = 20000;

// A client that sends bytes exactly as given, over TLS unless told otherwise, and keeps what
// comes back.
class RawClient {
public:
    // `preamble` goes first, in plain text, as a proxy's PROXY header does; TLS follows it.
    explicit RawClient(const TestService& service, bool tls = true, const QString& from = {}, const QByteArray& preamble = {}) {
        if (!from.isEmpty()) socket_.bind(QHostAddress(from), 0);
        QObject::connect(&socket_, &QSslSocket::readyRead, [this] { received_ += socket_.readAll(); });
        QObject::connect(&socket_, &QSslSocket::disconnected, [this] { closed_ = true; });
        QObject::connect(&socket_, &QSslSocket::errorOccurred, [this] { closed_ = true; });
        const quint16 port = quint16(QUrl(service.url()).port());
        tls_ = tls;
        if (tls) {
            QSslConfiguration config = QSslConfiguration::defaultConfiguration();
            config.setCaCertificates(TestService::ca());
            socket_.setSslConfiguration(config);
        }
        if (!preamble.isEmpty()) {
            QObject::connect(&socket_, &QSslSocket::connected, [this, preamble] {
                socket_.write(preamble);
                if (tls_) socket_.startClientEncryption();
            });
            socket_.connectToHost(QStringLiteral("127.0.0.1"), port);
        } else if (tls) {
            socket_.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
        } else {
            socket_.connectToHost(QStringLiteral("127.0.0.1"), port);
        }
    }

    // Encrypted, or connected when asked for plain text.
    bool ready() const {
        return socket_.isEncrypted() ||
               (socket_.mode() == QSslSocket::UnencryptedMode && socket_.state() == QAbstractSocket::ConnectedState && !tls_);
    }
    bool settled() const { return socket_.isEncrypted() || closed_; }
    bool closed() const { return closed_; }
    void send(const QByteArray& bytes) { socket_.write(bytes); }
    const QByteArray& received() const { return received_; }
    // Whether a whole answer arrived (its head and Content-Length bytes).
    bool answered() const {
        const qsizetype end = received_.indexOf("\r\n\r\n");
        if (end < 0) return false;
        const QByteArray head = received_.left(end).toLower();
        const qsizetype at = head.indexOf("content-length:");
        const qsizetype length = at < 0 ? 0 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toLongLong();
        return received_.size() >= end + 4 + length;
    }
    int status() const { return received_.startsWith("HTTP/1.1 ") ? received_.mid(9, 3).toInt() : 0; }
    QString message() const {
        const std::optional<Json> body = parse_json(received_.mid(received_.indexOf("\r\n\r\n") + 4).toStdString());
        return body ? json_text(json_member(json_member(*body, "error", null_json()), "message", null_json())) : QString();
    }

private:
    QSslSocket socket_;
    QByteArray received_;
    bool closed_ = false;
    bool tls_ = true;
};

// A request head with the given header lines.
inline QByteArray request_head(const QByteArray& method, const QString& target, const QList<QByteArray>& lines = {}) {
    QByteArray text = method + ' ' + target.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const QByteArray& line : lines) text += line + "\r\n";
    return text + "\r\n";
}

// A version 1 PROXY header naming `client`, as a trusted proxy sends it first.
inline QByteArray proxy_v1_from(const QString& client) {
    const bool six = client.contains(QLatin1Char(':'));
    return "PROXY " + QByteArray(six ? "TCP6 " : "TCP4 ") + client.toLatin1() + (six ? " ::1" : " 10.0.0.1") + " 54321 443\r\n";
}

inline QString sign_in_target(const TestService& service) {
    return QStringLiteral("/v1/accounts:signInWithPassword?key=") + service.api_key();
}

}  // namespace evrelle::testing
