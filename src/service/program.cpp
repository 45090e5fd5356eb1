/*
 * Runs the service from its command line to its exit code. The arguments either grant one account
 * ADMIN or start serving; for serving, the data folder is made private and locked first, then TLS,
 * state, limits and the listening port are set up in that order, and the Qt event loop runs until
 * a signal ends it. Set-up failures, thrown or returned, become a line on stderr and exit code 1.
 * Signals reach the event loop through one global socket pair.
 */
#include "service/program.h"

#include "common/atomic_file.h"
#include "common/error.h"
#include "common/private_files.h"
#include "service/admin_routes.h"
#include "service/crypto.h"
#include "service/database.h"
#include "service/options.h"
#include "service/server.h"
#include "service/state.h"
#include "service/store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <csignal>
#include <limits>
#include <cstdio>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace evrelle::service {

namespace {

// The handler writes to end 0 and the notifier reads from end 1. Global because a signal handler
// gets no context of its own.
int signal_pipe[2] = {-1, -1};

// Runs in signal context, where Qt calls are not allowed; write is async-signal-safe, so one byte
// carries the news to the event loop.
void on_signal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signal_pipe[0], &byte, 1);
}

// SIGTERM and SIGINT end the event loop, so the service closes its store and lock as usual.
void quit_on_signals() {
    // Without the pair no handler is installed, and the signals keep their default action of
    // ending the process.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signal_pipe) != 0) return;
    auto* notifier = new QSocketNotifier(signal_pipe[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, QCoreApplication::instance(), [] {
        char byte = 0;
        [[maybe_unused]] const auto read = ::read(signal_pipe[1], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    // System calls that a signal interrupts are resumed where the system allows it, instead of
    // failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

// Descriptors kept back from connections: the store's files on each worker, the logs, the
// outbox and package files, the listening socket and the signal pair.
int descriptor_reserve(rlim_t limit) { return int(qBound<rlim_t>(32, limit / 4, 256)); }

// Raises the soft open-file limit to the hard one; gives the connections the rest allows.
int connections_allowed() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1000;
    if (limit.rlim_cur < limit.rlim_max) {
        struct rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        // The raised value counts only once setrlimit took it; otherwise the old soft limit stays
        // the basis.
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    // An unlimited or huge rlim_t would not fit the int below, so it is capped first.
    const rlim_t usable = qMin<rlim_t>(limit.rlim_cur, rlim_t(std::numeric_limits<int>::max()));
    // A limit of 1024 leaves 768 connections. A limit of 20 would give 20 - 32 = -12, hence the
    // floor of 1.
    return qMax(1, int(usable) - descriptor_reserve(usable));
}

int fail(const QString& line, int code) {
    std::fprintf(stderr, "evrelle-service: %s\n", qPrintable(line));
    return code;
}

// Builds the server's TLS settings from the two PEM files. Each problem is thrown as an Error
// naming the file, which serve turns into exit code 1 before a port is opened.
QSslConfiguration tls_from(const ServiceOptions& options) {
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(options.certificate_path, QSsl::Pem);
    if (chain.isEmpty() || chain.first().isNull()) {
        throw Error(QStringLiteral("%1 holds no PEM certificate.").arg(options.certificate_path));
    }
    QFile key_file(options.key_path);
    if (!key_file.open(QIODevice::ReadOnly)) throw Error(QStringLiteral("%1 cannot be read.").arg(options.key_path));
    const QByteArray key_text = key_file.readAll();
    QSslKey key;
    // QSslKey has to be told the algorithm and is null when the text does not fit it, so EC is
    // tried first and then RSA.
    for (const QSsl::KeyAlgorithm algorithm : {QSsl::Ec, QSsl::Rsa}) {
        key = QSslKey(key_text, algorithm, QSsl::Pem, QSsl::PrivateKey);
        if (!key.isNull()) break;
    }
    if (key.isNull()) throw Error(QStringLiteral("%1 holds no PEM private key.").arg(options.key_path));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // The server's own certificate must come first in the file, with the intermediate ones after
    // it.
    tls.setLocalCertificateChain(chain);
    tls.setPrivateKey(key);
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    // Clients are not asked for a certificate.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    return tls;
}

QString port_file(const QString& data_dir) { return QDir(data_dir).filePath(QStringLiteral("service.port")); }

// The port the service of this data folder listened on last time, when it wrote one down.
std::optional<quint16> remembered_port(const QString& data_dir) {
    QFile file(port_file(data_dir));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    bool number = false;
    // At most 16 bytes are read, ample for five digits and the newline. An empty file, other text,
    // 0 or 70000 counts as nothing remembered.
    const uint port = file.read(16).trimmed().toUInt(&number);
    if (!number || port == 0 || port > 65535) return std::nullopt;
    return quint16(port);
}

// Listens where --port says; without it, on the port this data folder's service had, so that a
// program still running finds the service again after a restart, else on any free port.
quint16 listen_for(ServiceServer& server, const ServiceOptions& options, const QSslConfiguration& tls) {
    if (!options.port_given) {
        if (const std::optional<quint16> last = remembered_port(options.data_dir)) {
            try {
                // Returns without writing the file, which already holds this port.
                return server.start(options.listen, *last, tls);
            } catch (const Error&) {
                // Taken by someone else meanwhile: any free port will do.
            }
        }
    }
    // Reached with --port, or when no remembered port could be used. An Error thrown here is not
    // caught, so a given port that is taken ends the start.
    const quint16 port = server.start(options.listen, options.port, tls);
    // Writes the port that start returned, not the one asked for, since 0 means any free port. A
    // port given with --port is remembered as well.
    write_file_atomically(port_file(options.data_dir), QByteArray::number(port) + '\n');
    return port;
}

// Grants ADMIN directly in the store and does not take service.lock, so a running service does not
// stop it.
int grant(const ServiceOptions& options) {
    const QString path = QDir(options.data_dir).filePath(QStringLiteral("service.sqlite"));
    try {
        // Opening a Store creates tables, so a folder without service.sqlite is answered as having
        // no such account and no store is opened there.
        if (!options.database.isEmpty() || QFile::exists(path)) {
            Store store(options.database.isEmpty() ? path : options.database);
            if (grant_admin(store, options.grant_admin)) {
                std::printf("ADMIN granted to %s\n", qPrintable(options.grant_admin.trimmed().toLower()));
                return 0;
            }
        }
        return fail(QStringLiteral("no account uses the address %1").arg(options.grant_admin), 1);
    } catch (const std::exception& failure) {
        return fail(error_text(failure), 1);
    }
}

int serve(const ServiceOptions& options) {
    // The folder holds manuscripts, covers and readers' addresses: owner-only throughout, also
    // what an earlier version made under the umask.
    if (!make_private_folder(options.data_dir)) return fail(QStringLiteral("cannot create %1").arg(options.data_dir), 1);
    tighten_private_tree(options.data_dir);
    QLockFile lock(QDir(options.data_dir).filePath(QStringLiteral("service.lock")));
    // Age alone must not make the lock stale: a service holds it as long as it runs, far beyond
    // Qt's default of 30 seconds.
    lock.setStaleLockTime(0);
    // The lock is declared outside the try block, so it is released only after the server and the
    // state inside have been destroyed.
    if (!lock.tryLock(0)) return fail(QStringLiteral("%1 is in use by another running service").arg(options.data_dir), 1);
    // QLockFile writes its file under the umask, after the folder was tightened.
    make_private_file(QDir(options.data_dir).filePath(QStringLiteral("service.lock")));
    try {
        // Set ahead of ServiceState and the Store below, so that the limits already stand when a
        // database is opened.
        db::set_wait_limits(options.database_connect_seconds, options.database_statement_seconds);
        const QSslConfiguration tls = tls_from(options);
        ServiceState state(ServiceSettings{options.data_dir, options.api_key, options.refresh_reuse_seconds,
                                           options.verify_at_sign_up, options.report_daily_limit,
                                           options.listen.isLoopback(), options.database,
                                           options.rotate_signing_key, options.max_try_delay_seconds});
        // Opens the store once before listening: an error thrown here ends the start while no
        // client can connect yet.
        Store check(state.database_location());
        if (options.test_faults) use_least_password_cost();
        ServerLimits limits;
        limits.max_connections = connections_allowed();
        // The option can only lower the number: where the system allows 768, asking for 5000 gives
        // 768 and asking for 200 gives 200.
        if (options.max_connections > 0) limits.max_connections = qMin(limits.max_connections, options.max_connections);
        limits.connection.idle_seconds = options.idle_seconds;
        limits.connection.request_seconds = options.request_seconds;
        // Handshake and head are parts of a request's time, so with --request-seconds 5 neither
        // may take longer than 5 seconds.
        limits.connection.handshake_seconds = qMin(limits.connection.handshake_seconds, options.request_seconds);
        limits.connection.head_seconds = qMin(limits.connection.head_seconds, options.request_seconds);
        limits.connection.max_body_bytes_in_flight = options.max_body_bytes_in_flight;
        limits.proxies = options.proxy_from;
        limits.io_threads = options.io_threads;
        ServiceServer server(state, options.test_faults, limits);
        const quint16 port = listen_for(server, options, tls);
        // An IPv6 address needs brackets in a URL, or its colons would run into the port.
        const QString host = options.listen.protocol() == QAbstractSocket::IPv6Protocol
                                 ? QLatin1Char('[') + options.listen.toString() + QLatin1Char(']')
                                 : options.listen.toString();
        std::printf("listening https://%s:%u\n", qPrintable(host), unsigned(port));
        // Into a pipe or file stdout is buffered in blocks; without the flush, a program waiting
        // for this line would not see it while the service runs.
        std::fflush(stdout);
        // A signal that comes between this call and exec is not lost: its byte waits in the socket
        // until the event loop reads it.
        quit_on_signals();
        QCoreApplication::exec();
        return 0;
    } catch (const std::exception& failure) {
        return fail(error_text(failure), 1);
    }
}

}  // namespace

int run_service(const QStringList& arguments) {
    QString usage = QString::fromLatin1(USAGE);
    // The removed text must match USAGE exactly, with its leading space; otherwise the help would
    // offer an option this build refuses.
    if (!test_faults_available()) usage.remove(QStringLiteral(" [--test-faults]"));
    if (arguments == QStringList{QStringLiteral("--help")}) {
        std::printf("%s", qPrintable(usage));
        return 0;
    }
    auto parsed = parse_options(arguments);
    if (const auto* refusal = std::get_if<QString>(&parsed)) {
        std::fprintf(stderr, "evrelle-service: %s\n%s", qPrintable(*refusal), qPrintable(usage));
        return 2;
    }
    // Refers into parsed, which lives until serve or grant has returned.
    const ServiceOptions& options = std::get<ServiceOptions>(parsed);
    return options.grant_admin.isEmpty() ? serve(options) : grant(options);
}

}  // namespace evrelle::service
