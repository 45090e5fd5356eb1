#pragma once

#include "common/error.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>

// The service's one road to its database: statements with bound values, rows, transactions.
// Two engines sit behind it: SQLite in the data folder (the embedded default) and PostgreSQL
// through libpq (a hosted deployment, several instances over one database). SQL is written once
// with "?" placeholders; where the engines spell a thing differently the caller picks the text by
// `Connection::engine()`.
namespace evrelle::service::db {

enum class Engine { sqlite, postgresql };

// A database failure. `retry` marks a transaction that lost a race with another writer
// (PostgreSQL's serialization failure or deadlock): running it again from the start is safe.
// `unavailable` marks a database that cannot be reached just now: stopped, restarting, or silent
// past the wait limits (see `set_wait_limits`); `reconnect`, one whose connection was lost at
// once (not after waiting), where a read may run once more on a new connection.
class Failure : public std::runtime_error {
public:
    Failure(const std::string& message, bool retry = false, bool unavailable = false, bool reconnect = false)
        : std::runtime_error(message), retry_(retry), unavailable_(unavailable), reconnect_(reconnect) {}
    bool retry() const { return retry_; }
    bool unavailable() const { return unavailable_; }
    bool reconnect() const { return reconnect_; }

private:
    bool retry_;
    bool unavailable_;
    bool reconnect_;
};

// The longest a PostgreSQL connection waits to be made and for one statement's answer, in
// seconds, for every connection opened from then on; past either the database counts as
// unavailable and the connection is made anew at its next use. Set once at start.
void set_wait_limits(int connect_seconds, int statement_seconds);

// One prepared statement of an engine; Statement and Field are its public face.
class Cursor {
public:
    virtual ~Cursor() = default;
    virtual void bind_null(int index) = 0;
    virtual void bind_integer(int index, std::int64_t value) = 0;
    virtual void bind_number(int index, double value) = 0;
    virtual void bind_text(int index, const std::string& value) = 0;
    virtual void bind_blob(int index, const QByteArray& value) = 0;
    virtual bool step() = 0;
    virtual int run() = 0;
    virtual void reset() = 0;
    virtual bool is_null(int column) const = 0;
    virtual bool is_text(int column) const = 0;
    virtual std::int64_t integer(int column) const = 0;
    virtual double number(int column) const = 0;
    virtual QByteArray bytes(int column) const = 0;
    virtual QByteArray blob(int column) const = 0;
};

// One value of the row a statement stands on.
class Field {
public:
    Field(const Cursor& cursor, int column) : cursor_(&cursor), column_(column) {}
    bool is_null() const { return cursor_->is_null(column_); }
    bool is_text() const { return cursor_->is_text(column_); }
    std::int64_t integer() const { return cursor_->integer(column_); }
    int to_int() const { return int(cursor_->integer(column_)); }
    double number() const { return cursor_->number(column_); }
    QString text() const { return QString::fromUtf8(cursor_->bytes(column_)); }
    std::string string() const { return cursor_->bytes(column_).toStdString(); }
    QByteArray blob() const { return cursor_->blob(column_); }

private:
    const Cursor* cursor_;
    int column_;
};

class Connection;

// Marks a statement that only reads and leaves the session as it was (no lock, no setting).
struct LoneRead {};
inline constexpr LoneRead lone_read{};

// A statement with "?" placeholders numbered from 1. `step` moves to the next row (false past the
// last); `run` executes a statement that returns no rows and gives the number of rows changed;
// `reset` readies it for new values.
class Statement {
public:
    Statement(Connection& connection, std::string_view sql);
    // A lone read: outside a transaction the engine may run it beside other threads' reads over a
    // connection they share (PostgreSQL, see ReadPipeline); inside one it runs there as any other.
    Statement(Connection& connection, std::string_view sql, LoneRead);
    ~Statement();
    Statement(Statement&&) noexcept;
    Statement& operator=(Statement&&) noexcept;

    void bind(int index) { cursor_->bind_null(index); }
    void bind(int index, int value) { cursor_->bind_integer(index, value); }
    void bind(int index, long value) { cursor_->bind_integer(index, value); }
    void bind(int index, long long value) { cursor_->bind_integer(index, value); }
    void bind(int index, double value) { cursor_->bind_number(index, value); }
    void bind(int index, const char* value) { cursor_->bind_text(index, value); }
    void bind(int index, const std::string& value) { cursor_->bind_text(index, value); }
    void bind(int index, const QString& value) { cursor_->bind_text(index, value.toUtf8().toStdString()); }
    void bind_blob(int index, const QByteArray& value) { cursor_->bind_blob(index, value); }
    // Binds texts to the first placeholders, in order.
    void bind_texts(std::initializer_list<QString> values) {
        int index = 1;
        for (const QString& value : values) bind(index++, value);
    }

