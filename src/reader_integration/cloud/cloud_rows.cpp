/*
 * Maps attempts, routes and enrollments between structs and table rows, and runs the short
 * statements other cloud operations pass in as text. The functions use the connection they are
 * given and open no transaction, so a caller can group several calls into one change. Parameters
 * are bound by position, owner first, and this fixes how each statement must number its
 * placeholders. Where a column may be NULL, reading gives an empty text, which callers take as
 * "none yet".
 */
#include "reader_integration/cloud/cloud_rows.h"

#include "common/error.h"
#include "common/json_writer.h"

namespace evrelle::reader::cloud {

namespace {

// Fills parameter 1 with the owner and the next ones in list order: {invitation, snapshot} become
// 2 and 3. A statement that names the owner later in its text must therefore use ?1, ?2 and ?3, as
// the updates in the sync pass do.
void bind_all(SQLite::Statement& statement, const QString& owner, std::initializer_list<QString> values) {
    sqlite::bind_text(statement, 1, owner);
    int index = 2;
    for (const QString& value : values) sqlite::bind_text(statement, index++, value);
}

QString optional_text(const SQLite::Column& column) { return column.isNull() ? QString() : sqlite::text(column); }

}  // namespace

std::optional<Attempt> attempt(SQLite::Database& database, const QString& owner, const QString& operation) {
    SQLite::Statement query(database, "SELECT state, failures, retry_at, status, error, path, body FROM attempts "
                                      "WHERE owner = ? AND operation = ?");
    bind_all(query, owner, {operation});
    if (!query.executeStep()) return std::nullopt;
    Attempt row;
    row.state = optional_text(query.getColumn(0));
    row.failures = query.getColumn(1).isNull() ? 0 : query.getColumn(1).getInt();
    row.retry_at = query.getColumn(2).isNull() ? 0 : query.getColumn(2).getDouble();
    // Status stays unset on NULL, so "no HTTP answer stored" differs from a number. Failures and
    // retry time fall back to 0 instead.
    if (!query.getColumn(3).isNull()) row.status = query.getColumn(3).getInt();
    row.error = optional_text(query.getColumn(4));
    row.path = optional_text(query.getColumn(5));
    row.body = optional_text(query.getColumn(6));
    return row;
}

// The path and body stored are the separate arguments; row.path and row.body are ignored. A caller
// that changes an attempt it has read must pass both again.
void store_attempt(SQLite::Database& database, const QString& owner, const QString& operation, const Attempt& row,
                   const QString& path, const OrderedJson& body) {
    SQLite::Statement insert(database, "INSERT OR REPLACE INTO attempts (owner, operation, state, failures, retry_at, "
                                       "status, path, body, error) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // Fills parameters 1 to 3, so the numbered binds below start at 4 and must follow the column
    // list.
    bind_all(insert, owner, {operation, row.state});
    insert.bind(4, row.failures);
    insert.bind(5, row.retry_at);
    if (row.status)
        insert.bind(6, *row.status);
    else
        insert.bind(6);
    sqlite::bind_text(insert, 7, path);
    insert.bind(8, write_json(body, JsonStyle::canonical_in_order()));
    if (row.error.isEmpty())
        insert.bind(9);
    else
        sqlite::bind_text(insert, 9, row.error);
    insert.exec();
}

void delete_attempt(SQLite::Database& database, const QString& owner, const QString& operation) {
    run(database, "DELETE FROM attempts WHERE owner = ? AND operation = ?", owner, {operation});
}

namespace {
// The struct is filled by position, so both queries below must select id, invitation, reader,
// document and sha in exactly this order.
Route read_route(SQLite::Statement& query) {
    return {optional_text(query.getColumn(0)), optional_text(query.getColumn(1)), optional_text(query.getColumn(2)),
            optional_text(query.getColumn(3)), optional_text(query.getColumn(4))};
}
}  // namespace

std::optional<Route> route(SQLite::Database& database, const QString& owner, const QString& snapshot) {
    SQLite::Statement query(database, "SELECT id, invitation, reader, document, sha FROM snapshots "
                                      "WHERE owner = ? AND id = ?");
    bind_all(query, owner, {snapshot});
    if (!query.executeStep()) return std::nullopt;
    return read_route(query);
}

std::vector<Route> routes(SQLite::Database& database, const QString& owner) {
    SQLite::Statement query(database, "SELECT id, invitation, reader, document, sha FROM snapshots WHERE owner = ?");
    bind_all(query, owner, {});
    std::vector<Route> found;
    while (query.executeStep()) found.push_back(read_route(query));
    return found;
}

// A new route starts without a digest, whatever row.sha holds; the sync pass sets it once the
// upload is confirmed. OR IGNORE keeps an existing route as it is, so its invitation and digest
// aren't reset.
void insert_route(SQLite::Database& database, const QString& owner, const Route& row) {
    SQLite::Statement insert(database, "INSERT OR IGNORE INTO snapshots (owner, id, invitation, reader, document, sha) "
                                       "VALUES (?, ?, ?, ?, ?, NULL)");
    bind_all(insert, owner, {row.snapshot});
    if (row.invitation.isEmpty())
        insert.bind(3);
    else
        sqlite::bind_text(insert, 3, row.invitation);
    sqlite::bind_text(insert, 4, row.reader);
    sqlite::bind_text(insert, 5, row.document);
    insert.exec();
}

// OR IGNORE keeps the payload queued first if the same enrollment is inserted again. The sync pass
// deletes the row once the service has returned an invitation.
void insert_enrollment(SQLite::Database& database, const QString& owner, const QString& snapshot, const OrderedJson& body) {
    SQLite::Statement insert(database, "INSERT OR IGNORE INTO enrollments (owner, snapshot, payload) VALUES (?, ?, ?)");
    bind_all(insert, owner, {snapshot});
    insert.bind(3, write_json(body, JsonStyle::canonical_in_order()));
    insert.exec();
}

QString text_member(const Json& object, std::string_view key) {
    const Json& value = json_member(object, key, null_json());
    // A value of another type isn't converted: the number 5 gives an empty text, not "5".
    return value.is_string() ? json_text(value) : QString();
}

void fail(const char* message) { throw Error(message); }

void run(SQLite::Database& database, const char* statement, const QString& owner, std::initializer_list<QString> values) {
    SQLite::Statement query(database, statement);
    bind_all(query, owner, values);
    // Returned rows are dropped and the number of changed rows isn't reported, so an update or
    // deletion that matches nothing passes silently.
    while (query.executeStep()) {
    }
}

// A NULL becomes an empty text and still counts as a row, so callers check for an empty value as
// well as for an empty list.
std::vector<QString> texts(SQLite::Database& database, const char* statement, const QString& owner,
                           std::initializer_list<QString> values) {
    SQLite::Statement query(database, statement);
    bind_all(query, owner, values);
    std::vector<QString> found;
    while (query.executeStep()) found.push_back(optional_text(query.getColumn(0)));
    return found;
}

}  // namespace evrelle::reader::cloud
