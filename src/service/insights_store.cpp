/*
 * Keeps two kinds of JSON per account in SQL tables: one current payload for each context and
 * book, and a list of frozen snapshots that is read newest first, page by page. Writes turn JSON
 * into text with column_text and reads turn it back with stored_json. Every statement filters on
 * or writes the account id the caller gives, so that id decides whose rows are touched. The
 * methods share one borrowed connection, and the tables from insights_schema() must exist before
 * the first call.
 */
#include "service/insights_store.h"

#include "service/database.h"


namespace evrelle::service {

namespace {

// Beside the store's own tables, so that Insights stay in their own files. Every statement is
// IF NOT EXISTS, so an existing store is left as it is.
const char* const INSIGHTS_SCHEMA = R"sql(
CREATE TABLE IF NOT EXISTS insights_current(
  account_id TEXT NOT NULL,
  context TEXT NOT NULL,
  book_id TEXT NOT NULL,
  payload TEXT NOT NULL,
  PRIMARY KEY(account_id, context, book_id));
CREATE TABLE IF NOT EXISTS insights_snapshots(
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  account_id TEXT NOT NULL,
  snapshot_id TEXT NOT NULL,
  book_id TEXT NOT NULL,
  created_ms INTEGER NOT NULL,
  summary TEXT NOT NULL,
  payload TEXT NOT NULL,
  UNIQUE(account_id, snapshot_id));
CREATE INDEX IF NOT EXISTS insights_snapshots_by_time ON insights_snapshots(account_id, created_ms DESC, seq DESC);
)sql";

// JSON this service wrote itself; a damaged value reads as null.
OrderedJson stored_json(const db::Field& column) {
    // Text that does not parse gives JSON null, so a found row with a damaged payload still
    // differs from nullopt, which means no row.
    std::optional<OrderedJson> value = parse_ordered_json(column.text().toStdString());
    return value ? std::move(*value) : OrderedJson(nullptr);
}

// Compact text with non-ASCII characters kept as they are. The replace handler turns invalid UTF-8
// into U+FFFD, where the default handler would make dump throw.
QString column_text(const OrderedJson& value) {
    return to_qstring(value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace));
}

}  // namespace

const char* insights_schema() { return INSIGHTS_SCHEMA; }

// Runs no SQL and only keeps the reference, so the connection must outlive the store.
InsightsStore::InsightsStore(db::Connection& database) : database_(database) {}

std::optional<OrderedJson> InsightsStore::current(const QString& account_id, const QString& context, const QString& book_id) {
    db::Statement query(database_,
                            "SELECT payload FROM insights_current WHERE account_id = ? AND context = ? AND book_id = ?");
    query.bind(1, account_id);
    query.bind(2, context);
    query.bind(3, book_id);
    if (!query.step()) return std::nullopt;
    return stored_json(query.column(0));
}

void InsightsStore::set_current(const QString& account_id, const QString& context, const QString& book_id,
                                const OrderedJson& payload) {
    // Null is never stored as a payload: it deletes the row, and deleting a missing row changes
    // nothing.
    if (payload.is_null()) {
        db::Statement remove(database_, "DELETE FROM insights_current WHERE account_id = ? AND context = ? AND book_id = ?");
        remove.bind(1, account_id);
        remove.bind(2, context);
        remove.bind(3, book_id);
        remove.run();
        return;
    }
    // The three key columns are the primary key, so a second save for the same account, context
    // and book overwrites the payload instead of adding a row.
    db::Statement save(database_,
                           "INSERT INTO insights_current(account_id, context, book_id, payload) VALUES(?, ?, ?, ?) "
                           "ON CONFLICT(account_id, context, book_id) DO UPDATE SET payload = excluded.payload");
    save.bind(1, account_id);
    save.bind(2, context);
    save.bind(3, book_id);
    save.bind(4, column_text(payload));
    save.run();
}

std::optional<OrderedJson> InsightsStore::snapshot(const QString& account_id, const QString& snapshot_id) {
    db::Statement query(database_, "SELECT payload FROM insights_snapshots WHERE account_id = ? AND snapshot_id = ?");
    query.bind(1, account_id);
    query.bind(2, snapshot_id);
    if (!query.step()) return std::nullopt;
    return stored_json(query.column(0));
}

void InsightsStore::save_snapshot(const QString& account_id, const QString& book_id, std::int64_t created_ms,
                                  const OrderedJson& summary, const OrderedJson& payload) {
    // The id comes from the summary, so column and summary cannot disagree. A summary that is not
    // an object throws here, before the old report is deleted.
    const QString id = to_qstring(summary.value("snapshotId", std::string()));
    // Delete and insert give a replaced report a new seq: if 9 is the highest used, replacing seq
    // 4 makes it 10. Both statements belong in the caller's one transaction, or a failed insert
    // would lose the old report.
    db::Statement remove(database_, "DELETE FROM insights_snapshots WHERE account_id = ? AND snapshot_id = ?");
    remove.bind(1, account_id);
    remove.bind(2, id);
    remove.run();
    db::Statement save(database_, "INSERT INTO insights_snapshots(account_id, snapshot_id, book_id, created_ms, summary, "
                                      "payload) VALUES(?, ?, ?, ?, ?, ?)");
    save.bind(1, account_id);
    save.bind(2, id);
    save.bind(3, book_id);
    save.bind(4, static_cast<long long>(created_ms));
    save.bind(5, column_text(summary));
    save.bind(6, column_text(payload));
    save.run();
}

QList<InsightsSnapshotRow> InsightsStore::snapshots(const QString& account_id, const InsightsSnapshotQuery& filters) {
    // Only fixed text is appended and the values are bound below. The binds must repeat these
    // conditions in this order, or values land on the wrong placeholders.
    std::string sql = "SELECT seq, created_ms, summary FROM insights_snapshots WHERE account_id = ?";
    if (!filters.book_id.isEmpty()) sql += " AND book_id = ?";
    if (filters.since_ms) sql += " AND created_ms >= ?";
    // Continues strictly after the given place. After (5000, 12), the rows (5000, 11) and (4999,
    // 40) follow, while (5000, 12) and (5000, 13) do not. seq breaks ties between equal times.
    if (filters.after) sql += " AND (created_ms < ? OR (created_ms = ? AND seq < ?))";
    sql += " ORDER BY created_ms DESC, seq DESC LIMIT ?";
    db::Statement query(database_, sql);
    // Parameters count from 1. With every filter set, the account is 1, the book 2, the time 3,
    // the place 4 to 6 and the limit 7; with none, the limit is 2.
    int index = 1;
    query.bind(index++, account_id);
    if (!filters.book_id.isEmpty()) query.bind(index++, filters.book_id);
    if (filters.since_ms) query.bind(index++, static_cast<long long>(*filters.since_ms));
    if (filters.after) {
        query.bind(index++, static_cast<long long>(filters.after->first));
        query.bind(index++, static_cast<long long>(filters.after->first));
        query.bind(index++, static_cast<long long>(filters.after->second));
    }
    query.bind(index, filters.limit);
    QList<InsightsSnapshotRow> rows;
    while (query.step()) {
        // The order follows the SELECT and the struct: seq becomes `row`, which a caller hands
        // back with created_ms as `after`.
        rows.append({query.column(0).integer(), query.column(1).integer(), stored_json(query.column(2))});
    }
    return rows;
}

}  // namespace evrelle::service
