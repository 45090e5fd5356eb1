#pragma once

#include "common/json.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace evrelle::help {

class SubmissionLog;

// Posts one problem report over HTTPS on the interface thread and turns the answer into one
// sentence for the author. One request at a time; redirects are not followed, an answer over
// 4096 bytes or 20 s without progress ends it, and only a 200 or 201 whose `ok` is true and whose
// `id` repeats the report's confirms delivery. Every submission ends in exactly one `finished`.
class FeedbackSender : public QObject {
    Q_OBJECT
public:
    // `endpoint` replaces the configuration file's; `trusted` adds authorities beside the system's
    // for it. `log_directory` defaults to the draft's folder.
    explicit FeedbackSender(QObject* parent = nullptr, std::optional<QString> endpoint = std::nullopt,
                            const QString& log_directory = {}, QList<QSslCertificate> trusted = {});
    ~FeedbackSender() override;

    // Starts one submission of the request (with its `id`); nothing while one is pending.
    void send(const OrderedJson& payload);
    bool pending() const { return !reply_.isNull(); }

signals:
    void finished(bool ok, const QString& message);

private:
    void start(const OrderedJson& payload);
    void complete();

    std::optional<QString> endpoint_;
    QList<QSslCertificate> trusted_;
    SubmissionLog& log_;
    std::unique_ptr<QNetworkAccessManager> manager_;
    QPointer<QNetworkReply> reply_;
    QTimer timer_;
    QString report_id_;
};

}  // namespace evrelle::help
