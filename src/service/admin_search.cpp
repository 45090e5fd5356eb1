#include "service/admin_search.h"

#include "service/database.h"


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
)sql";

// Every change to an account marks it stale; the next search refreshes its row.
const char* const SQLITE_TRIGGERS = R"sql(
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

const char* const POSTGRESQL_TRIGGERS = R"sql(
CREATE OR REPLACE FUNCTION admin_search_mark() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF TG_OP <> 'INSERT' THEN
    INSERT INTO admin_search_stale(account_id) VALUES(OLD.id) ON CONFLICT DO NOTHING;
  END IF;
  IF TG_OP <> 'DELETE' THEN
    INSERT INTO admin_search_stale(account_id) VALUES(NEW.id) ON CONFLICT DO NOTHING;
  END IF;
  RETURN NULL;
END $$;
CREATE OR REPLACE TRIGGER admin_search_removed
AFTER INSERT OR DELETE OR UPDATE OF id, email, display_name, author_profile, roles, status, created_at, last_login_at
ON accounts FOR EACH ROW EXECUTE FUNCTION admin_search_mark();
INSERT INTO admin_search_stale(account_id) SELECT id FROM accounts ON CONFLICT DO NOTHING;
)sql";

// The three searched texts as UTF-8 bytes separated by NUL, searched as bytes: a byte search of
// UTF-8 finds exactly the code point matches, without counting characters on the way.
QByteArray haystack_of(const SearchKeys& keys) {
    return keys.email.toUtf8() + '\0' + keys.display_name.toUtf8() + '\0' + keys.author_name.toUtf8();
}

bool prepared(db::Connection& database) {
    db::Statement query(database, db::spelled(database,
                                              "SELECT 1 FROM sqlite_master WHERE type = 'trigger' AND name = 'admin_search_removed'",
                                              "SELECT 1 FROM pg_trigger WHERE tgname = 'admin_search_removed'"));
    return query.step();
}

bool any_stale(db::Connection& database) {
    db::Statement query(database, "SELECT 1 FROM admin_search_stale LIMIT 1");
    return query.step();
}

}  // namespace

void prepare(db::Connection& database) {
    if (prepared(database)) return;
    database.script(db::schema(database, SCHEMA));
    database.script(db::spelled(database, SQLITE_TRIGGERS, POSTGRESQL_TRIGGERS));
}

void refresh(db::Connection& database, const std::function<std::optional<SearchKeys>(const QString&)>& keys) {
    if (prepared(database) && !any_stale(database)) return;
    db::write_transaction(database, [&] {
        // Made inside the transaction, so that accounts written meanwhile are either marked by
        // the triggers or seen by the first marking of every account.
        prepare(database);
        QStringList ids;
        {
            db::Statement stale(database, "SELECT account_id FROM admin_search_stale");
            while (stale.step()) ids.append(stale.column(0).text());
        }
        db::Statement write(database,
                                "INSERT INTO admin_search(account_id, name_key, haystack, roles, status, created_at, "
                                "last_login_at) VALUES(?, ?, ?, ?, ?, ?, ?) ON CONFLICT(account_id) DO UPDATE SET "
                                "name_key = excluded.name_key, haystack = excluded.haystack, roles = excluded.roles, "
                                "status = excluded.status, created_at = excluded.created_at, "
                                "last_login_at = excluded.last_login_at");
        db::Statement remove(database, "DELETE FROM admin_search WHERE account_id = ?");
        for (const QString& id : ids) {
            const std::optional<SearchKeys> folded = keys(id);
            if (!folded) {
                remove.reset();
                remove.bind(1, id);
                remove.run();
                continue;
            }
            write.reset();
            int index = 1;
            // Roles as "|USER|READER|", so that a filter matches whole keys only.
            const QString roles = QLatin1Char('|') + folded->roles.join(QLatin1Char('|')) + QLatin1Char('|');
            write.bind(index++, id);
            write.bind(index++, folded->name);
            const QByteArray haystack = haystack_of(*folded);
            write.bind_blob(index++, haystack);
            for (const QString& text : {roles, folded->status, folded->created_at, folded->last_login_at}) {
                write.bind(index++, text);
            }
            write.run();
        }
        database.script("DELETE FROM admin_search_stale");
    });
}

QList<SearchHit> page(db::Connection& database, const SearchQuery& query) {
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
    // SQLite's instr finds text in text and bytes in bytes; PostgreSQL has strpos and position.
    const bool postgresql = database.postgresql();
    const char* const has_role = postgresql ? "strpos(roles, " : "instr(roles, ";
    std::string sql = std::string("SELECT ") + key + ", account_id FROM admin_search WHERE 1 = 1";
    if (query.filter == QLatin1String("authors")) sql += std::string(" AND ") + has_role + "'|AUTHOR|') > 0";
    else if (query.filter == QLatin1String("readers")) sql += std::string(" AND ") + has_role + "'|READER|') > 0";
    else if (query.filter == QLatin1String("staff"))
        sql += std::string(" AND (") + has_role + "'|ADMIN|') > 0 OR " + has_role + "'|STAFF|') > 0)";
    else if (query.filter == QLatin1String("disabled")) sql += " AND status = 'disabled'";
    // A NUL would join two of the texts; no text is searched for one.
    if (query.text.contains(QChar(0))) return {};
    if (!query.text.isEmpty()) sql += postgresql ? " AND position(? in haystack) > 0" : " AND instr(haystack, ?) > 0";
    if (query.after) {
        sql += std::string(" AND (") + key + (descending ? " < " : " > ") + "? OR (" + key + " = ? AND account_id > ?))";
    }
    // Search text matches few accounts: one pass over the table and a sort of the matches beats
    // walking a sort's index (SQLite's "+" keeps its planner off it).
    sql += std::string(" ORDER BY ") + (query.text.isEmpty() || postgresql ? "" : "+") + key + (descending ? " DESC" : "") +
           ", account_id LIMIT ?";
    db::Statement statement(database, sql);
    const QByteArray text = query.text.toUtf8();
    int index = 1;
    if (!text.isEmpty()) statement.bind_blob(index++, text);
    if (query.after) {
        statement.bind(index++, query.after->first);
        statement.bind(index++, query.after->first);
        statement.bind(index++, query.after->second);
    }
    statement.bind(index, query.limit);
    QList<SearchHit> hits;
    while (statement.step()) hits.append({statement.column(0).text(), statement.column(1).text()});
    return hits;
}

}  // namespace evrelle::service::admin_search
