#include "service/database.h"
#include "service/database_engines.h"
#include "service/database_libpq.h"
#include "service/database_pipeline.h"

#include <cstdlib>
#include <functional>
#include <libpq-fe.h>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace evrelle::service::db {

namespace {

constexpr Oid BYTEA_OID = 17;
constexpr Oid TEXT_OID = 25;
constexpr Oid VARCHAR_OID = 1043;
constexpr Oid UNKNOWN_OID = 705;

using pq::Result;

// The longest a table's rewrite may take.
constexpr int REWRITE_SECONDS = 60;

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
    PostgresCursor(PostgresConnection& owner, std::string_view sql, bool lone_read)
        : owner_(owner), sql_(numbered(sql)), lone_read_(lone_read) {}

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
    bool lone_read_;
    std::vector<std::optional<std::string>> values_;
    std::vector<int> formats_;
    Result result_;
    int row_ = -1;
};

class PostgresConnection final : public Connection {
public:
    explicit PostgresConnection(const QString& uri) : uri_(uri.toUtf8()), connection_(pq::connect(uri_)) {
        if (connection_ == nullptr || PQstatus(connection_) != CONNECTION_OK) {
            const std::string message = connection_ != nullptr ? PQerrorMessage(connection_) : "out of memory";
            if (connection_ != nullptr) PQfinish(connection_);
            throw Failure("The database could not be reached: " + message, false, true);
        }
        pq::configure(connection_, broken_);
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
        return std::make_unique<PostgresCursor>(*this, sql, false);
    }
    // Outside a transaction it needs nothing of this connection.
    std::unique_ptr<Cursor> prepare_lone_read(std::string_view sql) override {
        return std::make_unique<PostgresCursor>(*this, sql, true);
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
        return pq::bounded_query(connection_, broken_, [&] { return send(connection_); });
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
            pq::bounded_query(connection_, broken_, [&] { return PQsendQuery(connection_, rewrite.c_str()); }, REWRITE_SECONDS);
        } catch (const Failure&) {
            pq::set_statement_limit(connection_, broken_);
            throw;
        }
        pq::set_statement_limit(connection_, broken_);
    }
    bool idle() const { return !open_; }
    void mark_broken() { broken_ = true; }
    // The connection this process's lone reads of the database share, made on first use.
    pq::ReadPipeline& pipeline() {
        if (!pipeline_) pipeline_ = pq::ReadPipeline::of(uri_);
        return *pipeline_;
    }

    // The name `sql` is prepared under on this connection, prepared now the first time: the
    // server then parses and plans it once per connection instead of at every request. Null once
    // the connection keeps as many as it may.
    const std::string* prepared(const std::string& sql) {
        if (const auto known = prepared_.find(sql); known != prepared_.end()) return &known->second;
        if (prepared_.size() >= pq::MAX_PREPARED) return nullptr;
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
        connection_ = pq::connect(uri_);
        if (PQstatus(connection_) != CONNECTION_OK) {
            // Not tried again at once: connecting may have taken the whole connect limit already.
            throw Failure("The database could not be reached: " + std::string(PQerrorMessage(connection_)), false, true);
        }
        broken_ = false;
        pq::configure(connection_, broken_);
    }

private:
    void exec(const char* sql) {
        bounded([sql](PGconn* connection) { return PQsendQuery(connection, sql); });
    }

    QByteArray uri_;
    PGconn* connection_;
    std::unordered_map<std::string, std::string> prepared_;  // by the statement's text
    bool open_ = false;
    bool broken_ = false;
    std::shared_ptr<pq::ReadPipeline> pipeline_;
};

void PostgresCursor::execute() {
    std::vector<const char*> values;
    std::vector<int> lengths;
    for (const auto& value : values_) {
        values.push_back(value ? value->data() : nullptr);
        lengths.push_back(value ? int(value->size()) : 0);
    }
    // A lone read outside a transaction goes with other threads' reads, over the connection they share.
    const bool shared = lone_read_ && owner_.idle();
    const auto run = [&] {
        if (shared) return owner_.pipeline().read(sql_, values, lengths, formats_);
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
        const bool reads = shared || sql_.compare(0, 7, "SELECT ") == 0 || sql_.compare(0, 5, "WITH ") == 0;
        if (!failure.reconnect() || !owner_.idle() || !reads) throw;
        if (!shared) {
            owner_.mark_broken();
            owner_.revive();
        }
        result_ = run();
    }
    row_ = -1;
}

}  // namespace

std::unique_ptr<Connection> open_postgresql(const QString& uri) { return std::make_unique<PostgresConnection>(uri); }

}  // namespace evrelle::service::db
