#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QUrl>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace evrelle::accounts {

// One HTTPS request as the account client sends it.
struct HttpRequest {
    QUrl url;
    QByteArray content_type;
    QString token;                    // a bearer token, or empty
    std::optional<QByteArray> body;   // POST with a body, GET without
    double timeout = 20.0;            // seconds for connecting and for each read
    qint64 max_response_bytes = 0;
};

// What came back: a status when an HTTP answer arrived, and its body read up to the cap.
struct HttpReply {
    std::optional<int> status;
    QByteArray body;
    bool body_complete = false;  // the whole body arrived within the cap
    bool over_cap = false;       // the body ran past the cap and the transfer was cut there
    QByteArray location;
    std::optional<QString> retry_after;
    bool refused_here = false;  // a service on this computer refused the connection: it is not running
};

// A manager of its own per client, made on the thread that uses it: on Qt 6.4 a manager reuses a
// kept-alive TLS connection whatever the TLS settings of later requests say, so clients with
// other trusted certificates must not share one.
class HttpConnection {
public:
    explicit HttpConnection(QList<QSslCertificate> trusted);
    ~HttpConnection();

    // Sends and waits in a local event loop; never follows a redirect, never ignores a TLS error.
    HttpReply send(const HttpRequest& request);

private:
    QList<QSslCertificate> trusted_;
    std::unique_ptr<QNetworkAccessManager> manager_;
};

}  // namespace evrelle::accounts
