/*
 * Runs the store's database interface on a SQLite file. open_sqlite returns a connection that owns
 * the database handle, and its prepare gives out cursors that each own one compiled statement on
 * it. A cursor is bound, then stepped for rows or run for a change count, and reset before it is
 * used again. Library errors from opening, binding, stepping and scripts pass through translated
 * and reach callers as Failure, while rollback swallows its own.
 */
#include "service/database.h"
#include "service/database_engines.h"

#include "common/storage/sqlite.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

namespace evrelle::service::db {

namespace {

// Other connections of the same service (one per worker thread) and a concurrent --grant-admin
// hold the write lock only for a statement or two.
constexpr int BUSY_TIMEOUT_MS = 10000;

// SQLiteCpp reports failures as its own exception; the store's callers see Failure.
template <class Body>
auto translated(Body&& body) {
    try {
        return body();
    } catch (const SQLite::Exception& failure) {
        throw Failure(failure.what());
    }
}

class SqliteCursor final : public Cursor {
public:
    SqliteCursor(SQLite::Database& database, std::string_view sql)
        : statement_(translated([&] { return SQLite::Statement(database, std::string(sql)); })) {}

    void bind_null(int index) override { translated([&] { statement_.bind(index); }); }
    void bind_integer(int index, std::int64_t value) override {
        translated([&] { statement_.bind(index, static_cast<int64_t>(value)); });
    }
    void bind_number(int index, double value) override { translated([&] { statement_.bind(index, value); }); }
    void bind_text(int index, const std::string& value) override { translated([&] { statement_.bind(index, value); }); }
    void bind_blob(int index, const QByteArray& value) override {
        translated([&] { sqlite::bind_blob(statement_, index, value); });
    }
    // True while a row is ready to read. After false the statement must be reset before another
    // step, which SQLiteCpp otherwise refuses.
    bool step() override { return translated([&] { return statement_.executeStep(); }); }
    int run() override { return translated([&] { return statement_.exec(); }); }
    // Bound values survive a reset, so a repeated run needs to bind only what changes.
    void reset() override { translated([&] { statement_.reset(); }); }
    bool is_null(int column) const override { return get(column).isNull(); }
    bool is_text(int column) const override { return get(column).isText(); }
    std::int64_t integer(int column) const override { return get(column).getInt64(); }
    double number(int column) const override { return get(column).getDouble(); }
    QByteArray bytes(int column) const override { return sqlite::blob(get(column)); }
    // SQLite hands back a blob's raw bytes, so this needs no unescaping and equals bytes, unlike
    // in the PostgreSQL cursor.
    QByteArray blob(int column) const override { return sqlite::blob(get(column)); }

private:
    SQLite::Column get(int column) const {
        return translated([&] { return const_cast<SQLite::Statement&>(statement_).getColumn(column); });
    }

    SQLite::Statement statement_;
};

class SqliteConnection final : public Connection {
public:
    explicit SqliteConnection(const QString& path)
        : database_(translated([&] { return sqlite::open_writable(path, BUSY_TIMEOUT_MS, true, true); })) {
        script("PRAGMA journal_mode=WAL");
        // Deleted rows are overwritten, so a manuscript removed from the service leaves no text behind.
        script("PRAGMA secure_delete=ON");
    }

    Engine engine() const override { return Engine::sqlite; }
    void script(const std::string& sql) override { translated([&] { database_.exec(sql); }); }
    bool has_table(const std::string& name) override { return translated([&] { return database_.tableExists(name); }); }
    std::unique_ptr<Cursor> prepare(std::string_view sql) override { return std::make_unique<SqliteCursor>(database_, sql); }

    void begin(Mode mode) override {
        // IMMEDIATE takes the write lock here, so the wait for another writer comes before any
        // work is done. A deferred transaction that reads first could still fail as busy at its
        // first write.
        script(mode == Mode::write ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
        open_ = true;
    }
    void commit() override {
        script("COMMIT");
        // Cleared only once COMMIT has succeeded: after a failed one in_transaction still says
        // true, and the transaction can be rolled back.
        open_ = false;
    }
    void rollback() noexcept override {
        open_ = false;
        // Autocommit being on means no transaction is left: SQLite ends one by itself after some
        // errors, and a ROLLBACK would then fail.
        if (sqlite3_get_autocommit(database_.getHandle()) != 0) return;
        try {
            database_.exec("ROLLBACK");
        } catch (const std::exception&) {
            // A failed rollback leaves SQLite rolling back on its own when the connection closes.
        }
    }
    bool in_transaction() const override { return open_; }

private:
    SQLite::Database database_;
    bool open_ = false;
};

}  // namespace

std::unique_ptr<Connection> open_sqlite(const QString& path) { return std::make_unique<SqliteConnection>(path); }

}  // namespace evrelle::service::db
