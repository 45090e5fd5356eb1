/*
 * Reads and writes three kinds of administrative records through prepared statements: logged
 * events, the payloads of requests already applied, and announcements. Each function works on the
 * connection it is handed and opens no transaction of its own, so grouping several calls into one
 * change is the caller's part. Events and announcements keep their lists as JSON text in one
 * column, written with dump() and parsed again when a row is read. Both listings answer the
 * highest sequence numbers first, and a caller reaches older rows by passing the last number it
 * saw as `before`.
 */
#include "service/admin_store.h"

#include "service/database.h"


namespace evrelle::service::admin_store {

namespace {

// Reading half of bind_optional: a NULL column becomes an empty text, so callers test isEmpty()
// and need no separate case.
QString optional_text(const db::Field& column) { return column.is_null() ? QString() : column.text(); }

// Leaves the parameter without a value when the text is empty, so an absent account or expiry is
// stored as NULL and not as an empty text.
void bind_optional(db::Statement& statement, int index, const QString& value) {
    if (value.isEmpty()) {
        statement.bind(index);
    } else {
        statement.bind(index, value);
    }
}

// read_announcement picks the columns by position, 0 to 8 in this order, so a change here needs
// the same change there. The trailing space lets callers append WHERE or ORDER BY directly.
const char* const ANNOUNCEMENT_COLUMNS =
    "SELECT seq, id, title, message, audience, recipients, created_at, expires_at, source_user_id FROM announcements ";

// The caller must have stepped the query onto a row first. A recipients column that does not
// parse, or holds something other than an array, leaves the list empty and the rest of the row
// still answers.
Announcement read_announcement(db::Statement& query) {
    Announcement item;
    item.seq = query.column(0).integer();
    item.id = query.column(1).text();
    item.title = query.column(2).text();
    item.message = query.column(3).text();
    item.audience = query.column(4).text();
    const std::optional<Json> recipients = parse_json(query.column(5).text().toStdString(), 2);
    if (recipients && recipients->is_array()) {
        for (const Json& id : *recipients) item.recipients.append(json_text(id));
    }
    item.created_at = query.column(6).text();
    item.expires_at = optional_text(query.column(7));
    item.source_user_id = optional_text(query.column(8));
    return item;
}

}  // namespace

// The sequence number is not among the inserted columns: the database assigns it, and events()
// pages by it.
void insert_event(db::Connection& database, const AdminEvent& event) {
    db::Statement insert(database,
                             "INSERT INTO admin_events(timestamp, action, target_account_id, admin_account_id, note, details) "
                             "VALUES(?, ?, ?, ?, ?, ?)");
    insert.bind(1, event.timestamp);
    insert.bind(2, event.action);
    bind_optional(insert, 3, event.target_account_id);
    insert.bind(4, event.admin_account_id);
    insert.bind(5, event.note);
    insert.bind(6, event.details.dump());
    insert.run();
}

// Builds the SQL and then binds in the same order, so a new filter must be added at the same place
// in both halves. Two actions plus an account give "IN (?, ?)" and "target_account_id = ?": the
// actions take parameters 1 and 2, the account 3 and the limit 4. "WHERE 1 = 1" lets each
// condition start with AND.
QList<AdminEvent> events(db::Connection& database, const ActivityQuery& query) {
    // Fixed text; only the number of bound action keys varies.
    std::string sql =
        "SELECT e.seq, e.timestamp, e.action, e.target_account_id, e.admin_account_id, e.note, e.details "
        "FROM admin_events e LEFT JOIN accounts a ON a.id = e.target_account_id WHERE 1 = 1";
    if (!query.actions.isEmpty()) {
        sql += " AND e.action IN (?";
        for (qsizetype index = 1; index < query.actions.size(); ++index) sql += ", ?";
        sql += ")";
    }
    // The LEFT JOIN keeps events that have no target account, but their a.roles is NULL and never
    // matches LIKE, so asking for a role drops them.
    if (!query.role.isEmpty()) sql += " AND a.roles LIKE ?";
    if (!query.account.isEmpty()) sql += " AND e.target_account_id = ?";
    if (!query.start.isEmpty()) sql += " AND e.timestamp >= ?";
    if (!query.end.isEmpty()) sql += " AND e.timestamp < ?";
    if (query.before) sql += " AND e.seq < ?";
    sql += " ORDER BY e.seq DESC LIMIT ?";
    db::Statement select(database, sql);
    int index = 1;
    for (const QString& action : query.actions) select.bind(index++, action);
    // Role keys are checked against the fixed list before they get here; the quotes make a whole key.
    if (!query.role.isEmpty()) select.bind(index++, QStringLiteral("%\"%1\"%").arg(query.role));
    if (!query.account.isEmpty()) select.bind(index++, query.account);
    if (!query.start.isEmpty()) select.bind(index++, query.start);
    if (!query.end.isEmpty()) select.bind(index++, query.end);
    if (query.before) select.bind(index++, static_cast<long long>(*query.before));
    select.bind(index, query.limit);
    QList<AdminEvent> found;
    while (select.step()) {
        AdminEvent event;
        event.seq = select.column(0).integer();
        event.timestamp = select.column(1).text();
        event.action = select.column(2).text();
        event.target_account_id = optional_text(select.column(3));
        event.admin_account_id = select.column(4).text();
        event.note = select.column(5).text();
        const std::optional<Json> details = parse_json(select.column(6).text().toStdString(), 4);
        // Details that are damaged or not an array leave the event with its default empty array.
        if (details && details->is_array()) event.details = *details;
        found.append(event);
    }
    return found;
}

std::optional<QString> request_payload(db::Connection& database, const QString& request_id) {
    db::Statement query(database, "SELECT payload FROM admin_requests WHERE request_id = ?");
    query.bind(1, request_id);
    if (!query.step()) return std::nullopt;
    return query.column(0).text();
}

void remember_request(db::Connection& database, const QString& request_id, const QString& payload) {
    db::Statement insert(database, "INSERT INTO admin_requests(request_id, payload) VALUES(?, ?)");
    insert.bind(1, request_id);
    insert.bind(2, payload);
    insert.run();
}

// The recipients always go in as a JSON array, "[]" when there are none, which read_announcement
// turns back into a list.
void insert_announcement(db::Connection& database, const Announcement& item) {
    db::Statement insert(database,
                             "INSERT INTO announcements(id, title, message, audience, recipients, created_at, expires_at, "
                             "source_user_id) VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
    insert.bind(1, item.id);
    insert.bind(2, item.title);
    insert.bind(3, item.message);
    insert.bind(4, item.audience);
    Json recipients = Json::array();
    for (const QString& id : item.recipients) recipients.push_back(id.toStdString());
    insert.bind(5, recipients.dump());
    insert.bind(6, item.created_at);
    bind_optional(insert, 7, item.expires_at);
    bind_optional(insert, 8, item.source_user_id);
    insert.run();
}

std::optional<Announcement> announcement(db::Connection& database, const QString& id) {
    db::Statement query(database, std::string(ANNOUNCEMENT_COLUMNS) + "WHERE id = ?");
    query.bind(1, id);
    if (!query.step()) return std::nullopt;
    return read_announcement(query);
}

// With before = 40 and limit = 20 this answers the 20 highest sequence numbers below 40. The two
// forms of the query differ by one parameter, hence the running index.
QList<Announcement> announcements(db::Connection& database, std::optional<std::int64_t> before, int limit) {
    db::Statement query(database, std::string(ANNOUNCEMENT_COLUMNS) +
                                          (before ? "WHERE seq < ? ORDER BY seq DESC LIMIT ?" : "ORDER BY seq DESC LIMIT ?"));
    int index = 1;
    if (before) query.bind(index++, static_cast<long long>(*before));
    query.bind(index, limit);
    QList<Announcement> found;
    while (query.step()) found.append(read_announcement(query));
    return found;
}

}  // namespace evrelle::service::admin_store
