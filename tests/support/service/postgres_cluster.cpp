/*
 * Runs one throwaway PostgreSQL 15 server for the test process and creates databases in it on
 * request. The first call that reaches cluster() runs initdb, picks a port and starts the server
 * through pg_ctl; `running` and `failure` keep the outcome, so a failed start is not tried again.
 * PostgresCluster holds no state: its methods act on that one Cluster. Clients connect through a
 * Unix socket in the temporary folder, and an exit handler stops the server before removing the
 * folder.
 */
#include "support/service/postgres_cluster.h"
#include "support/test_support.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <csignal>
#include <cstdlib>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

namespace evrelle::testing {

namespace {

constexpr const char* BIN = "/usr/lib/postgresql/15/bin/";

struct Cluster {
    std::unique_ptr<QTemporaryDir> folder;
    QString sockets;
    int port = 0;
    QString failure;
    bool running = false;

    QString data() const { return QDir(folder->path()).filePath(QStringLiteral("data")); }

    // PostgreSQL refuses to run as root: then its programs run as "postgres".
    static bool as_root() { return ::geteuid() == 0; }

    // Returns the program's exit code, or -1 when it timed out, crashed or could not be started.
    // Error output is merged in, so `output` holds the program's own explanation for `failure`.
    static int run(const QString& program, const QStringList& arguments, QString* output = nullptr) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        if (as_root()) {
            // The "--" ends runuser's own options, so that "-D" and the like reach the program.
            process.start(QStringLiteral("runuser"),
                          QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), program} + arguments);
        } else {
            process.start(program, arguments);
        }
        if (!process.waitForFinished(scaled(60000))) {
            process.kill();
            process.waitForFinished(5000);
            if (output) *output = QStringLiteral("%1 did not finish").arg(program);
            return -1;
        }
        if (output) *output = QString::fromUtf8(process.readAll());
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    void start() {
        if (!QFile::exists(QString::fromLatin1(BIN) + QStringLiteral("postgres"))) {
            failure = QStringLiteral("PostgreSQL 15's server programs are not installed (scripts/deps.sh installs them)");
            return;
        }
        // Checked before anything is created; the ownership change below relies on this account
        // existing.
        if (as_root() && ::getpwnam("postgres") == nullptr) {
            failure = QStringLiteral("running as root and there is no \"postgres\" user to run PostgreSQL as");
            return;
        }
        folder = std::make_unique<QTemporaryDir>();
        sockets = QDir(folder->path()).filePath(QStringLiteral("sockets"));
        QDir().mkpath(sockets);
        // QTemporaryDir makes a folder that only its owner, here root, may enter. The postgres
        // user needs the outer one to create "data" in it and the inner one to create the socket.
        if (as_root()) {
            const passwd* user = ::getpwnam("postgres");
            for (const QString& path : {folder->path(), sockets}) {
                if (::chown(QFile::encodeName(path).constData(), user->pw_uid, user->pw_gid) != 0) {
                    failure = QStringLiteral("cannot give %1 to the postgres user").arg(path);
                    return;
                }
            }
        }
        QString output;
        // The superuser name must match the one in uri(), and trust authentication lets that URI
        // go without a password. The C locale keeps sorting the same on every machine; -N skips
        // waiting for the disk.
        if (run(QString::fromLatin1(BIN) + QStringLiteral("initdb"),
                {QStringLiteral("-D"), data(), QStringLiteral("--auth=trust"), QStringLiteral("--username=postgres"),
                 QStringLiteral("--encoding=UTF8"), QStringLiteral("--locale=C"), QStringLiteral("-N")},
                &output) != 0) {
            failure = QStringLiteral("initdb failed: ") + output;
            return;
        }
        // A port nothing else uses now; the server listens only on its private socket folder.
        {
            // Port 0 makes the system pick a free port, and the block closes the probe before the
            // server starts. Without a TCP address the number serves to name the socket file, so
            // -p and uri() must agree on it.
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            port = probe.serverPort();
        }
        if (!launch(&output)) {
            failure = QStringLiteral("the PostgreSQL server did not start: ") + output;
            return;
        }
        running = true;
    }

