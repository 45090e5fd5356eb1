#pragma once

#include "service/database.h"

#include <QByteArray>
#include <chrono>
#include <cstddef>
#include <functional>
#include <libpq-fe.h>
#include <memory>

// What the PostgreSQL engine's two halves share of libpq: a thread's own connection
// (database_postgresql.cpp) and the connection the threads' lone reads share (database_pipeline.cpp).
namespace evrelle::service::db::pq {

struct ResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// Statements each connection keeps parsed and planned; the service's SQL is fixed text, so its
// few hundred statements fit, and one made of varying parts past this runs unprepared.
inline constexpr std::size_t MAX_PREPARED = 512;

// The wait limits of `set_wait_limits`, in seconds.
int connect_seconds();
int statement_seconds();

// The failure a result (or, without one, the connection) reports.
Failure failure_of(PGconn* connection, const PGresult* result);
[[noreturn]] void fail(PGconn* connection, const PGresult* result);
bool succeeded(const PGresult* result);

// Whether the socket became ready for `events` before the deadline.
bool wait_for_socket(PGconn* connection, short events, std::chrono::steady_clock::time_point deadline);

// Sends one query (`send` gives libpq's verdict on queueing it) and waits for its results within
// the statement limit (or `seconds`): the first result that failed, else the last. Past the limit
// `broken` is set and the connection given up: a server that hangs answers no cancel request either.
Result bounded_query(PGconn* connection, bool& broken, const std::function<int()>& send, int seconds = 0);

// Connects within the connect limit, with TCP keep-alive so that a peer that vanished is noticed;
// the operator's URI comes last and may set any of these itself. Null only without memory.
PGconn* connect(const QByteArray& uri);

// Readies a new connection: non-blocking sends, UTF-8, UTC and the statement limit.
void configure(PGconn* connection, bool& broken);

// The server gives up on a statement itself a moment before the service would.
void set_statement_limit(PGconn* connection, bool& broken);

}  // namespace evrelle::service::db::pq
