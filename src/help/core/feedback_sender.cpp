/*
 * Posts one report at a time over HTTPS and announces the outcome through the `finished` signal.
 * send() starts the request and turns a failure to start into that signal; complete() judges the
 * answer, which counts as delivered only when the status, the "ok" member and the echoed id agree.
 * The timer and the size limit abort the reply, and an abort ends in complete() too, so these
 * paths share one clean-up. A set `reply_` marks a submission under way.
 */
#include "help/core/feedback_sender.h"

#include "common/error.h"
#include "common/json_writer.h"
#include "help/core/feedback.h"
#include "help/core/submission_log.h"

#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslSocket>

namespace evrelle::help {

namespace {

QString kept_report_sentence() {
    return QStringLiteral(" Your report is kept. Copy Report is also available; email ") + support_address() + u'.';
}

// `status` 0: no HTTP answer.
QString status_message(int status) {
    // The default also serves status 0 and a 200 or 201 whose body did not confirm the report.
    switch (status) {
    case 400: return QStringLiteral("Check both descriptions: each needs 3–4000 characters.");
    case 409: return QStringLiteral("This report reference conflicts with an earlier submission. Use Copy Report and email support.");
    case 429: return QStringLiteral("The daily submission limit was reached. Try tomorrow or email support.");
    case 503: return QStringLiteral("The feedback service is not ready or is temporarily unavailable. Try again later.");
    default: return QStringLiteral("Could not confirm delivery. Check your internet connection and try again.");
    }
}

}  // namespace

FeedbackSender::FeedbackSender(QObject* parent, std::optional<QString> endpoint, const QString& log_directory,
                               QList<QSslCertificate> trusted)
    : QObject(parent),
      endpoint_(std::move(endpoint)),
      trusted_(std::move(trusted)),
      log_(submission_logger(log_directory.isEmpty() ? QFileInfo(draft_path()).absolutePath() : log_directory)) {
    timer_.setSingleShot(true);
    // Limits the submission as a whole. The request's own transfer timeout has the same length but
    // only measures time without progress, so an answer that trickles in could outlast it.
    timer_.setInterval(SUBMISSION_TIMEOUT_MS);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (!reply_) return;
        log_.warning(QStringLiteral("Submission timed out; aborting request"));
        reply_->abort();
    });
}

FeedbackSender::~FeedbackSender() {
    if (reply_) {
        // Disconnected first because abort() emits `finished` at once, which would run complete()
        // on an object being destroyed.
        reply_->disconnect(this);
        reply_->abort();
        reply_->deleteLater();
    }
}

void FeedbackSender::send(const OrderedJson& payload) {
    // A call during a submission is dropped without a signal.
    if (reply_) return;
    try {
        start(payload);
    } catch (const std::exception& failure) {
        log_.warning(QStringLiteral("Could not start feedback submission: ") + error_text(failure));
        // Emitted before send() returns, so a listener has to be connected before the call.
        emit finished(false, QStringLiteral("Submission is unavailable. Keep your report, try later, or use Copy Report and email ") +
                                 support_address() + u'.');
    }
}

