#include "service/database.h"
#include "service/database_engines.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <libpq-fe.h>
#include <optional>
#include <poll.h>
#include <string>
#include <unordered_map>
#include <vector>

namespace evrelle::service::db {

namespace {

constexpr Oid BYTEA_OID = 17;
constexpr Oid TEXT_OID = 25;
constexpr Oid VARCHAR_OID = 1043;
constexpr Oid UNKNOWN_OID = 705;

struct ResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

std::atomic<int> connect_limit{5};
std::atomic<int> statement_limit{5};
// The longest a table's rewrite may take.
constexpr int REWRITE_SECONDS = 60;

// Statements each connection keeps parsed and planned; the service's SQL is fixed text, so its
// few hundred statements fit, and one made of varying parts past this runs unprepared.
constexpr std::size_t MAX_PREPARED = 512;

// A lost race with another transaction: serialization failure or deadlock.
bool lost_race(const char* state) {
    return state != nullptr && (std::string_view(state) == "40001" || std::string_view(state) == "40P01");
}

// The server went away or cannot take work: a connection exception, or a shut-down under way.
bool server_gone(const char* state) {
    const std::string_view code = state != nullptr ? state : "";
    return code.substr(0, 2) == "08" || code == "57P01" || code == "57P02" || code == "57P03";
}

[[noreturn]] void fail(PGconn* connection, const PGresult* result) {
    const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    std::string message = result != nullptr ? PQresultErrorMessage(result) : PQerrorMessage(connection);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    const bool gone = PQstatus(connection) != CONNECTION_OK || server_gone(state);
    // The server's own statement limit: it is alive, but this statement waited too long.
    const bool too_slow = state != nullptr && std::string_view(state) == "57014";
    throw Failure(message.empty() ? std::string("The database did not answer.") : message, lost_race(state), gone || too_slow,
                  gone);
}

bool succeeded(const PGresult* result) {
    const ExecStatusType status = PQresultStatus(result);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

// Whether the socket became ready for `events` before the deadline.
bool wait_for_socket(PGconn* connection, short events, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd socket{PQsocket(connection), events, 0};
        const int ready = ::poll(&socket, 1, int(left.count()));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

// Sends one query (`send` gives libpq's verdict on queueing it) and waits for its results within
// the statement limit: the first result that failed, else the last. Past the limit the connection
// is marked broken and given up: a server that hangs answers no cancel request either.
Result bounded_query(PGconn* connection, bool& broken, const std::function<int()>& send, int seconds = 0) {
    const int limit = seconds > 0 ? seconds : statement_limit.load();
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
        if (!wait_for_socket(connection, POLLOUT | POLLIN, deadline)) lost(true);
        if (PQconsumeInput(connection) == 0) lost(false);
    }
    Result kept;
    for (;;) {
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

// "?" placeholders become "$1", "$2", …; quoted texts and identifiers are left alone.
std::string numbered(std::string_view sql) {
    std::string out;
    out.reserve(sql.size() + 16);
    int next = 1;
    char quote = 0;
    for (const char c : sql) {
        if (quote != 0) {
            if (c == quote) quote = 0;
            out += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
            out += c;
        } else if (c == '?') {
            out += '$' + std::to_string(next++);
        } else {
            out += c;
        }
    }
    return out;
}

class PostgresConnection;

class PostgresCursor final : public Cursor {
public:
    PostgresCursor(PostgresConnection& owner, std::string_view sql) : owner_(owner), sql_(numbered(sql)) {}

    void bind_null(int index) override { set(index, std::nullopt, 0); }
    void bind_integer(int index, std::int64_t value) override { set(index, std::to_string(value), 0); }
    void bind_number(int index, double value) override {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.17g", value);
        set(index, std::string(buffer), 0);
    }
    void bind_text(int index, const std::string& value) override { set(index, value, 0); }
    void bind_blob(int index, const QByteArray& value) override { set(index, value.toStdString(), 1); }

    bool step() override {
        if (!result_) execute();
        ++row_;
        return row_ < PQntuples(result_.get());
    }
    int run() override {
        execute();
        return std::atoi(PQcmdTuples(result_.get()));
    }
    void reset() override {
        result_.reset();
        row_ = -1;
    }

    bool is_null(int column) const override { return PQgetisnull(result_.get(), row_, column) != 0; }
    bool is_text(int column) const override {
        const Oid type = PQftype(result_.get(), column);
        return !is_null(column) && (type == TEXT_OID || type == VARCHAR_OID || type == UNKNOWN_OID);
    }
    std::int64_t integer(int column) const override {
        const char* value = PQgetvalue(result_.get(), row_, column);
        if (value[0] == 't' && value[1] == 0) return 1;  // a boolean result
        return std::strtoll(value, nullptr, 10);
    }
    double number(int column) const override { return std::strtod(PQgetvalue(result_.get(), row_, column), nullptr); }
    QByteArray bytes(int column) const override {
        return QByteArray(PQgetvalue(result_.get(), row_, column), PQgetlength(result_.get(), row_, column));
    }
    QByteArray blob(int column) const override {
        if (PQftype(result_.get(), column) != BYTEA_OID) return bytes(column);
        size_t length = 0;
        unsigned char* raw =
            PQunescapeBytea(reinterpret_cast<const unsigned char*>(PQgetvalue(result_.get(), row_, column)), &length);
        if (raw == nullptr) throw Failure("A stored value could not be read.");
        QByteArray value(reinterpret_cast<const char*>(raw), qsizetype(length));
        PQfreemem(raw);
        return value;
    }

private:
    void set(int index, std::optional<std::string> value, int format) {
        if (index < 1) throw Failure("A statement value has no place.");
        if (size_t(index) > values_.size()) {
            values_.resize(size_t(index));
            formats_.resize(size_t(index), 0);
        }
        values_[size_t(index) - 1] = std::move(value);
        formats_[size_t(index) - 1] = format;
    }

    void execute();

    PostgresConnection& owner_;
    std::string sql_;
    std::vector<std::optional<std::string>> values_;
    std::vector<int> formats_;
    Result result_;
    int row_ = -1;
};

class PostgresConnection final : public Connection {
public:
    explicit PostgresConnection(const QString& uri) : uri_(uri.toUtf8()), connection_(connect_to(uri_)) {
        if (connection_ == nullptr || PQstatus(connection_) != CONNECTION_OK) {
            const std::string message = connection_ != nullptr ? PQerrorMessage(connection_) : "out of memory";
            if (connection_ != nullptr) PQfinish(connection_);
            throw Failure("The database could not be reached: " + message, false, true);
        }
        configure();
    }
    ~PostgresConnection() override { PQfinish(connection_); }

    Engine engine() const override { return Engine::postgresql; }
    void script(const std::string& sql) override {
        revive();
        exec(sql.c_str());
    }
    bool has_table(const std::string& name) override {
        Statement query(*this, "SELECT to_regclass(?) IS NOT NULL");
        query.bind(1, name);
        return query.step() && query.column(0).integer() != 0;
    }
    std::unique_ptr<Cursor> prepare(std::string_view sql) override {
        revive();
        return std::make_unique<PostgresCursor>(*this, sql);
    }

    void begin(Mode mode) override {
        // A write sees and keeps one consistent state or loses the race and runs again; a read
        // sees one snapshot.
        const char* start = mode == Mode::write ? "BEGIN ISOLATION LEVEL SERIALIZABLE" : "BEGIN ISOLATION LEVEL REPEATABLE READ";
        try {
            script(start);
        } catch (const Failure& failure) {
            // A connection that died while idle (the server restarted) shows it only now, and
            // nothing was done on it yet: once more on a new one.
            if (!failure.reconnect()) throw;
            broken_ = true;
            script(start);
        }
        open_ = true;
    }
    void commit() override {
        open_ = false;
        exec("COMMIT");
    }
    void rollback() noexcept override {
        open_ = false;
        if (broken_ || PQstatus(connection_) != CONNECTION_OK || PQtransactionStatus(connection_) == PQTRANS_IDLE) return;
        try {
            exec("ROLLBACK");
        } catch (const std::exception&) {
            // The server ends a transaction whose connection it lost.
        }
    }
    bool in_transaction() const override { return open_; }
    void hold(const std::string& key) override {
        Statement lock(*this, "SELECT pg_advisory_lock(hashtext(?))");
        lock.bind(1, key);
        lock.step();
    }
    void let_go(const std::string& key) noexcept override {
        try {
            Statement unlock(*this, "SELECT pg_advisory_unlock(hashtext(?))");
            unlock.bind(1, key);
            unlock.step();
        } catch (const std::exception&) {
            // A connection that broke has let go of its locks with it.
        }
    }

    // Runs one query of this connection within the wait limits.
    Result bounded(const std::function<int(PGconn*)>& send) {
        return bounded_query(connection_, broken_, [&] { return send(connection_); });
    }

    void reclaim(const std::string& table) override {
        revive();
        // The rewrite holds the table while it runs: it queues for it only a moment, so that the
        // requests behind it are not held, and has longer than a statement to finish. Past either,
        // the deleted rows stay in the files until the next rewrite.
        const std::string limit = std::to_string(REWRITE_SECONDS * 1000);
        exec(("SET lock_timeout = 2000; SET statement_timeout = " + limit).c_str());
        const std::string rewrite = "VACUUM FULL " + table;
        try {
            bounded_query(connection_, broken_, [&] { return PQsendQuery(connection_, rewrite.c_str()); }, REWRITE_SECONDS);
        } catch (const Failure&) {
            restore_limits();
            throw;
        }
        restore_limits();
    }
    bool idle() const { return !open_; }
    void mark_broken() { broken_ = true; }

    // The name `sql` is prepared under on this connection, prepared now the first time: the
    // server then parses and plans it once per connection instead of at every request. Null once
    // the connection keeps as many as it may.
    const std::string* prepared(const std::string& sql) {
        if (const auto known = prepared_.find(sql); known != prepared_.end()) return &known->second;
        if (prepared_.size() >= MAX_PREPARED) return nullptr;
        std::string name = "s" + std::to_string(prepared_.size() + 1);
        // A statement the server refuses is not kept; the refusal is the statement's failure.
        bounded([&](PGconn* connection) { return PQsendPrepare(connection, name.c_str(), sql.c_str(), 0, nullptr); });
        return &prepared_.emplace(sql, std::move(name)).first->second;
    }

    // A connection the server dropped (a restart, a fail-over) or that waited past the limits is
    // made anew between transactions; inside one the failure stands.
    void revive() {
        if ((PQstatus(connection_) == CONNECTION_OK && !broken_) || open_) return;
        PQfinish(connection_);
        prepared_.clear();
        connection_ = connect_to(uri_);
        if (PQstatus(connection_) != CONNECTION_OK) {
            // Not tried again at once: connecting may have taken the whole connect limit already.
            throw Failure("The database could not be reached: " + std::string(PQerrorMessage(connection_)), false, true);
        }
        broken_ = false;
        configure();
    }

private:
    // Connects within the connect limit, with TCP keep-alive so that a peer that vanished is
    // noticed; the operator's URI comes last and may set any of these itself.
    static PGconn* connect_to(const QByteArray& uri) {
        const std::string timeout = std::to_string(qMax(2, connect_limit.load()));
        const std::string user_timeout = std::to_string((connect_limit.load() + statement_limit.load()) * 1000);
        const char* const keys[] = {"connect_timeout", "keepalives", "keepalives_idle", "keepalives_interval",
                                    "keepalives_count", "tcp_user_timeout", "dbname", nullptr};
        const char* const values[] = {timeout.c_str(), "1", "10", "5", "3", user_timeout.c_str(), uri.constData(), nullptr};
        return PQconnectdbParams(keys, values, 1);
    }

    void exec(const char* sql) {
        bounded([sql](PGconn* connection) { return PQsendQuery(connection, sql); });
    }

    void configure() {
        // Notices (an existing table, an index already there) are not the service's news.
        PQsetNoticeProcessor(connection_, [](void*, const char*) {}, nullptr);
        // Queries are sent without blocking, so that the wait limits bound the sending too.
        PQsetnonblocking(connection_, 1);
        exec("SET client_encoding = 'UTF8'; SET TIME ZONE 'UTC'");
        restore_limits();
    }

    // The server gives up on a statement itself a moment before the service would.
    void restore_limits() {
        if (broken_) return;
        exec(("SET lock_timeout = 0; SET statement_timeout = " + std::to_string(statement_limit.load() * 1000)).c_str());
    }

    QByteArray uri_;
    PGconn* connection_;
    std::unordered_map<std::string, std::string> prepared_;  // by the statement's text
    bool open_ = false;
    bool broken_ = false;
};

void PostgresCursor::execute() {
    std::vector<const char*> values;
    std::vector<int> lengths;
    for (const auto& value : values_) {
        values.push_back(value ? value->data() : nullptr);
        lengths.push_back(value ? int(value->size()) : 0);
    }
    const auto run = [&] {
        // Asked each time: a connection made anew has none of the old one's statements.
        const std::string* name = owner_.prepared(sql_);
        return owner_.bounded([&](PGconn* connection) {
            if (name == nullptr) {
                return PQsendQueryParams(connection, sql_.c_str(), int(values.size()), nullptr, values.data(),
                                         lengths.data(), formats_.data(), 0);
            }
            return PQsendQueryPrepared(connection, name->c_str(), int(values.size()), values.data(), lengths.data(),
                                       formats_.data(), 0);
        });
    };
    try {
        result_ = run();
    } catch (const Failure& failure) {
        // A read outside a transaction on a connection that broke while idle runs once more on a
        // new one; anything else may have taken effect already, and its failure stands.
        const bool reads = sql_.compare(0, 7, "SELECT ") == 0 || sql_.compare(0, 5, "WITH ") == 0;
        if (!failure.reconnect() || !owner_.idle() || !reads) throw;
        owner_.mark_broken();
        owner_.revive();
        result_ = run();
    }
    row_ = -1;
}

}  // namespace

std::unique_ptr<Connection> open_postgresql(const QString& uri) { return std::make_unique<PostgresConnection>(uri); }

void set_wait_limits(int connect_seconds, int statement_seconds) {
    connect_limit = connect_seconds;
    statement_limit = statement_seconds;
}

}  // namespace evrelle::service::db
