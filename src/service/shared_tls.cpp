#include "service/shared_tls.h"

#include <QMutexLocker>
#include <QSslSocket>
#include <QtNetwork/private/qsslsocket_p.h>

namespace evrelle::service {

SharedTls::SharedTls(QSslConfiguration configuration) : configuration_(std::move(configuration)) {
    // A server never resumes a session of its own as a client would, and no connection may write
    // into the context the others read. The service speaks HTTP/1.1 alone, so it offers no protocols.
    configuration_.setSslOption(QSsl::SslOptionDisableSessionSharing, true);
    configuration_.setAllowedNextProtocols({});
}

void SharedTls::start_server_encryption(QSslSocket& socket) {
    socket.setSslConfiguration(configuration_);
    std::shared_ptr<QSslContext> context;
    {
        QMutexLocker lock(&mutex_);
        context = context_;
    }
    if (context) QSslSocketPrivate::checkSettingSslContext(&socket, context);
    socket.startServerEncryption();
    if (context) return;
    // The first handshake made a context from the settings; a few made at once on several threads
    // all work, and the first kept serves from then on.
    std::shared_ptr<QSslContext> made = QSslSocketPrivate::sslContext(&socket);
    QMutexLocker lock(&mutex_);
    if (!context_ && made) context_ = std::move(made);
}

}  // namespace evrelle::service
