#include "service/database.h"
#include "service/database_engines.h"

#include <cstdlib>
#include <libpq-fe.h>
#include <optional>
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

// A lost race with another transaction: serialization failure or deadlock.
bool lost_race(const char* state) {
    return state != nullptr && (std::string_view(state) == "40001" || std::string_view(state) == "40P01");
}

[[noreturn]] void fail(PGconn* connection, const PGresult* result) {
    const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    std::string message = result != nullptr ? PQresultErrorMessage(result) : PQerrorMessage(connection);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    throw Failure(message.empty() ? std::string("The database did not answer.") : message, lost_race(state));
}

Result checked(PGconn* connection, PGresult* raw) {
    Result result(raw);
    const ExecStatusType status = raw != nullptr ? PQresultStatus(raw) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) fail(connection, raw);
    return result;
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

class PostgresCursor final : public Cursor {
public:
    PostgresCursor(PGconn* connection, std::string_view sql) : connection_(connection), sql_(numbered(sql)) {}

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

    void execute() {
        std::vector<const char*> values;
        std::vector<int> lengths;
        for (const auto& value : values_) {
            values.push_back(value ? value->data() : nullptr);
            lengths.push_back(value ? int(value->size()) : 0);
        }
        result_ = checked(connection_, PQexecParams(connection_, sql_.c_str(), int(values.size()), nullptr, values.data(),
                                                    lengths.data(), formats_.data(), 0));
        row_ = -1;
    }

    PGconn* connection_;
    std::string sql_;
    std::vector<std::optional<std::string>> values_;
    std::vector<int> formats_;
    Result result_;
    int row_ = -1;
};

class PostgresConnection final : public Connection {
public:
    explicit PostgresConnection(const QString& uri) : connection_(PQconnectdb(uri.toUtf8().constData())) {
        if (connection_ == nullptr || PQstatus(connection_) != CONNECTION_OK) {
            const std::string message = connection_ != nullptr ? PQerrorMessage(connection_) : "out of memory";
            if (connection_ != nullptr) PQfinish(connection_);
            throw Failure("The database could not be reached: " + message);
        }
        configure();
    }
    ~PostgresConnection() override { PQfinish(connection_); }

    Engine engine() const override { return Engine::postgresql; }
    void script(const std::string& sql) override {
        revive();
        checked(connection_, PQexec(connection_, sql.c_str()));
    }
    bool has_table(const std::string& name) override {
        Statement query(*this, "SELECT to_regclass(?) IS NOT NULL");
        query.bind(1, name);
        return query.step() && query.column(0).integer() != 0;
    }
    std::unique_ptr<Cursor> prepare(std::string_view sql) override {
        revive();
        return std::make_unique<PostgresCursor>(connection_, sql);
    }

    void begin(Mode mode) override {
        // A write sees and keeps one consistent state or loses the race and runs again; a read
        // sees one snapshot.
        script(mode == Mode::write ? "BEGIN ISOLATION LEVEL SERIALIZABLE" : "BEGIN ISOLATION LEVEL REPEATABLE READ");
        open_ = true;
    }
    void commit() override {
        open_ = false;
        checked(connection_, PQexec(connection_, "COMMIT"));
    }
    void rollback() noexcept override {
        open_ = false;
        if (PQtransactionStatus(connection_) == PQTRANS_IDLE) return;
        PQclear(PQexec(connection_, "ROLLBACK"));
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

private:
    // A connection the server dropped (a restart, a fail-over) is opened again between
    // transactions; inside one the failure stands.
    void revive() {
        if (PQstatus(connection_) == CONNECTION_OK || open_) return;
        PQreset(connection_);
        if (PQstatus(connection_) != CONNECTION_OK) fail(connection_, nullptr);
        configure();
    }

    void configure() {
        // Notices (an existing table, an index already there) are not the service's news.
        PQsetNoticeProcessor(connection_, [](void*, const char*) {}, nullptr);
        checked(connection_, PQexec(connection_, "SET client_encoding = 'UTF8'; SET TIME ZONE 'UTC'"));
    }

    PGconn* connection_;
    bool open_ = false;
};

}  // namespace

std::unique_ptr<Connection> open_postgresql(const QString& uri) { return std::make_unique<PostgresConnection>(uri); }

}  // namespace evrelle::service::db
