#include "accounts/transport.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QThread>
#include <cmath>

namespace evrelle::accounts {

namespace {

// A hostile server cannot make the client hold more than this beyond the cap at any moment.
constexpr qint64 READ_BUFFER_BYTES = 64 * 1024;

bool network_failure(QNetworkReply::NetworkError error) {
    // Qt numbers failures below the HTTP layer (connection, TLS, time-out, cut transfer) 1-99
    // and proxy failures 101-199; a status from the server has codes of 200 and up.
    return error != QNetworkReply::NoError && int(error) < 200;
}

}  // namespace

HttpConnection::HttpConnection(QList<QSslCertificate> trusted) : trusted_(std::move(trusted)) {}

HttpConnection::~HttpConnection() = default;

HttpReply HttpConnection::send(const HttpRequest& request) {
    if (!manager_ || manager_->thread() != QThread::currentThread())
        manager_ = std::make_unique<QNetworkAccessManager>();

    QNetworkRequest outgoing(request.url);
    outgoing.setRawHeader("Content-Type", request.content_type);
    outgoing.setRawHeader("User-Agent", "Evrelle-Rudiz/0.1");
    if (!request.token.isEmpty()) outgoing.setRawHeader("Authorization", "Bearer " + request.token.toUtf8());
    outgoing.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    outgoing.setTransferTimeout(int(std::clamp(std::ceil(request.timeout * 1000.0), 1.0, 2147483647.0)));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (!trusted_.isEmpty()) tls.addCaCertificates(trusted_);
    outgoing.setSslConfiguration(tls);

    std::unique_ptr<QNetworkReply> reply(request.body ? manager_->post(outgoing, *request.body) : manager_->get(outgoing));
    reply->setReadBufferSize(READ_BUFFER_BYTES);
    HttpReply answer;
    const qint64 limit = request.max_response_bytes + 1;
    const auto take = [&] {
        if (answer.over_cap) return;
        while (reply->bytesAvailable() > 0 && answer.body.size() < limit)
            answer.body += reply->read(limit - answer.body.size());
        if (answer.body.size() > request.max_response_bytes) {
            answer.over_cap = true;
            // Aborted from the event loop, not from inside the reply's own signal, where Qt
            // may be finishing the transfer itself.
            if (!reply->isFinished()) QMetaObject::invokeMethod(reply.get(), &QNetworkReply::abort, Qt::QueuedConnection);
        }
    };
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, take);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    take();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && status.toInt() > 0) answer.status = status.toInt();
    answer.body_complete = !answer.over_cap && !network_failure(reply->error());
    answer.location = reply->rawHeader("Location");
    if (reply->hasRawHeader("Retry-After")) answer.retry_after = QString::fromLatin1(reply->rawHeader("Retry-After"));
    if (reply->error() == QNetworkReply::ConnectionRefusedError) {
        const QString host = request.url.host();
        const QHostAddress address(host);
        answer.refused_here = host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
                              (!address.isNull() && address.isLoopback());
    }
    return answer;
}

}  // namespace evrelle::accounts
