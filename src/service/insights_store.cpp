#include "service/insights_store.h"

#include "common/storage/sqlite.h"

#include <SQLiteCpp/SQLiteCpp.h>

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
OrderedJson stored_json(const SQLite::Column& column) {
    std::optional<OrderedJson> value = parse_ordered_json(sqlite::text(column).toStdString());
    return value ? std::move(*value) : OrderedJson(nullptr);
}

QString column_text(const OrderedJson& value) {
    return to_qstring(value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace));
}

}  // namespace

InsightsStore::InsightsStore(SQLite::Database& database) : database_(database) { database_.exec(INSIGHTS_SCHEMA); }

std::optional<OrderedJson> InsightsStore::current(const QString& account_id, const QString& context, const QString& book_id) {
    SQLite::Statement query(database_,
                            "SELECT payload FROM insights_current WHERE account_id = ? AND context = ? AND book_id = ?");
    sqlite::bind_text(query, 1, account_id);
    sqlite::bind_text(query, 2, context);
    sqlite::bind_text(query, 3, book_id);
    if (!query.executeStep()) return std::nullopt;
    return stored_json(query.getColumn(0));
}

void InsightsStore::set_current(const QString& account_id, const QString& context, const QString& book_id,
                                const OrderedJson& payload) {
    if (payload.is_null()) {
        SQLite::Statement remove(database_, "DELETE FROM insights_current WHERE account_id = ? AND context = ? AND book_id = ?");
        sqlite::bind_text(remove, 1, account_id);
        sqlite::bind_text(remove, 2, context);
        sqlite::bind_text(remove, 3, book_id);
        remove.exec();
        return;
    }
    SQLite::Statement save(database_,
                           "INSERT OR REPLACE INTO insights_current(account_id, context, book_id, payload) VALUES(?, ?, ?, ?)");
    sqlite::bind_text(save, 1, account_id);
    sqlite::bind_text(save, 2, context);
    sqlite::bind_text(save, 3, book_id);
    sqlite::bind_text(save, 4, column_text(payload));
    save.exec();
}

std::optional<OrderedJson> InsightsStore::snapshot(const QString& account_id, const QString& snapshot_id) {
    SQLite::Statement query(database_, "SELECT payload FROM insights_snapshots WHERE account_id = ? AND snapshot_id = ?");
    sqlite::bind_text(query, 1, account_id);
    sqlite::bind_text(query, 2, snapshot_id);
    if (!query.executeStep()) return std::nullopt;
    return stored_json(query.getColumn(0));
}

void InsightsStore::save_snapshot(const QString& account_id, const QString& book_id, std::int64_t created_ms,
                                  const OrderedJson& summary, const OrderedJson& payload) {
    const QString id = to_qstring(summary.value("snapshotId", std::string()));
    SQLite::Statement remove(database_, "DELETE FROM insights_snapshots WHERE account_id = ? AND snapshot_id = ?");
    sqlite::bind_text(remove, 1, account_id);
    sqlite::bind_text(remove, 2, id);
    remove.exec();
    SQLite::Statement save(database_, "INSERT INTO insights_snapshots(account_id, snapshot_id, book_id, created_ms, summary, "
                                      "payload) VALUES(?, ?, ?, ?, ?, ?)");
    sqlite::bind_text(save, 1, account_id);
    sqlite::bind_text(save, 2, id);
    sqlite::bind_text(save, 3, book_id);
    save.bind(4, static_cast<int64_t>(created_ms));
    sqlite::bind_text(save, 5, column_text(summary));
    sqlite::bind_text(save, 6, column_text(payload));
    save.exec();
}

QList<InsightsSnapshotRow> InsightsStore::snapshots(const QString& account_id, const InsightsSnapshotQuery& filters) {
    std::string sql = "SELECT seq, created_ms, summary FROM insights_snapshots WHERE account_id = ?";
    if (!filters.book_id.isEmpty()) sql += " AND book_id = ?";
    if (filters.since_ms) sql += " AND created_ms >= ?";
    if (filters.after) sql += " AND (created_ms < ? OR (created_ms = ? AND seq < ?))";
    sql += " ORDER BY created_ms DESC, seq DESC LIMIT ?";
    SQLite::Statement query(database_, sql);
    int index = 1;
    sqlite::bind_text(query, index++, account_id);
    if (!filters.book_id.isEmpty()) sqlite::bind_text(query, index++, filters.book_id);
    if (filters.since_ms) query.bind(index++, static_cast<int64_t>(*filters.since_ms));
    if (filters.after) {
        query.bind(index++, static_cast<int64_t>(filters.after->first));
        query.bind(index++, static_cast<int64_t>(filters.after->first));
        query.bind(index++, static_cast<int64_t>(filters.after->second));
    }
    query.bind(index, filters.limit);
    QList<InsightsSnapshotRow> rows;
    while (query.executeStep()) {
        rows.append({query.getColumn(0).getInt64(), query.getColumn(1).getInt64(), stored_json(query.getColumn(2))});
    }
    return rows;
}

}  // namespace evrelle::service