    bool step() { return cursor_->step(); }
    int run() { return cursor_->run(); }
    void reset() { cursor_->reset(); }
    Field column(int index) const { return Field(*cursor_, index); }

private:
    std::unique_ptr<Cursor> cursor_;
};

// One connection, used by one thread at a time.
class Connection {
public:
    virtual ~Connection() = default;
    virtual Engine engine() const = 0;
    // Several statements without values (schema).
    virtual void script(const std::string& sql) = 0;
    virtual bool has_table(const std::string& name) = 0;
    virtual std::unique_ptr<Cursor> prepare(std::string_view sql) = 0;
    virtual std::unique_ptr<Cursor> prepare_lone_read(std::string_view sql) { return prepare(sql); }

    enum class Mode { read, write };
    virtual void begin(Mode mode) = 0;
    virtual void commit() = 0;
    virtual void rollback() noexcept = 0;
    // Whether a transaction is open on this connection.
    virtual bool in_transaction() const = 0;
    // Holds, or lets go of, a lock named by `key` across every connection of the database, taken
    // outside a transaction; SQLite needs none, its writers take turns already.
    virtual void hold(const std::string& key) { (void)key; }
    virtual void let_go(const std::string& key) noexcept { (void)key; }
    // Rewrites `table` so that no copy of the rows deleted from it stays in its files, outside a
    // transaction: PostgreSQL's VACUUM FULL. SQLite needs none: it overwrites deleted rows as they go.
    virtual void reclaim(const std::string& table) { (void)table; }

    bool postgresql() const { return engine() == Engine::postgresql; }
};

// Opens "postgresql://…" (a libpq connection URI; "postgres://" too) or, for anything else, the
// SQLite file at that path, created when missing, durable (synchronous FULL) and in WAL mode.
// Throws Failure.
std::unique_ptr<Connection> open(const QString& location);
bool is_postgresql(const QString& location);

// How often a transaction that lost a race is run again before its failure is reported.
inline constexpr int TRANSACTION_ATTEMPTS = 16;

// The pause before the next attempt: random, so that writers that collided do not collide again
// in step, and growing up to a quarter second.
std::chrono::milliseconds retry_pause(int attempt);

// Runs `body` in one transaction: commits when it returns, rolls back when it throws. A write
// transaction is SQLite's IMMEDIATE (the write lock at once, so two writers never deadlock) and
// PostgreSQL's SERIALIZABLE, whose lost races run again after a random pause; `body` must
// therefore be safe to run again (it only talks to the database). Inside another transaction
// `body` simply joins it.
template <class Body>
auto transaction(Connection& connection, Connection::Mode mode, Body&& body) {
    if (connection.in_transaction()) return body();
    for (int attempt = 1;; ++attempt) {
        connection.begin(mode);
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<Body&>>) {
                body();
                connection.commit();
                return;
            } else {
                auto result = body();
                connection.commit();
                return result;
            }
        } catch (const Failure& failure) {
            connection.rollback();
            // A read cut off with its connection runs once more on a new one; a write might have
            // committed unseen, so it is reported instead.
            const bool read_again = failure.reconnect() && mode == Connection::Mode::read && attempt == 1;
            if (!(failure.retry() || read_again) || attempt >= TRANSACTION_ATTEMPTS) throw;
        } catch (...) {
            connection.rollback();
            throw;
        }
        std::this_thread::sleep_for(retry_pause(attempt));
    }
}

template <class Body>
auto write_transaction(Connection& connection, Body&& body) {
    return transaction(connection, Connection::Mode::write, std::forward<Body>(body));
}

// A write transaction that writers of the same `key` run one at a time: for a check-then-write
// that many run at once over the same rows (a limit per client), which SERIALIZABLE would
// otherwise mostly abort and run again.
template <class Body>
auto write_transaction(Connection& connection, const std::string& key, Body&& body) {
    if (connection.in_transaction()) return body();
    struct Held {
        Connection& connection;
        const std::string& key;
        ~Held() { connection.let_go(key); }
    };
    connection.hold(key);
    Held held{connection, key};
    return transaction(connection, Connection::Mode::write, std::forward<Body>(body));
}

// Several statements that see one state of the database.
template <class Body>
auto read_transaction(Connection& connection, Body&& body) {
    return transaction(connection, Connection::Mode::read, std::forward<Body>(body));
}

// Runs a store operation and reports database failures as Error with the engine's text, so callers
// handle one exception type; Error passes through unchanged, and so does a Failure that says the
// database is unavailable, which the service answers with 503.
template <class Body>
auto guarded(Body&& body) {
    try {
        return body();
    } catch (const Failure& failure) {
        if (failure.unavailable()) throw;
        throw Error(QString::fromUtf8(failure.what()));
    } catch (const Error&) {
        throw;
    } catch (const std::exception& failure) {
        throw Error(QString::fromUtf8(failure.what()));
    }
}

// A schema written in SQLite's words (CREATE TABLE and CREATE INDEX … IF NOT EXISTS) in the
// words of the connection's engine.
std::string schema(const Connection& connection, const char* sqlite_schema);

// The text an engine needs where the two differ.
inline const char* spelled(const Connection& connection, const char* sqlite, const char* postgresql) {
    return connection.engine() == Engine::postgresql ? postgresql : sqlite;
}

}  // namespace evrelle::service::db
