// TLS over the service's I/O threads: one context serves every connection, so a client's session
// resumes on its next connections whichever thread takes them. OpenSSL's own client judges it.
#include "service_test_support.h"
#include "support/test_support.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace evrelle::testing {
namespace {

// Starts `openssl s_client` against the service with `more` arguments.
void start_client(QProcess& client, const TestService& service, const QStringList& more) {
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start(QStandardPaths::findExecutable(QStringLiteral("openssl")),
                 QStringList{QStringLiteral("s_client"), QStringLiteral("-connect"),
                             QStringLiteral("127.0.0.1:") + service.url().section(QLatin1Char(':'), -1),
                             QStringLiteral("-CAfile"), TestService::ca_path()} +
                     more);
}

// What the client printed by the time it ended, once its input is closed.
QByteArray finished_output(QProcess& client) {
    client.closeWriteChannel();
    EXPECT_TRUE(client.waitForFinished(30000));
    return client.readAll();
}

TEST(ServiceTls, AClientResumesItsSessionOnLaterConnections) {
    if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty()) GTEST_SKIP() << "openssl is not installed: skipped";
    TestService service(TestServiceOptions{false, 60, {QStringLiteral("--io-threads"), QStringLiteral("3")}});
    ASSERT_TRUE(service.running());

    // TLS 1.2: the session the first connection began, offered on five more, which the threads
    // take in turn.
    QProcess twelve;
    start_client(twelve, service, {QStringLiteral("-tls1_2"), QStringLiteral("-reconnect")});
    const QByteArray reconnected = finished_output(twelve);
    EXPECT_EQ(reconnected.count("\nNew, TLSv1.2"), 1) << reconnected.toStdString();
    EXPECT_EQ(reconnected.count("\nReused, TLSv1.2"), 5) << reconnected.toStdString();

    // TLS 1.3: the ticket that comes after the first handshake, presented on the next connections.
    QTemporaryDir folder;
    const QString session = folder.filePath(QStringLiteral("session.pem"));
    QProcess first;
    start_client(first, service, {QStringLiteral("-sess_out"), session});
    // The client writes the session out as its ticket arrives.
    ASSERT_TRUE(wait_until([&] { return QFileInfo(session).size() > 0; }, 30000));
    const QByteArray first_output = finished_output(first);
    EXPECT_TRUE(first_output.contains("\nNew, TLSv1.3")) << first_output.toStdString();
    for (int next = 0; next < 3; ++next) {
        QProcess again;
        start_client(again, service, {QStringLiteral("-sess_in"), session});
        const QByteArray resumed = finished_output(again);
        EXPECT_TRUE(resumed.contains("\nReused, TLSv1.3")) << resumed.toStdString();
    }
    EXPECT_EQ(service.call("GET", QStringLiteral("/v1/health")).status, 200);
}

}  // namespace
}  // namespace evrelle::testing
