// evrelle-service as a program: its command line, the start failures, TLS that a client without
// the authority refuses, a clean end on SIGTERM, and no secret in its data folder or its log.
#include "common/json.h"
#include "service_test_support.h"
#include "support/service/postgres_cluster.h"
#include "support/test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTcpServer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace evrelle::testing {
namespace {

// Runs the service binary as a child process and judges it from outside: by its exit code, the
// files it leaves, its log and its answers after a restart. exit_code() is for runs expected to
// end by themselves; one still alive after 20 seconds is killed and gives -1, which matches no
// expected code. serving() supplies a complete command line for a case to extend or damage. The
// other tests use TestService, which can be stopped and started again over the same data folder,
// so their steps build on each other and must keep their order.
int exit_code(const QStringList& arguments) {
    QProcess process;
    process.start(TestService::binary(), arguments);
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    return process.exitCode();
}

// The order of the list matters: a test below replaces entry 3, the path after --cert. Options in
// more come last, behind the complete set.
QStringList serving(const QString& data, const QStringList& more = {}) {
    const QDir certs(TestService::certificate_dir());
    return QStringList{QStringLiteral("--data"), data, QStringLiteral("--cert"), certs.filePath(QStringLiteral("server.pem")),
                       QStringLiteral("--key"), certs.filePath(QStringLiteral("server.key")), QStringLiteral("--api-key"),
                       QStringLiteral("k")} +
           more;
}

TEST(ServiceProgram, BadArgumentsExit2AndFailedStartsExit1) {
    QTemporaryDir data;
    // The first four lines are incomplete or unknown by themselves. The others add one bad value
    // to a complete command line, so only that value can cause the 2: 70000 is above the highest
    // port, 65535, and localhost is a name where an address is wanted.
    const QStringList bad[] = {
        {},
        {QStringLiteral("--data")},
        {QStringLiteral("--bogus")},
        {QStringLiteral("--data"), data.path(), QStringLiteral("--cert"), QStringLiteral("c.pem")},
        serving(data.path(), {QStringLiteral("--port"), QStringLiteral("70000")}),
        serving(data.path(), {QStringLiteral("--listen"), QStringLiteral("localhost")}),
        serving(data.path(), {QStringLiteral("--refresh-reuse-seconds"), QStringLiteral("-1")}),
        serving(data.path(), {QStringLiteral("--idle-seconds"), QStringLiteral("0")}),
        serving(data.path(), {QStringLiteral("--max-connections"), QStringLiteral("many")}),
        serving(data.path(), {QStringLiteral("--io-threads"), QStringLiteral("0")}),
        serving(data.path(), {QStringLiteral("--max-body-bytes-in-flight"), QStringLiteral("-5")}),
        serving(data.path(), {QStringLiteral("--proxy-from"), QStringLiteral("10.0.0.0/8,proxy.example.com")}),
    };
    for (const QStringList& arguments : bad) EXPECT_EQ(exit_code(arguments), 2) << arguments.join(' ').toStdString();
    EXPECT_EQ(exit_code({QStringLiteral("--help")}), 0);

    QStringList broken_certificate = serving(data.path());
    // Entries 0 to 3 are --data, its folder, --cert and its path, so this changes only the
    // certificate's path. The arguments are well formed, and the start fails with 1 instead of 2.
    broken_certificate[3] = data.filePath(QStringLiteral("missing.pem"));
    EXPECT_EQ(exit_code(broken_certificate), 1);

    // One live service provides both collisions below: its port is taken and its data folder is
    // locked.
    TestService running;
    ASSERT_TRUE(running.running());
    const QString port = running.url().section(QLatin1Char(':'), -1);
    // Each start collides in one thing only: this one has the port but another folder, the next
    // one the folder but no given port.
    EXPECT_EQ(exit_code(serving(data.path(), {QStringLiteral("--port"), port})), 1) << "port taken";
    EXPECT_EQ(exit_code(serving(running.data_dir())), 1) << "data folder locked";
    // The command line is accepted without a certificate or an API key, as the code is 1 and not
    // 2. Nobody signed up in this folder, so there is no such account to grant anything to.
    EXPECT_EQ(exit_code({QStringLiteral("--data"), data.path(), QStringLiteral("--grant-admin"), QStringLiteral("a@b.c")}), 1);
    EXPECT_EQ(running.stop(), 0) << "SIGTERM ends the service cleanly";
}

TEST(ServiceProgram, ARestartKeepsEverySessionAndWithoutAPortItsAddress) {
    TestService service{TestServiceOptions{.without_port = true}};
    ASSERT_TRUE(service.running());
    const TestService::Session ann = service.sign_up(QStringLiteral("ann@example.com"));
    const QString first_url = service.url();
    // On PostgreSQL the instances share the key through the database instead of this file.
    const bool key_in_folder = !testing_postgresql();
    const QFile::Permissions owner_only = QFile::ReadOwner | QFile::WriteOwner;
    const QString key_path = QDir(service.data_dir()).filePath(QStringLiteral("signing-key"));
    if (key_in_folder) {
        // Qt reports the owner's rights and, apart from them, those of the current user. The user
        // bits are masked out, so what remains must be read and write for the owner and nothing
        // for group or others.
        EXPECT_EQ(QFile::permissions(key_path) & ~(QFile::ReadUser | QFile::WriteUser), owner_only);
    }
    // Compared later only where key_in_folder holds.
    const QByteArray key = read_bytes(key_path);

    // Restarted under an ordinary umask, it makes nothing another account can read, its lock included.
    const mode_t umask_before = ::umask(022);
    // The child inherits this process's umask when it starts. Under 022 a new file would by
    // default be readable by group and others, so the zero bits checked below are the service's
    // own doing. The old umask is put back before the assertion, which may leave the test early.
    const bool restarted = service.restart();
    ::umask(umask_before);
    ASSERT_TRUE(restarted);
    EXPECT_EQ(service.url(), first_url) << "the port it had";
    if (key_in_folder) {
        EXPECT_EQ(read_bytes(key_path), key) << "made once";
    }
    // Hidden is needed for files whose names begin with a dot, which QDir::Files alone passes
    // over.
    QDirIterator files(service.data_dir(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        EXPECT_EQ((QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther)).toInt(), 0)
            << path.toStdString();
    }
    // This token was issued before the restart, so it passes only if the signing key outlived the
    // process.
    EXPECT_EQ(service.account(QStringLiteral("/v1/account"), ann.id_token).status, 200) << "the ID token still signs in";
    EXPECT_EQ(service.exchange(ann.refresh_token).status, 200);

    // Its old port taken meanwhile, it listens elsewhere.
    ASSERT_EQ(service.stop(), 0);
    QTcpServer squatter;
    // Works only after the stop above, while nobody holds the port. The listener stays open across
    // the restart, so the service cannot have its old address back.
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, quint16(first_url.section(QLatin1Char(':'), -1).toUInt())));
    ASSERT_TRUE(service.restart());
    EXPECT_NE(service.url(), first_url);
    squatter.close();

    // Rotated on request only: every earlier session ends, its refresh token with its ID token.
    const TestService::Session latest = service.sign_in(QStringLiteral("ann@example.com"));
    ASSERT_TRUE(service.restart({QStringLiteral("--rotate-signing-key")}));
    if (key_in_folder) {
        EXPECT_NE(read_bytes(key_path), key);
    }
    // The same token was answered 200 after the first restart; what differs now is the rotated
    // key.
    EXPECT_EQ(service.account(QStringLiteral("/v1/account"), ann.id_token).status, 401);
    EXPECT_EQ(service.exchange(latest.refresh_token).message(), QStringLiteral("INVALID_REFRESH_TOKEN"));
    // Signing in again works as before.
    const TestService::Session again = service.sign_in(QStringLiteral("ann@example.com"));
    EXPECT_EQ(service.account(QStringLiteral("/v1/account"), again.id_token).status, 200);
    EXPECT_EQ(service.exchange(again.refresh_token).status, 200);
}

