#include "service/admin_search.h"

#include "common/storage/sqlite.h"

#include <SQLiteCpp/SQLiteCpp.h>

namespace evrelle::service::admin_search {

namespace {

// The index copies what the filters and sorts read, so a page needs no account row until its
// hits are known. Each sort has an index that also covers the filters, so a page without search
// text walks one index and stops at the page's end. Descending sorts break ties by ascending id,
// as the cursors expect.
const char* const SCHEMA = R"sql(
CREATE TABLE IF NOT EXISTS admin_search(
  account_id TEXT PRIMARY KEY,
  name_key TEXT NOT NULL,
  haystack BLOB NOT NULL,
  roles TEXT NOT NULL,
  status TEXT NOT NULL,
  created_at TEXT NOT NULL,
  last_login_at TEXT NOT NULL) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS admin_search_name ON admin_search(name_key, account_id, roles, status);
CREATE INDEX IF NOT EXISTS admin_search_name_desc ON admin_search(name_key DESC, account_id, roles, status);
CREATE INDEX IF NOT EXISTS admin_search_joined ON admin_search(created_at DESC, account_id, roles, status);
CREATE INDEX IF NOT EXISTS admin_search_active ON admin_search(last_login_at DESC, account_id, roles, status);
CREATE TABLE IF NOT EXISTS admin_search_stale(account_id TEXT PRIMARY KEY) WITHOUT ROWID;
CREATE TRIGGER IF NOT EXISTS admin_search_added AFTER INSERT ON accounts
BEGIN INSERT OR IGNORE INTO admin_search_stale(account_id) VALUES(NEW.id); END;
CREATE TRIGGER IF NOT EXISTS admin_search_changed
AFTER UPDATE OF id, email, display_name, author_profile, roles, status, created_at, last_login_at ON accounts
BEGIN
  INSERT OR IGNORE INTO admin_search_stale(account_id) VALUES(OLD.id);
  INSERT OR IGNORE INTO admin_search_stale(account_id) VALUES(NEW.id);
END;
CREATE TRIGGER IF NOT EXISTS admin_search_removed AFTER DELETE ON accounts
BEGIN INSERT OR IGNORE INTO admin_search_stale(account_id) VALUES(OLD.id); END;
INSERT OR IGNORE INTO admin_search_stale(account_id) SELECT id FROM accounts;
)sql";

// The three searched texts as UTF-8 bytes separated by NUL, searched as bytes: a byte search of
// UTF-8 finds exactly the code point matches, without counting characters on the way.
QByteArray haystack_of(const SearchKeys& keys) {
    return keys.email.toUtf8() + '\0' + keys.display_name.toUtf8() + '\0' + keys.author_name.toUtf8();
}

bool prepared(SQLite::Database& database) {
    SQLite::Statement query(database, "SELECT 1 FROM sqlite_master WHERE type = 'trigger' AND name = 'admin_search_removed'");
    return query.executeStep();
}

bool any_stale(SQLite::Database& database) {
    SQLite::Statement query(database, "SELECT 1 FROM admin_search_stale LIMIT 1");
    return query.executeStep();
}

}  // namespace

void refresh(SQLite::Database& database, const std::function<std::optional<SearchKeys>(const QString&)>& keys) {
    if (prepared(database) && !any_stale(database)) return;
    sqlite::write_transaction(database, [&] {
        // Made inside the transaction, so that accounts written meanwhile are either marked by
        // the triggers or seen by the first marking of every account.
        if (!prepared(database)) database.exec(SCHEMA);
        QStringList ids;
        {
            SQLite::Statement stale(database, "SELECT account_id FROM admin_search_stale");
            while (stale.executeStep()) ids.append(sqlite::text(stale.getColumn(0)));
        }
        SQLite::Statement write(database,
                                "INSERT OR REPLACE INTO admin_search(account_id, name_key, haystack, roles, status, created_at, "
                                "last_login_at) VALUES(?, ?, ?, ?, ?, ?, ?)");
        SQLite::Statement remove(database, "DELETE FROM admin_search WHERE account_id = ?");
        for (const QString& id : ids) {
            const std::optional<SearchKeys> folded = keys(id);
            if (!folded) {
                remove.reset();
                sqlite::bind_text(remove, 1, id);
                remove.exec();
                continue;
            }
            write.reset();
            int index = 1;
            // Roles as "|USER|READER|", so that a filter matches whole keys only.
            const QString roles = QLatin1Char('|') + folded->roles.join(QLatin1Char('|')) + QLatin1Char('|');
            sqlite::bind_text(write, index++, id);
            sqlite::bind_text(write, index++, folded->name);
            const QByteArray haystack = haystack_of(*folded);
            write.bind(index++, static_cast<const void*>(haystack.constData()), int(haystack.size()));
            for (const QString& text : {roles, folded->status, folded->created_at, folded->last_login_at}) {
                sqlite::bind_text(write, index++, text);
            }
            write.exec();
        }
        database.exec("DELETE FROM admin_search_stale");
    });
}

QList<SearchHit> page(SQLite::Database& database, const SearchQuery& query) {
    // Fixed texts chosen by the validated sort and filter keys; every value is bound.
    const char* key = "name_key";
    bool descending = false;
    if (query.sort == QLatin1String("name_desc")) {
        descending = true;
    } else if (query.sort == QLatin1String("joined")) {
        key = "created_at";
        descending = true;
    } else if (query.sort == QLatin1String("active")) {
        key = "last_login_at";
        descending = true;
    }
    std::string sql = std::string("SELECT ") + key + ", account_id FROM admin_search WHERE 1 = 1";
    if (query.filter == QLatin1String("authors")) sql += " AND instr(roles, '|AUTHOR|') > 0";
    else if (query.filter == QLatin1String("readers")) sql += " AND instr(roles, '|READER|') > 0";
    else if (query.filter == QLatin1String("staff")) sql += " AND (instr(roles, '|ADMIN|') > 0 OR instr(roles, '|STAFF|') > 0)";
    else if (query.filter == QLatin1String("disabled")) sql += " AND status = 'disabled'";
    // A NUL would join two of the texts; no text is searched for one.
    if (query.text.contains(QChar(0))) return {};
    if (!query.text.isEmpty()) sql += " AND instr(haystack, :text) > 0";
    if (query.after) {
        sql += std::string(" AND (") + key + (descending ? " < " : " > ") + ":key OR (" + key + " = :key AND account_id > :id))";
    }
    // Search text matches few accounts: one pass over the table and a sort of the matches beats
    // walking a sort's index ("+" keeps the planner off it).
    sql += std::string(" ORDER BY ") + (query.text.isEmpty() ? "" : "+") + key + (descending ? " DESC" : "") +
           ", account_id LIMIT :limit";
    SQLite::Statement statement(database, sql);
    const QByteArray text = query.text.toUtf8();
    if (!text.isEmpty()) statement.bind(":text", static_cast<const void*>(text.constData()), int(text.size()));
    if (query.after) {
        sqlite::bind_text(statement, statement.getIndex(":key"), query.after->first);
        sqlite::bind_text(statement, statement.getIndex(":id"), query.after->second);
    }
    statement.bind(":limit", query.limit);
    QList<SearchHit> hits;
    while (statement.executeStep()) hits.append({sqlite::text(statement.getColumn(0)), sqlite::text(statement.getColumn(1))});
    return hits;
}

}  // namespace evrelle::service::admin_search
