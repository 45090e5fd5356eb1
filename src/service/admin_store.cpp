#include "service/admin_store.h"

#include "common/storage/sqlite.h"

#include <SQLiteCpp/SQLiteCpp.h>

namespace evrelle::service::admin_store {

namespace {

QString optional_text(const SQLite::Column& column) { return column.isNull() ? QString() : sqlite::text(column); }

void bind_optional(SQLite::Statement& statement, int index, const QString& value) {
    if (value.isEmpty()) {
        statement.bind(index);
    } else {
        sqlite::bind_text(statement, index, value);
    }
}

const char* const ANNOUNCEMENT_COLUMNS =
    "SELECT seq, id, title, message, audience, recipients, created_at, expires_at, source_user_id FROM announcements ";

Announcement read_announcement(SQLite::Statement& query) {
    Announcement item;
    item.seq = query.getColumn(0).getInt64();
    item.id = sqlite::text(query.getColumn(1));
    item.title = sqlite::text(query.getColumn(2));
    item.message = sqlite::text(query.getColumn(3));
    item.audience = sqlite::text(query.getColumn(4));
    const std::optional<Json> recipients = parse_json(sqlite::text(query.getColumn(5)).toStdString(), 2);
    if (recipients && recipients->is_array()) {
        for (const Json& id : *recipients) item.recipients.append(json_text(id));
    }
    item.created_at = sqlite::text(query.getColumn(6));
    item.expires_at = optional_text(query.getColumn(7));
    item.source_user_id = optional_text(query.getColumn(8));
    return item;
}

}  // namespace

void insert_event(SQLite::Database& database, const AdminEvent& event) {
    SQLite::Statement insert(database,
                             "INSERT INTO admin_events(timestamp, action, target_account_id, admin_account_id, note, details) "
                             "VALUES(?, ?, ?, ?, ?, ?)");
    sqlite::bind_text(insert, 1, event.timestamp);
    sqlite::bind_text(insert, 2, event.action);
    bind_optional(insert, 3, event.target_account_id);
    sqlite::bind_text(insert, 4, event.admin_account_id);
    sqlite::bind_text(insert, 5, event.note);
    insert.bind(6, event.details.dump());
    insert.exec();
}

QList<AdminEvent> events(SQLite::Database& database, const ActivityQuery& query) {
    // Fixed text; only the number of bound action keys varies.
    std::string sql =
        "SELECT e.seq, e.timestamp, e.action, e.target_account_id, e.admin_account_id, e.note, e.details "
        "FROM admin_events e LEFT JOIN accounts a ON a.id = e.target_account_id WHERE 1 = 1";
    if (!query.actions.isEmpty()) {
        sql += " AND e.action IN (?";
        for (qsizetype index = 1; index < query.actions.size(); ++index) sql += ", ?";
        sql += ")";
    }
    if (!query.role.isEmpty()) sql += " AND a.roles LIKE ?";
    if (!query.account.isEmpty()) sql += " AND e.target_account_id = ?";
    if (!query.start.isEmpty()) sql += " AND e.timestamp >= ?";
    if (!query.end.isEmpty()) sql += " AND e.timestamp < ?";
    if (query.before) sql += " AND e.seq < ?";
    sql += " ORDER BY e.seq DESC LIMIT ?";
    SQLite::Statement select(database, sql);
    int index = 1;
    for (const QString& action : query.actions) sqlite::bind_text(select, index++, action);
    // Role keys are checked against the fixed list before they get here; the quotes make a whole key.
    if (!query.role.isEmpty()) sqlite::bind_text(select, index++, QStringLiteral("%\"%1\"%").arg(query.role));
    if (!query.account.isEmpty()) sqlite::bind_text(select, index++, query.account);
    if (!query.start.isEmpty()) sqlite::bind_text(select, index++, query.start);
    if (!query.end.isEmpty()) sqlite::bind_text(select, index++, query.end);
    if (query.before) select.bind(index++, static_cast<int64_t>(*query.before));
    select.bind(index, query.limit);
    QList<AdminEvent> found;
    while (select.executeStep()) {
        AdminEvent event;
        event.seq = select.getColumn(0).getInt64();
        event.timestamp = sqlite::text(select.getColumn(1));
        event.action = sqlite::text(select.getColumn(2));
        event.target_account_id = optional_text(select.getColumn(3));
        event.admin_account_id = sqlite::text(select.getColumn(4));
        event.note = sqlite::text(select.getColumn(5));
        const std::optional<Json> details = parse_json(sqlite::text(select.getColumn(6)).toStdString(), 4);
        if (details && details->is_array()) event.details = *details;
        found.append(event);
    }
    return found;
}

std::optional<QString> request_payload(SQLite::Database& database, const QString& request_id) {
    SQLite::Statement query(database, "SELECT payload FROM admin_requests WHERE request_id = ?");
    sqlite::bind_text(query, 1, request_id);
    if (!query.executeStep()) return std::nullopt;
    return sqlite::text(query.getColumn(0));
}

void remember_request(SQLite::Database& database, const QString& request_id, const QString& payload) {
    SQLite::Statement insert(database, "INSERT INTO admin_requests(request_id, payload) VALUES(?, ?)");
    sqlite::bind_text(insert, 1, request_id);
    sqlite::bind_text(insert, 2, payload);
    insert.exec();
}

void insert_announcement(SQLite::Database& database, const Announcement& item) {
    SQLite::Statement insert(database,
                             "INSERT INTO announcements(id, title, message, audience, recipients, created_at, expires_at, "
                             "source_user_id) VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
    sqlite::bind_text(insert, 1, item.id);
    sqlite::bind_text(insert, 2, item.title);
    sqlite::bind_text(insert, 3, item.message);
    sqlite::bind_text(insert, 4, item.audience);
    Json recipients = Json::array();
    for (const QString& id : item.recipients) recipients.push_back(id.toStdString());
    insert.bind(5, recipients.dump());
    sqlite::bind_text(insert, 6, item.created_at);
    bind_optional(insert, 7, item.expires_at);
    bind_optional(insert, 8, item.source_user_id);
    insert.exec();
}

std::optional<Announcement> announcement(SQLite::Database& database, const QString& id) {
    SQLite::Statement query(database, std::string(ANNOUNCEMENT_COLUMNS) + "WHERE id = ?");
    sqlite::bind_text(query, 1, id);
    if (!query.executeStep()) return std::nullopt;
    return read_announcement(query);
}

QList<Announcement> announcements(SQLite::Database& database, std::optional<std::int64_t> before, int limit) {
    SQLite::Statement query(database, std::string(ANNOUNCEMENT_COLUMNS) +
                                          (before ? "WHERE seq < ? ORDER BY seq DESC LIMIT ?" : "ORDER BY seq DESC LIMIT ?"));
    int index = 1;
    if (before) query.bind(index++, static_cast<int64_t>(*before));
    query.bind(index, limit);
    QList<Announcement> found;
    while (query.executeStep()) found.append(read_announcement(query));
    return found;
}

}  // namespace evrelle::service::admin_store
