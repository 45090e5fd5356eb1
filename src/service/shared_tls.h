#pragma once

#include <QMutex>
#include <QSslConfiguration>
#include <memory>

QT_BEGIN_NAMESPACE
class QSslContext;
class QSslSocket;
QT_END_NAMESPACE

namespace evrelle::service {

// The server's TLS settings and the one TLS context all its connections share, on any thread. Left
// to itself, Qt makes a context for every connection, reading the certificate and the key again at
// each handshake; here the first handshake's context serves every later one, so the key is read
// once and a session a client began on one connection may resume on the next. Qt changes a shared
// context only to remember a client's session, which the settings here turn off, so the context is
// only read once made.
class SharedTls {
public:
    explicit SharedTls(QSslConfiguration configuration = {});
    SharedTls(const SharedTls&) = delete;
    SharedTls& operator=(const SharedTls&) = delete;

    const QSslConfiguration& configuration() const { return configuration_; }
    // Starts the server side of the handshake on `socket`, with the shared context once there is one.
    void start_server_encryption(QSslSocket& socket);

private:
    QSslConfiguration configuration_;
    QMutex mutex_;
    std::shared_ptr<QSslContext> context_;  // guarded by mutex_
};

}  // namespace evrelle::service
