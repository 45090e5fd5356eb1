#pragma once

#include "common/error.h"

#include <QByteArray>
#include <QString>
#include <SQLiteCpp/SQLiteCpp.h>
#include <exception>
#include <type_traits>
#include <utility>

namespace evrelle::sqlite {

// Opens a database for reading and writing; `create` makes the file, owner-only, when it is
// missing (its -wal and -shm files then are owner-only too). Waits up
// to `busy_timeout_ms` for a lock held by another connection; `durable` sets synchronous FULL so
// that a commit survives a power loss.
SQLite::Database open_writable(const QString& path, int busy_timeout_ms, bool create, bool durable);

// Opens an existing database read-only; never creates it. A writer killed mid-transaction leaves
// a hot journal that a read-only connection may not roll back, so that rollback is done first
// through a short writable connection; the reader then sees the last committed state.
SQLite::Database open_read_only(const QString& path, int busy_timeout_ms);

// Runs `body` inside one transaction: commits when it returns and rolls back when it throws.
template <class Body>
auto in_transaction(SQLite::Database& database, SQLite::TransactionBehavior behavior, Body&& body) {
    SQLite::Transaction transaction(database, behavior);
    if constexpr (std::is_void_v<std::invoke_result_t<Body&>>) {
        body();
        transaction.commit();
    } else {
        auto result = body();
        transaction.commit();
        return result;
    }
}

// A write transaction takes the write lock at once, so two writers never deadlock upgrading locks.
template <class Body>
auto write_transaction(SQLite::Database& database, Body&& body) {
    return in_transaction(database, SQLite::TransactionBehavior::IMMEDIATE, std::forward<Body>(body));
}

// A read transaction, so that several statements see one state of the database.
template <class Body>
auto read_transaction(SQLite::Database& database, Body&& body) {
    return in_transaction(database, SQLite::TransactionBehavior::DEFERRED, std::forward<Body>(body));
}

// Runs a store operation and reports database failures as Error with SQLite's text, so callers
// handle one exception type; Error passes through unchanged.
using ::evrelle::guarded;

QByteArray blob(const SQLite::Column& column);
QString text(const SQLite::Column& column);
void bind_text(SQLite::Statement& statement, int index, const QString& value);
void bind_blob(SQLite::Statement& statement, int index, const QByteArray& value);

}  // namespace evrelle::sqlite
