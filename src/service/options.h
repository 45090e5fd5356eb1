#pragma once

#include "service/proxy_header.h"

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <variant>

namespace evrelle::service {

struct ServiceOptions {
    QString data_dir;
    // A libpq connection URI ("postgresql://…"); empty: the SQLite store in the data folder.
    QString database;
    QString certificate_path;
    QString key_path;
    QByteArray api_key;
    QHostAddress listen{QHostAddress::LocalHost};
    quint16 port = 0;
    // Without --port the service listens where it did last time on this data folder, when free.
    bool port_given = false;
    bool rotate_signing_key = false;
    int refresh_reuse_seconds = 60;
    bool verify_at_sign_up = false;
    bool test_faults = false;
    // The test build's --test-max-try-delay: the longest wait after failed sign-ins, in seconds.
    int max_try_delay_seconds = 90;
    // 0: the open-file limit less a reserve for the store, the logs and the workers.
    int max_connections = 0;
    int idle_seconds = 60;
    int request_seconds = 30;
    // Threads that read and write the connections; 0: from the cores (see io_threads_for).
    int io_threads = 0;
    qint64 max_body_bytes_in_flight = 256LL * 1024 * 1024;
    int report_daily_limit = 50;
    // The longest the service waits for PostgreSQL to make a connection, and to answer a statement.
    int database_connect_seconds = 5;
    int database_statement_seconds = 5;
    // Peers (a reverse proxy, a balancer) whose connections begin with a PROXY protocol header
    // naming the client; empty: every peer is the client itself.
    QList<Subnet> proxy_from;
    // Set for "--data DIR --grant-admin EMAIL": grant and exit instead of serving.
    QString grant_admin;
};

// Whether this build accepts --test-faults (only the test build does).
bool test_faults_available();

// The command line without the program's name; a refusal is one line naming the fault.
std::variant<ServiceOptions, QString> parse_options(const QStringList& arguments);

inline constexpr const char* USAGE =
    "usage: evrelle-service --data DIR --cert PEM --key PEM --api-key KEY [--listen ADDR] [--port N]\n"
    "                       [--refresh-reuse-seconds N] [--report-daily-limit N]\n"
    "                       [--verify-at-sign-up] [--rotate-signing-key] [--test-faults]\n"
    "                       [--max-connections N] [--idle-seconds N] [--request-seconds N] [--io-threads N]\n"
    "                       [--max-body-bytes-in-flight BYTES] [--proxy-from ADDR[/BITS],...]\n"
    "                       [--database postgresql://USER@HOST:PORT/NAME]\n"
    "                       [--database-connect-seconds N] [--database-statement-seconds N]\n"
    "       evrelle-service --data DIR [--database URI] --grant-admin EMAIL\n"
    "  --database URI                 keep the store in this PostgreSQL database, which several instances\n"
    "                                 may share; --data then holds only this instance's own files\n"
    "                                 (default: DIR/service.sqlite)\n"
    "  --database-connect-seconds N   the longest to wait for a connection to the database (default 5)\n"
    "  --database-statement-seconds N the longest to wait for one statement's answer (default 5); past\n"
    "                                 either, requests that need the database get 503 with Retry-After\n"
    "  --port N                       0 for any free port; without it, the port this data folder's\n"
    "                                 service had last time when it is free, else any\n"
    "  --rotate-signing-key           sign ID tokens with a new key and end every refresh token:\n"
    "                                 everybody signs in again (with --database, on every instance)\n"
    "  --report-daily-limit N         problem reports stored per client address and UTC day (default 50)\n"
    "  --max-connections N            connections held at once, at most half of them from one address\n"
    "                                 group (all of loopback, an IPv4 /24, an IPv6 /64), an eighth more\n"
    "                                 for clients with no connection open; past it the oldest handshake\n"
    "                                 or head unfinished for a second closes, else the oldest idle one\n"
    "                                 (default: the open-file limit, raised to the hard one, less a reserve)\n"
    "  --idle-seconds N               an idle keep-alive connection closes (default 60)\n"
    "  --request-seconds N            a request not received whole in time gets 408 (default 30)\n"
    "  --max-body-bytes-in-flight N   request bodies being received, in all; past it 503 (default 268435456)\n"
    "  --io-threads N                 threads that do the connections' TLS, reading and writing, each\n"
    "                                 with its own share of them (default: one for every two cores, 2 to 8)\n"
    "  --proxy-from LIST              addresses and prefixes (10.0.0.0/8,::1) of the proxies in front: their\n"
    "                                 connections must begin with a PROXY protocol header (v1 or v2),\n"
    "                                 whose client address every per-address rule then counts;\n"
    "                                 a connection from anywhere else never may (default: none)\n";

}  // namespace evrelle::service