void FeedbackSender::start(const OrderedJson& payload) {
#ifdef Q_OS_WIN
    if (!QSslSocket::setActiveBackend(QStringLiteral("schannel"))) throw Error("The Schannel TLS back end is not available.");
#endif
    QString endpoint;
    QList<QSslCertificate> trusted = trusted_;
    if (endpoint_) {
        endpoint = *endpoint_;
    } else {
        FeedbackConfiguration settings = configuration();
        endpoint = settings.endpoint;
        trusted += settings.trusted;
    }
    // Repeated here for an endpoint given to the constructor, which did not pass through
    // configuration().
    if (!public_https_endpoint(endpoint)) throw Error(ENDPOINT_REFUSAL);
    const auto id = payload.find("id");
    // A payload without a text id leaves this empty, and complete() then never confirms the
    // delivery.
    report_id_ = id != payload.end() && id->is_string() ? to_qstring(id->get_ref<const std::string&>()) : QString();

    QNetworkRequest request{QUrl(endpoint, QUrl::StrictMode)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // A redirect comes back as an ordinary answer: a 302 is neither 200 nor 201, so the report
    // stays unconfirmed and is not posted to a second address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(SUBMISSION_TIMEOUT_MS);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (!trusted.isEmpty()) tls.addCaCertificates(trusted);
    request.setSslConfiguration(tls);
    // A manager per submission: Qt 6.4 would reuse a kept-alive connection whatever the trusted
    // authorities of a later submission say.
    manager_ = std::make_unique<QNetworkAccessManager>();
    reply_ = manager_->post(request, encode_request(payload));
    log_.info(QStringLiteral("POST ") + endpoint + QStringLiteral(" report=") + report_id_);
    connect(reply_, &QIODevice::readyRead, this, [this] {
        // Nothing is read before complete(), so the available bytes are the whole answer so far:
        // 4096 pass, 4097 abort. The abort runs complete(), which clears `reply_`, so nothing may
        // use it afterwards.
        if (reply_ && reply_->bytesAvailable() > MAX_ANSWER_BYTES) {
            log_.warning(QStringLiteral("Response exceeded 4096 bytes; aborting request"));
            reply_->abort();
        }
    });
    connect(reply_, &QNetworkReply::finished, this, &FeedbackSender::complete);
    timer_.start();
}

void FeedbackSender::complete() {
    timer_.stop();
    QNetworkReply* reply = reply_.data();
    // Cleared before the outcome is announced, so a listener may call send() again from within the
    // signal.
    reply_.clear();
    if (!reply) return;
    // Released once control is back in the event loop, never inside the reply's own signal.
    reply->deleteLater();
    // The manager is the reply's parent, and deleting it here would destroy the reply while its
    // signal is still running.
    if (manager_) manager_.release()->deleteLater();
    bool ok = false;
    QString message;
    try {
        const QVariant status_value = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const int status = status_value.isValid() ? status_value.toInt() : 0;
        const QNetworkReply::NetworkError error = reply->error();
        log_.info(QStringLiteral("Response report=%1 HTTP=%2 network_error=%3")
                      .arg(report_id_, status ? QString::number(status) : QStringLiteral("None"))
                      .arg(int(error)));
        // An aborted reply is closed and has nothing left to read.
        const QByteArray body = reply->isOpen() ? reply->read(MAX_ANSWER_BYTES) : QByteArray();
        // Stays empty for an answer that is no JSON object, so both lookups below find nothing and
        // the delivery is not confirmed.
        Json answer = Json::object();
        if (const std::optional<Json> parsed = parse_json(body)) {
            if (parsed->is_object()) answer = *parsed;
        } else {
            log_.warning(QStringLiteral("Response was not valid JSON report=") + report_id_);
        }
        const Json& confirmed = json_member(answer, "ok", null_json());
        const Json& echoed = json_member(answer, "id", null_json());
        // A 201 with "ok" true and this report's id confirms; the same answer with another id does
        // not. The last test keeps an empty echoed id from matching an empty `report_id_`.
        ok = error == QNetworkReply::NoError && (status == 200 || status == 201) && confirmed.is_boolean() &&
             confirmed.get<bool>() && echoed.is_string() && json_text(echoed) == report_id_ && !report_id_.isEmpty();
        if (ok) {
            log_.info(QStringLiteral("Delivery confirmed report=") + report_id_);
            message = QStringLiteral("Report submitted successfully. Reference: ") + report_id_ + QStringLiteral(". Thank you.");
        } else {
            log_.warning(QStringLiteral("Delivery not confirmed report=") + report_id_);
            message = status_message(status) + kept_report_sentence();
        }
    } catch (const std::exception& failure) {
        log_.warning(QStringLiteral("Could not process feedback response report=%1: %2").arg(report_id_, error_text(failure)));
        // An exception after the answer was accepted must not leave the success standing.
        ok = false;
        message = QStringLiteral("Could not confirm delivery. Your report is kept. Try again or use Copy Report and email ") +
                  support_address() + u'.';
    }
    emit finished(ok, message);
}

}  // namespace evrelle::help

#include "moc_feedback_sender.cpp"