TEST(ServiceProgram, AClientWithoutTheAuthorityIsRefused) {
    TestService service;
    // Knows nothing of the tests' own authority, so the service's certificate cannot be verified.
    QNetworkAccessManager network;
    QNetworkReply* reply = network.get(QNetworkRequest(QUrl(service.url() + QStringLiteral("/v1/health"))));
    ASSERT_TRUE(wait_until([&] { return reply->isFinished(); }, 15000));
    EXPECT_EQ(reply->error(), QNetworkReply::SslHandshakeFailedError);
    // An absent attribute converts to 0: the handshake failed before there was any HTTP answer.
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 0);
    delete reply;
    // Plain HTTP is told it reached an HTTPS port, and nothing more.
    QNetworkReply* plain = network.get(QNetworkRequest(QUrl(QString(service.url()).replace(QStringLiteral("https:"), QStringLiteral("http:")) +
                                                          QStringLiteral("/v1/health"))));
    ASSERT_TRUE(wait_until([&] { return plain->isFinished(); }, 15000));
    EXPECT_EQ(plain->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 400);
    delete plain;
}

TEST(ServiceProgram, NoSecretReachesTheDataFolderOrTheLog) {
    TestService service;
    const QString password = QStringLiteral("a-password-nobody-guesses");
    const TestService::Session session = service.sign_up(QStringLiteral("ann@example.com"), password);
    const ServiceAnswer exchanged = service.exchange(session.refresh_token);
    ASSERT_EQ(exchanged.status, 200);
    ASSERT_EQ(service.identity(QStringLiteral("sendOobCode"), Json{{"requestType", "PASSWORD_RESET"}, {"email", "ann@example.com"}}).status, 200);
    const QString code = service.outbox_code(QStringLiteral("ann@example.com"), QStringLiteral("PASSWORD_RESET"));
    // Stopped before the search, so whatever the service writes on its way out is in the files and
    // the log by then.
    ASSERT_EQ(service.stop(), 0);

    // Both pairs of tokens are searched for: the one from signing up and the one the exchange
    // returned.
    const QStringList secrets{password, session.refresh_token, session.id_token, json_text(exchanged.json(), "refresh_token"),
                              json_text(exchanged.json(), "id_token"), code};
    QDirIterator files(service.data_dir(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    // Counts the files and tables searched, so that a folder with nothing in it cannot pass
    // unnoticed.
    int checked = 0;
    while (files.hasNext()) {
        const QString path = files.next();
        // The outbox is the mailbox: the code in a message is what the mail carries.
        if (path.contains(QStringLiteral("/outbox/"))) continue;
        const QByteArray bytes = read_bytes(path);
        for (const QString& secret : secrets) EXPECT_FALSE(bytes.contains(secret.toUtf8())) << path.toStdString();
        ++checked;
    }
    if (service::db::is_postgresql(service.database())) {
        // The store is elsewhere: every row of every table, as text.
        const auto database = service::db::open(service.database());
        service::db::Statement tables(*database, "SELECT table_name FROM information_schema.tables WHERE table_schema = 'public'");
        while (tables.step()) {
            const std::string table = tables.column(0).string();
            // In PostgreSQL the alias t stands for the whole row, and the cast turns it into one
            // text with all its columns. A column added later is searched without a change here.
            service::db::Statement rows(*database, "SELECT t::text FROM " + table + " t");
            while (rows.step()) {
                const QByteArray row = rows.column(0).blob();
                for (const QString& secret : secrets) EXPECT_FALSE(row.contains(secret.toUtf8())) << table;
            }
            ++checked;
        }
    }
    EXPECT_GE(checked, 1);
    for (const QString& secret : secrets) EXPECT_FALSE(service.log().contains(secret.toUtf8()));
}

}  // namespace
}  // namespace evrelle::testing