    // Starts the server of the initialised cluster and waits until it takes connections.
    bool launch(QString* output = nullptr) const {
        // With fsync off, a halt() still loses no committed data, because the operating system
        // holds what was written; a crash of the whole machine could lose it.
        const QString settings = QStringLiteral("-c listen_addresses='' -k %1 -p %2 -c fsync=off -c max_connections=300")
                                     .arg(sockets)
                                     .arg(port);
        // With -w, exit code 0 means that the server accepts connections, not merely that it was
        // launched. With -l the server writes to a file instead of the pipe that run() closes on
        // return.
        return run(QString::fromLatin1(BIN) + QStringLiteral("pg_ctl"),
                   {QStringLiteral("-D"), data(), QStringLiteral("-l"), QDir(folder->path()).filePath(QStringLiteral("log")),
                    QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("-o"), settings,
                    QStringLiteral("start")},
                   output) == 0;
    }

    // Stops the server at once, as a crash would, keeping its data.
    bool halt() const {
        // Immediate mode skips the shutdown checkpoint, so the next launch() recovers from the
        // write-ahead log. `running` stays true, and shared() keeps returning the cluster in
        // between.
        return run(QString::fromLatin1(BIN) + QStringLiteral("pg_ctl"),
                   {QStringLiteral("-D"), data(), QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("stop")}) == 0;
    }

    void stop() {
        if (!running) return;
        running = false;
        halt();
        // Removed by hand because the Cluster is never deleted, so the QTemporaryDir's destructor
        // does not run.
        folder->remove();
    }

    // The server's process and every process it started.
    QList<pid_t> processes() const {
        // The first line of postmaster.pid is the server's process id. Without the file the list
        // is empty and pause_server() signals nothing.
        QFile pid_file(QDir(data()).filePath(QStringLiteral("postmaster.pid")));
        if (!pid_file.open(QIODevice::ReadOnly)) return {};
        const pid_t server = pid_t(pid_file.readLine().trimmed().toInt());
        QList<pid_t> found{server};
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
            if (!stat.open(QIODevice::ReadOnly)) continue;
            const QByteArray text = stat.readAll();
            // "PID (NAME) STATE PPID …": the name may hold spaces, so fields count from its end.
            const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
            // For "123 (postgres) S 100 …" the fields are "S", "100" and so on, so fields[1] is
            // the parent: 123 is added when the server is 100.
            if (fields.size() > 1 && fields[1].toInt() == server) found.append(pid_t(entry.toInt()));
        }
        return found;
    }

    QString uri(const QString& database) const {
        return QStringLiteral("postgresql://postgres@/%1?host=%2&port=%3").arg(database, sockets).arg(port);
    }
};

Cluster& cluster() {
    static Cluster* made = [] {
        auto* started = new Cluster;
        started->start();
        // The handler finds the Cluster still alive because it is never deleted. After a failed
        // start stop() returns at once.
        std::atexit([] { cluster().stop(); });
        return started;
    }();
    return *made;
}

}  // namespace

bool testing_postgresql() { return qEnvironmentVariable("EVRELLE_TEST_DATABASE") == QLatin1String("postgresql"); }

PostgresCluster* PostgresCluster::shared() {
    static PostgresCluster face;
    return cluster().running ? &face : nullptr;
}

QString PostgresCluster::why_not() { return cluster().failure; }

bool PostgresCluster::stop_server() { return cluster().halt(); }

bool PostgresCluster::start_server() { return cluster().launch(); }

void PostgresCluster::pause_server(bool paused) {
    // The processes are looked up afresh on each call. A stopped server starts no children, so
    // resuming finds the ones that were paused.
    for (const pid_t process : cluster().processes()) ::kill(process, paused ? SIGSTOP : SIGCONT);
}

QString PostgresCluster::create_database() {
    static QAtomicInt counter;
    // Process 4242 gets evrelle_4242_0, then evrelle_4242_1. Lower-case letters, digits and
    // underscores need no quoting in the SQL below.
    const QString name = QStringLiteral("evrelle_%1_%2").arg(::getpid()).arg(counter.fetchAndAddRelaxed(1));
    QProcess psql;
    psql.setProcessChannelMode(QProcess::MergedChannels);
    // CREATE DATABASE needs a connection to an existing database, so psql joins "postgres", which
    // initdb made. Unlike the server, psql may run as root.
    psql.start(QString::fromLatin1(BIN) + QStringLiteral("psql"),
               {cluster().uri(QStringLiteral("postgres")), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                QStringLiteral("-q"), QStringLiteral("-c"), QStringLiteral("CREATE DATABASE %1").arg(name)});
    if (!psql.waitForFinished(scaled(30000)) || psql.exitCode() != 0) {
        qWarning("CREATE DATABASE failed: %s", psql.readAll().constData());
        return {};
    }
    return cluster().uri(name);
}

}  // namespace evrelle::testing
