#pragma once

#include "service/http.h"
#include "service/test_routes.h"

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QThreadPool>
#include <memory>

QT_BEGIN_NAMESPACE
class QSslConfiguration;
class QSslServer;
QT_END_NAMESPACE

namespace evrelle::service {

class ServiceState;

// Every answer of the service for one request, on any thread: health, identity, account service.
Response route(const Request& request, ServiceState& state);

// The HTTPS front: accepts connections, copies each request, runs it on the service's workers
// (passwords are hashed there, never on this thread) and writes the answer back here. Routes on
// the percent-encoded path, so an id holding "/" or "?" stays one segment.
class ServiceServer : public QAbstractHttpServer {
public:
    ServiceServer(ServiceState& state, bool test_faults, QObject* parent = nullptr);
    ~ServiceServer() override;

    // Listens with TLS only; gives the port. Throws Error with one line when it cannot.
    quint16 start(const QHostAddress& address, quint16 port, const QSslConfiguration& tls);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    void guard_size(QTcpSocket* socket);
    void run(Request request, std::shared_ptr<QHttpServerResponder> responder, QTcpSocket* socket);
    void answer(const std::shared_ptr<QHttpServerResponder>& responder, QTcpSocket* socket, const Response& response);

    ServiceState& state_;
    bool test_faults_;
    QThreadPool workers_;
    TestRoutes tests_;
    QSslServer* listener_ = nullptr;
};

}  // namespace evrelle::service
