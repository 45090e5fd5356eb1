/*
 * Runs queries over libpq with a deadline on the wait and turns errors into Failure. A connection
 * comes from connect, whose status the caller checks, then goes through configure, which sends its
 * settings with bounded_query. That function alternates between libpq's non-blocking calls and
 * wait_for_socket, and reports trouble through failure_of. The two wait limits are process-wide
 * atomics, read anew at each use.
 */
#include "service/database_libpq.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <poll.h>
#include <string>
#include <string_view>

namespace evrelle::service::db {

namespace {

std::atomic<int> connect_limit{5};
std::atomic<int> statement_limit{5};

// A lost race with another transaction: serialization failure or deadlock.
bool lost_race(const char* state) {
    return state != nullptr && (std::string_view(state) == "40001" || std::string_view(state) == "40P01");
}

// The server went away or cannot take work: a connection exception, or a shut-down under way.
bool server_gone(const char* state) {
    const std::string_view code = state != nullptr ? state : "";
    // Class 57 is matched code by code because 57014, a cancelled statement, shares it and leaves
    // the connection usable.
    return code.substr(0, 2) == "08" || code == "57P01" || code == "57P02" || code == "57P03";
}

}  // namespace

// A connection already configured keeps its old server-side limit until set_statement_limit runs
// on it again.
void set_wait_limits(int connect_seconds, int statement_seconds) {
    connect_limit = connect_seconds;
    statement_limit = statement_seconds;
}

namespace pq {

int connect_seconds() { return connect_limit.load(); }
int statement_seconds() { return statement_limit.load(); }

Failure failure_of(PGconn* connection, const PGresult* result) {
    const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    // Copied because libpq owns the text and frees it with the result.
    std::string message = result != nullptr ? PQresultErrorMessage(result) : PQerrorMessage(connection);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    // The status counts even when there is a result, since an error libpq raises itself on a
    // dropped connection may carry no SQLSTATE.
    const bool gone = PQstatus(connection) != CONNECTION_OK || server_gone(state);
    // The server's own statement limit: it is alive, but this statement waited too long.
    const bool too_slow = state != nullptr && std::string_view(state) == "57014";
    // On a live connection, 40001 sets only the first flag, 57014 only the second, and 57P01 the
    // last two.
    return Failure(message.empty() ? std::string("The database did not answer.") : message, lost_race(state), gone || too_slow,
                   gone);
}

void fail(PGconn* connection, const PGresult* result) { throw failure_of(connection, result); }

// A null result counts as failed, as libpq gives it the status PGRES_FATAL_ERROR.
bool succeeded(const PGresult* result) {
    const ExecStatusType status = PQresultStatus(result);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

bool wait_for_socket(PGconn* connection, short events, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        // Recomputed every round, so a signal that interrupts poll does not lengthen the wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd socket{PQsocket(connection), events, 0};
        const int ready = ::poll(&socket, 1, int(left.count()));
        // Also true on a hang-up or socket error; the libpq call that follows reports it.
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

Result bounded_query(PGconn* connection, bool& broken, const std::function<int()>& send, int seconds) {
    const int limit = seconds > 0 ? seconds : statement_limit.load();
    // The extra second lets the server's own limit fire first: with 5, it cancels at 5 s and the
    // connection survives, while this side gives up at 6 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit + 1);
    const auto lost = [&](bool silent) {
        broken = true;
        if (!silent) fail(connection, nullptr);
        throw Failure("The database did not answer within " + std::to_string(limit) + " s.", false, true);
    };
    if (send() == 0) lost(false);
    // A large value goes out as the server takes it.
    for (int flushed = PQflush(connection); flushed != 0; flushed = PQflush(connection)) {
        if (flushed < 0) lost(false);
        // Input is awaited too: a server blocked on sending its output might otherwise never read
        // the rest of the query.
        if (!wait_for_socket(connection, POLLOUT | POLLIN, deadline)) lost(true);
        if (PQconsumeInput(connection) == 0) lost(false);
    }
    Result kept;
    for (;;) {
        // PQgetResult would block while libpq is busy. It is called until it returns null, even
        // after an error, because only then can the connection take another query.
        while (PQisBusy(connection) == 0) {
            Result next(PQgetResult(connection));
            if (!next) {
                if (!kept) lost(false);
                if (!succeeded(kept.get())) fail(connection, kept.get());
                return kept;
            }
            if (!kept || succeeded(kept.get())) kept = std::move(next);
        }
        if (!wait_for_socket(connection, POLLIN, deadline)) lost(true);
        if (PQconsumeInput(connection) == 0) lost(false);
    }
}

PGconn* connect(const QByteArray& uri) {
    // At least 2, because libpq takes 0 as no limit at all.
    const std::string timeout = std::to_string(std::max(2, connect_limit.load()));
    // In milliseconds: limits of 5 and 5 give 10000.
    const std::string user_timeout = std::to_string((connect_limit.load() + statement_limit.load()) * 1000);
    const char* const keys[] = {"connect_timeout", "keepalives", "keepalives_idle", "keepalives_interval",
                                "keepalives_count", "tcp_user_timeout", "dbname", nullptr};
    // Pairs with keys by position. A silent peer is probed after 10 s, then 3 times 5 s apart, so
    // it is noticed after about 25 s.
    const char* const values[] = {timeout.c_str(), "1", "10", "5", "3", user_timeout.c_str(), uri.constData(), nullptr};
    // The final 1 makes libpq expand dbname as a connection string.
    return PQconnectdbParams(keys, values, 1);
}

void configure(PGconn* connection, bool& broken) {
    // Notices (an existing table, an index already there) are not the service's news.
    PQsetNoticeProcessor(connection, [](void*, const char*) {}, nullptr);
    // Queries are sent without blocking, so that the wait limits bound the sending too.
    PQsetnonblocking(connection, 1);
    bounded_query(connection, broken, [&] { return PQsendQuery(connection, "SET client_encoding = 'UTF8'; SET TIME ZONE 'UTC'"); });
    set_statement_limit(connection, broken);
}

void set_statement_limit(PGconn* connection, bool& broken) {
    if (broken) return;
    // Without a lock limit of its own, a statement stuck on a lock ends by statement_timeout,
    // which failure_of recognises as 57014.
    const std::string limits = "SET lock_timeout = 0; SET statement_timeout = " + std::to_string(statement_limit.load() * 1000);
    bounded_query(connection, broken, [&] { return PQsendQuery(connection, limits.c_str()); });
}

}  // namespace pq

}  // namespace evrelle::service::db
