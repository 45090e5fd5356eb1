#pragma once

#include <QString>

namespace evrelle::testing {

// A private PostgreSQL cluster for the tests of one process: initdb into a temporary folder (as
// the "postgres" user when the tests run as root, since PostgreSQL refuses root), a server that
// listens only on a socket in its own folder, stopped and removed when the process ends.
class PostgresCluster {
public:
    // The process's cluster, started on first use; nullptr when PostgreSQL's server programs are
    // not installed or the cluster could not start (`why_not` says which).
    static PostgresCluster* shared();
    static QString why_not();

    // A new empty database of its own: its libpq connection URI.
    QString create_database();

    // Stops the server at once, as a crash or an operator's immediate stop would; starts it again
    // on the same data and socket, waiting until it takes connections. Each says whether it did.
    bool stop_server();
    bool start_server();
    // Stops (SIGSTOP) or resumes (SIGCONT) the server and every process it started: a database
    // that hangs with its connections open.
    void pause_server(bool paused);

private:
    PostgresCluster() = default;
};

// Whether the service tests run on PostgreSQL (EVRELLE_TEST_DATABASE=postgresql) rather than on
// SQLite, the default.
bool testing_postgresql();

}  // namespace evrelle::testing
