/*
 * Keeps the reader journal in one SQLite file and answers queries on it. The constructor brings
 * the file up to the current schema in a single write transaction; later work runs as lambdas
 * handed to read or write. Snapshots and author actions are rows that refuse updates, while their
 * progress lives in separate delivery rows whose state changes. An author action enters through
 * queue_comment_action as pending and can then be marked, expired or retried. Triggers renew a
 * token when comments, read marks or actions change, which lets other processes notice.
 */
#include "reader_integration/reader_store.h"

#include "common/clock.h"
#include "common/error.h"
#include "common/ids.h"
#include "common/json_writer.h"
#include "common/private_files.h"
#include "reader_integration/journal_rows.h"
#include "reader_integration/records.h"
#include "reader_integration/validators.h"

#include <QDir>
#include <algorithm>
#include <map>
#include <string>
#include <utility>

namespace evrelle::reader {

namespace {

const char* const JOURNAL_FILE = "reader.sqlite";
const char* const EXPIRY_ERROR = "No receipt acknowledgement. Retry when Reader is connected.";

// Run at every opening, so each statement must do no harm when its object exists already. An
// edited column list therefore does not reach an existing file; a new column has to go through an
// AddedColumn. The two triggers abort an UPDATE of a snapshot or an author action, though a DELETE
// still passes. AUTOINCREMENT does not reuse a seq, which keeps it usable as the order of
// creation.
const char* const JOURNAL_TABLES[] = {
    "CREATE TABLE IF NOT EXISTS metadata (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS readers (id TEXT PRIMARY KEY, name TEXT NOT NULL, eligible INTEGER NOT NULL DEFAULT 1)",
    "CREATE TABLE IF NOT EXISTS devices (id TEXT PRIMARY KEY, reader_id TEXT NOT NULL REFERENCES readers(id), "
    "name TEXT NOT NULL, token_hash TEXT UNIQUE NOT NULL)",
    "CREATE TABLE IF NOT EXISTS snapshots (seq INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT UNIQUE NOT NULL, "
    "author TEXT NOT NULL, reader TEXT NOT NULL, document TEXT NOT NULL, payload TEXT NOT NULL, source TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS deliveries (snapshot TEXT PRIMARY KEY REFERENCES snapshots(id), state TEXT NOT NULL, "
    "updated REAL NOT NULL, error TEXT NOT NULL DEFAULT '')",
    "CREATE TABLE IF NOT EXISTS comments (id TEXT PRIMARY KEY, document TEXT NOT NULL, payload TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS comment_reads (comment TEXT PRIMARY KEY REFERENCES comments(id))",
    "CREATE TABLE IF NOT EXISTS thread_receipts (device TEXT NOT NULL, comment TEXT NOT NULL, revision TEXT NOT NULL, "
    "PRIMARY KEY (device, comment))",
    "CREATE TABLE IF NOT EXISTS device_receipts (device TEXT NOT NULL, snapshot TEXT NOT NULL, "
    "PRIMARY KEY (device, snapshot))",
    "CREATE TABLE IF NOT EXISTS comment_actions (seq INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT UNIQUE NOT NULL, "
    "comment TEXT NOT NULL, reader TEXT NOT NULL, document TEXT NOT NULL, payload TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS action_deliveries (action TEXT PRIMARY KEY REFERENCES comment_actions(id), "
    "state TEXT NOT NULL, updated REAL NOT NULL, error TEXT NOT NULL DEFAULT '')",
    "CREATE TABLE IF NOT EXISTS action_receipts (device TEXT NOT NULL, action TEXT NOT NULL, "
    "PRIMARY KEY (device, action))",
    "CREATE INDEX IF NOT EXISTS comment_actions_reader_seq ON comment_actions(reader, seq)",
    "CREATE INDEX IF NOT EXISTS comment_actions_document_seq ON comment_actions(document, seq)",
    "CREATE TRIGGER IF NOT EXISTS immutable_snapshot BEFORE UPDATE ON snapshots "
    "BEGIN SELECT RAISE(ABORT, 'immutable snapshot'); END",
    "CREATE TRIGGER IF NOT EXISTS immutable_comment_action BEFORE UPDATE ON comment_actions "
    "BEGIN SELECT RAISE(ABORT, 'immutable comment action'); END",
};

// A random token renewed by every change of reader feedback (comments and their replies, read
// marks, author actions): readers in any process keep what they parsed while it stands. Triggers
// renew it, so no write, whoever makes it, can leave it standing. They update the one row: an
// insert would take the outer statement's conflict clause, and "OR IGNORE" would keep the token.
const char* const FEEDBACK_TOKEN_TABLES[] = {
    "CREATE TABLE IF NOT EXISTS feedback_generation (id INTEGER PRIMARY KEY CHECK (id = 0), token INTEGER NOT NULL)",
    "INSERT OR IGNORE INTO feedback_generation (id, token) VALUES (0, random())",
};
// Crossed with FEEDBACK_CHANGES this makes nine triggers. A feedback table missing here could
// change without the token moving.
const char* const FEEDBACK_TABLES[] = {"comments", "comment_reads", "comment_actions"};
// Each change with the name its trigger carries.
const std::pair<const char*, const char*> FEEDBACK_CHANGES[] = {{"INSERT", "insert"}, {"UPDATE", "update"}, {"DELETE", "delete"}};

// Needs the feedback tables, so it runs after JOURNAL_TABLES. Names are put together from table
// and change, such as feedback_comments_insert. A trigger that already has the name is kept, so a
// changed body would need a new name or a DROP to reach existing files.
void renew_feedback_token_on_change(SQLite::Database& database) {
    for (const char* statement : FEEDBACK_TOKEN_TABLES) database.exec(statement);
    for (const char* table : FEEDBACK_TABLES)
        for (const auto& [change, name] : FEEDBACK_CHANGES)
            database.exec(std::string("CREATE TRIGGER IF NOT EXISTS feedback_") + table + "_" + name + " AFTER " + change +
                          " ON " + table +
                          " BEGIN UPDATE feedback_generation SET token = random() WHERE id = 0; END");
}

// The account notification cache of the signed-in accounts.
const char* const NOTIFICATION_TABLES[] = {
    "CREATE TABLE IF NOT EXISTS account_notifications (owner TEXT, id TEXT, payload TEXT, PRIMARY KEY (owner, id))",
    "CREATE TABLE IF NOT EXISTS notification_state_outbox (owner TEXT, id TEXT, action TEXT, "
    "PRIMARY KEY (owner, id, action))",
    "CREATE TABLE IF NOT EXISTS notification_sync_state (owner TEXT PRIMARY KEY, cursor TEXT, ack TEXT, device TEXT)",
    // A random token renewed by every write of an owner's records: readers in any process keep
    // their parsed list while it stays, and a file made anew has none, so nothing stale survives.
    "CREATE TABLE IF NOT EXISTS notification_generation (owner TEXT PRIMARY KEY, token INTEGER)",
};

const char* const BETA_TABLES[] = {
    "CREATE TABLE IF NOT EXISTS beta_projects (document TEXT PRIMARY KEY, title TEXT NOT NULL, "
    "state TEXT NOT NULL DEFAULT 'active', instructions TEXT NOT NULL DEFAULT '', deadline TEXT NOT NULL DEFAULT '', "
    "updated REAL NOT NULL)",
    "CREATE TABLE IF NOT EXISTS beta_participants (document TEXT NOT NULL, reader TEXT NOT NULL REFERENCES readers(id), "
    "paused INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (document, reader))",
    "CREATE TABLE IF NOT EXISTS beta_removals (document TEXT PRIMARY KEY, title TEXT NOT NULL, requested REAL NOT NULL, "
    "cloud_required INTEGER NOT NULL, cloud_done INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE IF NOT EXISTS beta_removal_readers (document TEXT NOT NULL, reader TEXT NOT NULL, "
    "acknowledged INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (document, reader))",
    "CREATE TABLE IF NOT EXISTS cloud_reader_bindings (owner TEXT NOT NULL, invitation TEXT NOT NULL, "
    "reader TEXT NOT NULL, PRIMARY KEY (owner, invitation))",
};

// Columns an older file lacks: table, column, and the statement that adds it.
struct AddedColumn {
    const char* table;
    const char* column;
    // Must add the very column named above: the check looks for that name, and a mismatch would
    // run the statement again at the next opening and fail on a duplicate column.
    const char* statement;
};
// SQLite adds a NOT NULL column only with a non-null default, hence '{}' and ''; cover may be null
// and needs none. An empty setup object has no "complete" member, so beta_details gives nothing
// for such a project.
const AddedColumn BETA_COLUMNS[] = {
    {"beta_projects", "setup", "ALTER TABLE beta_projects ADD COLUMN setup TEXT NOT NULL DEFAULT '{}'"},
    {"beta_projects", "cover", "ALTER TABLE beta_projects ADD COLUMN cover BLOB"},
    {"beta_removals", "cloud_owner", "ALTER TABLE beta_removals ADD COLUMN cloud_owner TEXT NOT NULL DEFAULT ''"},
};
const AddedColumn EMAIL_COLUMN{"readers", "email", "ALTER TABLE readers ADD COLUMN email TEXT"};

void add_missing_column(SQLite::Database& database, const AddedColumn& added) {
    SQLite::Statement query(database, "SELECT count(*) FROM pragma_table_info(?) WHERE name = ?");
    query.bind(1, added.table);
    query.bind(2, added.column);
    query.executeStep();
    if (query.getColumn(0).getInt() == 0) database.exec(added.statement);
}

// Every document with snapshots gets a beta read row when it has none, titled after its newest
// snapshot. Only documents without a row are visited, so an opening reads no payload when every
// document has its row.
void backfill_beta_projects(SQLite::Database& database) {
    SQLite::Statement newest(database,
                             "SELECT s.document, max(s.seq) FROM snapshots s WHERE NOT EXISTS "
                             "(SELECT 1 FROM beta_projects b WHERE b.document = s.document) GROUP BY s.document");
    // Gathered before any insert, because the query tests beta_projects, the table the loop below
    // writes; inserting while it still steps could alter what it returns.
    std::vector<qint64> seqs;
    while (newest.executeStep()) seqs.push_back(newest.getColumn(1).getInt64());
    for (const qint64 seq : seqs) {
        SQLite::Statement row(database, "SELECT document, payload FROM snapshots WHERE seq = ?");
        row.bind(1, static_cast<int64_t>(seq));
        if (!row.executeStep()) continue;
        // Stands when the payload is not a JSON object or its title is missing, empty or not a
        // string, so a damaged snapshot does not stop the journal from opening.
        QString title = QStringLiteral("Untitled");
        if (const auto payload = rows::stored_object(row.getColumn(1))) {
            const auto found = payload->find("document_title");
            if (found != payload->end() && found->is_string() && !found->get_ref<const std::string&>().empty())
                title = to_qstring(found->get_ref<const std::string&>());
        }
        SQLite::Statement insert(database,
                                 "INSERT OR IGNORE INTO beta_projects (document, title, updated) VALUES (?, ?, ?)");
        sqlite::bind_text(insert, 1, sqlite::text(row.getColumn(0)));
        sqlite::bind_text(insert, 2, title);
        insert.bind(3, unix_now());
        insert.exec();
    }
}

// The order matters: tables first, then the triggers and columns that refer to them, the backfill
// once its tables exist, and the email index after its column. The constructor wraps it all in one
// transaction, so a failure on the way leaves no half-made schema.
QString open_journal(SQLite::Database& database) {
    for (const char* statement : JOURNAL_TABLES) database.exec(statement);
    for (const char* statement : BETA_TABLES) database.exec(statement);
    for (const char* statement : NOTIFICATION_TABLES) database.exec(statement);
    renew_feedback_token_on_change(database);
    for (const AddedColumn& added : BETA_COLUMNS) add_missing_column(database, added);
    backfill_beta_projects(database);
    add_missing_column(database, EMAIL_COLUMN);
    database.exec("CREATE UNIQUE INDEX IF NOT EXISTS readers_email_unique ON readers(lower(email)) "
                  "WHERE email IS NOT NULL");
    // A fresh id is made at each opening but stored just once: when the key exists the insert is
    // ignored, and the SELECT below returns the id already there. Returning the fresh one instead
    // would break the author check in queue_parsed.
    SQLite::Statement insert(database, "INSERT OR IGNORE INTO metadata (key, value) VALUES ('author_id', ?)");
    sqlite::bind_text(insert, 1, uid());
    insert.exec();
    return sqlite::text(database.execAndGet("SELECT value FROM metadata WHERE key = 'author_id'"));
}

// Gives nullopt for a member that is missing or not a string, as distinct from one holding an
// empty text. queue_parsed relies on this: nullopt equals no QString, so a missing member counts
// as a mismatch.
std::optional<QString> stored_member_text(const OrderedJson& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return to_qstring(found->get_ref<const std::string&>());
}

// Whether a reply stamped `reply` came after an action stamped `action`. Stamps carry any
// offset, so they compare as instants; texts that are no stamps compare as texts.
bool later(const QString& reply, const QString& action) {
    // A reply at 11:00Z comes after an action at 12:00+02:00, which is 10:00 UTC, though as text
    // it would sort before. Equal instants do not count as later.
    const auto reply_at = stamp_instant(reply), action_at = stamp_instant(action);
    if (reply_at && action_at) return *reply_at > *action_at;
    return reply.toStdString() > action.toStdString();
}

// The comments of a document whose last resolve, dismiss or reopen is a resolve or a dismiss
// with no reader reply after it, each with that last action.
std::map<QString, QString> addressed(SQLite::Database& database, const QString& document) {
    // Rows come in seq order and a newer one overwrites the older, so the last of the three kinds
    // remains. Resolve, reopen, dismiss leaves dismiss; resolve, reopen leaves reopen, which is
    // filtered out below.
    std::map<QString, std::pair<QString, QString>> last;  // comment -> (action, created_at)
    SQLite::Statement actions(database, "SELECT comment, payload FROM comment_actions WHERE document = ? ORDER BY seq");
    sqlite::bind_text(actions, 1, document);
    while (actions.executeStep()) {
        const auto payload = rows::stored_object(actions.getColumn(1));
        if (!payload) continue;
        const QString kind = stored_member_text(*payload, "action").value_or(QString());
        // Other actions, such as an author's reply, leave the entry alone, so answering a resolved
        // comment does not reopen it.
        if (kind == u"resolve" || kind == u"dismiss" || kind == u"reopen")
            last[sqlite::text(actions.getColumn(0))] = {kind, stored_member_text(*payload, "created_at").value_or(QString())};
    }
    std::map<QString, QString> out;
    if (last.empty()) return out;
    SQLite::Statement comments(database, "SELECT id, payload FROM comments WHERE document = ?");
    sqlite::bind_text(comments, 1, document);
    while (comments.executeStep()) {
        const auto found = last.find(sqlite::text(comments.getColumn(0)));
        if (found == last.end() || found->second.first == u"reopen") continue;
        const auto payload = rows::stored_object(comments.getColumn(1));
        // Stays false when the comment's payload cannot be parsed or has no replies array, so such
        // a comment still counts as addressed.
        bool replied_since = false;
        if (payload) {
            const auto replies = payload->find("replies");
            if (replies != payload->end() && replies->is_array())
                for (const OrderedJson& reply : *replies) {
                    const auto created = reply.is_object() ? stored_member_text(reply, "created") : std::nullopt;
                    // One later reply is enough. A reply without a text in "created" is passed
                    // over, since it cannot be placed in time.
                    if (created && later(*created, found->second.second)) replied_since = true;
                }
        }
        if (!replied_since) out.emplace(found->first, found->second.first);
    }
    return out;
}

template <size_t N>
bool named(const QString& value, const std::array<std::string_view, N>& names) {
    return std::find(names.begin(), names.end(), value.toStdString()) != names.end();
}

}  // namespace

// SnapshotWriter::journal depends on these separators: it searches the written text for the
// content member with exactly this spacing and adds rich_text in the same form. Changing them here
// alone makes its search fail and throw.
std::string journal_json(const OrderedJson& value) {
    return write_json(value, JsonStyle{false, ", ", ": ", false, -1, false, true});
}

namespace rows {

std::optional<OrderedJson> stored_object(const SQLite::Column& column) {
    // getBlob gives a null pointer for a NULL or empty column, so an empty text takes its place.
    // getBytes is called after it, so the size belongs to the bytes just fetched.
    const auto* bytes = static_cast<const char*>(column.getBlob());
    auto value = parse_ordered_json(std::string_view(bytes ? bytes : "", size_t(column.getBytes())));
    if (!value || !value->is_object()) return std::nullopt;
    return value;
}

}  // namespace rows

// Sets up the file on a connection of its own, which closes when the lambda returns. Each store
// built on the folder runs this again, so the whole setup has to be repeatable.
ReaderStore::ReaderStore(const QString& directory)
    : directory_(directory), path_(QDir(directory).filePath(QLatin1String(JOURNAL_FILE))) {
    if (!make_private_folder(directory_)) throw Error(QStringLiteral("Cannot create the reader folder %1").arg(directory_));
    author_id_ = sqlite::guarded([&] {
        SQLite::Database database =
            sqlite::open_writable(path_, JOURNAL_BUSY_TIMEOUT_MS, true, true);
        // Readers on the interface thread never wait for a worker's write.
        database.exec("PRAGMA journal_mode=WAL");
        database.exec("PRAGMA foreign_keys=ON");
        return sqlite::write_transaction(database, [&] { return open_journal(database); });
    });
    keeper_ = sqlite::guarded([&] { return std::make_shared<SQLite::Database>(connect()); });
}

// foreign_keys belongs to a connection, not to the file, so a new one has to turn it on or the
// REFERENCES clauses may go unchecked. WAL mode is recorded in the file and needs no repeat.
SQLite::Database ReaderStore::connect() const {
    SQLite::Database database = sqlite::open_writable(path_, JOURNAL_BUSY_TIMEOUT_MS, false, true);
    database.exec("PRAGMA foreign_keys=ON");
    return database;
}

// nullopt covers both an unknown id and a stored payload that is not a JSON object; a caller
// cannot tell the two apart.
std::optional<OrderedJson> ReaderStore::snapshot(const QString& ident) const {
    return read([&](SQLite::Database& database) -> std::optional<OrderedJson> {
        SQLite::Statement query(database, "SELECT payload FROM snapshots WHERE id = ?");
        sqlite::bind_text(query, 1, ident);
        return query.executeStep() ? rows::stored_object(query.getColumn(0)) : std::nullopt;
    });
}

// With snapshots 3 and 5 received and 8 still pending, this returns 5, and prepare then measures
// changes from the source text of 5. The author test keeps out snapshots filed under another
// author id.
std::optional<SnapshotRow> ReaderStore::latest_received(const QString& reader, const QString& document) const {
    return read([&](SQLite::Database& database) -> std::optional<SnapshotRow> {
        SQLite::Statement query(database,
                                "SELECT s.seq, s.id, s.author, s.reader, s.document, s.payload, s.source "
                                "FROM snapshots s JOIN deliveries d ON d.snapshot = s.id WHERE s.author = ? "
                                "AND s.reader = ? AND s.document = ? AND d.state = 'received' "
                                "ORDER BY s.seq DESC LIMIT 1");
        sqlite::bind_text(query, 1, author_id_);
        sqlite::bind_text(query, 2, reader);
        sqlite::bind_text(query, 3, document);
        if (!query.executeStep()) return std::nullopt;
        SnapshotRow row;
        row.seq = query.getColumn(0).getInt64();
        row.id = sqlite::text(query.getColumn(1));
        row.author = sqlite::text(query.getColumn(2));
        row.reader = sqlite::text(query.getColumn(3));
        row.document = sqlite::text(query.getColumn(4));
        row.payload = sqlite::text(query.getColumn(5));
        row.source = sqlite::text(query.getColumn(6));
        return row;
    });
}

bool ReaderStore::notifications_enabled() const {
    return read([](SQLite::Database& database) {
        return database.execAndGet("SELECT EXISTS (SELECT 1 FROM snapshots)").getInt() != 0;
    });
}

// A caller that caches feedback should read the token before the rows. If a write falls in
// between, the kept token is the older one and the next comparison reloads; the other order would
// pair old rows with the new token.
std::optional<qint64> ReaderStore::feedback_token() const {
    return read([](SQLite::Database& database) -> std::optional<qint64> {
        SQLite::Statement query(database, "SELECT token FROM feedback_generation WHERE id = 0");
        if (!query.executeStep()) return std::nullopt;
        return query.getColumn(0).getInt64();
    });
}

// A new row normally gets the highest rowid, so this is arrival order, and an UPDATE leaves a
// comment in its place. Rows whose payload is not a JSON object are skipped, so the result may be
// shorter than the table.
std::vector<OrderedJson> ReaderStore::comments(const QString& document) const {
    return read([&](SQLite::Database& database) {
        std::vector<OrderedJson> out;
        SQLite::Statement query(database, "SELECT payload FROM comments WHERE document = ? ORDER BY rowid");
        sqlite::bind_text(query, 1, document);
        while (query.executeStep())
            if (auto payload = rows::stored_object(query.getColumn(0))) out.push_back(std::move(*payload));
        return out;
    });
}

std::optional<OrderedJson> ReaderStore::comment(const QString& ident) const {
    return read([&](SQLite::Database& database) -> std::optional<OrderedJson> {
        SQLite::Statement query(database, "SELECT payload FROM comments WHERE id = ?");
        sqlite::bind_text(query, 1, ident);
        return query.executeStep() ? rows::stored_object(query.getColumn(0)) : std::nullopt;
    });
}

// The left join keeps comments without a read mark; for those r.comment is NULL and the flag is
// true, meaning unread. Newest come first, the reverse of comments().
std::vector<Notification> ReaderStore::notifications() const {
    return read([](SQLite::Database& database) {
        std::vector<Notification> out;
        SQLite::Statement query(database,
                                "SELECT c.payload, r.comment IS NULL FROM comments c "
                                "LEFT JOIN comment_reads r ON r.comment = c.id ORDER BY c.rowid DESC");
        while (query.executeStep())
            if (auto payload = rows::stored_object(query.getColumn(0)))
                out.push_back({std::move(*payload), query.getColumn(1).getInt() != 0});
        return out;
    });
}

// Selecting the id from comments makes an unknown id insert nothing, where a plain insert would
// break the foreign key. A second mark is ignored too, and since no row is written the feedback
// token stands.
void ReaderStore::mark_read(const QString& comment) const {
    write([&](SQLite::Database& database) {
        SQLite::Statement insert(database,
                                 "INSERT OR IGNORE INTO comment_reads (comment) SELECT id FROM comments WHERE id = ?");
        sqlite::bind_text(insert, 1, comment);
        insert.exec();
    });
}

// Holds resolved and dismissed comments alike; resolved_comments is the narrower set. A comment
// drops out when the author reopens it or a reader replies after the action.
IdSet ReaderStore::addressed_comments(const QString& document) const {
    return read([&](SQLite::Database& database) {
        IdSet out;
        for (const auto& [comment, action] : addressed(database, document)) out.insert(comment);
        return out;
    });
}

IdSet ReaderStore::resolved_comments(const QString& document) const {
    return read([&](SQLite::Database& database) {
        IdSet out;
        for (const auto& [comment, action] : addressed(database, document))
            if (action == u"resolve") out.insert(comment);
        return out;
    });
}

// Writes the action out and parses it again, so one built in code passes the same parse as one
// that arrives as JSON.
QString ReaderStore::queue_comment_action(const CommentAction& action) const {
    return queue_parsed(CommentAction::parse(action.to_dict()));
}

QString ReaderStore::queue_comment_action(const Json& action) const {
    if (!action.is_object()) throw Error("Invalid comment action");
    return queue_parsed(CommentAction::parse(action));
}

QString ReaderStore::queue_comment_action(const OrderedJson& action) const {
    if (!action.is_object()) throw Error("Invalid comment action");
    return queue_parsed(CommentAction::parse(action));
}

// May be called again with the same action: the id decides whether it is new, and a repeat adds no
// second row. The stored comment is compared inside the write transaction, so it cannot change
// between check and insert, and a mismatch throws before anything is written.
QString ReaderStore::queue_parsed(const CommentAction& action) const {
    if (action.author_id() != author_id_)
        throw Error("Comment action author identity does not match this Evrelle installation");
    const OrderedJson object = action.to_dict();
    return write([&](SQLite::Database& database) {
        SQLite::Statement comment(database, "SELECT document, payload FROM comments WHERE id = ?");
        sqlite::bind_text(comment, 1, action.comment_id());
        if (!comment.executeStep()) throw Error("Unknown reader comment");
        // An unreadable payload becomes an empty object, whose missing comment_id then fails the
        // identity test below.
        const OrderedJson stored = rows::stored_object(comment.getColumn(1)).value_or(OrderedJson::object());
        if (stored_member_text(stored, "comment_id") != action.comment_id()) throw Error("Reader comment identity mismatch");
        if (stored_member_text(stored, "snapshot_id") != action.snapshot_id())
            throw Error("Comment action snapshot does not match reader feedback");
        if (stored_member_text(stored, "document_id") != action.document_id())
            throw Error("Comment action document does not match reader feedback");
        if (stored_member_text(stored, "reader_id") != action.reader_id())
            throw Error("Comment action reader does not match reader feedback");
        // The document is held twice, in the column and in the payload. Queries filter by the
        // column, so it has to agree as well.
        if (sqlite::text(comment.getColumn(0)) != action.document_id())
            throw Error("Stored reader comment belongs to another document");

        SQLite::Statement existing(database, "SELECT payload FROM comment_actions WHERE id = ?");
        sqlite::bind_text(existing, 1, action.action_id());
        if (existing.executeStep()) {
            const auto earlier = rows::stored_object(existing.getColumn(0));
            // Sorting makes the order of keys irrelevant: {"b": 2, "a": 1} equals {"a": 1, "b":
            // 2}. A trigger forbids updating the stored row, so a reused id with other contents is
            // an error, not a replacement.
            if (!earlier || to_sorted(*earlier) != to_sorted(object))
                throw Error("Comment action ID already belongs to a different action");
        } else {
            SQLite::Statement insert(database,
                                     "INSERT INTO comment_actions (id, comment, reader, document, payload) "
                                     "VALUES (?, ?, ?, ?, ?)");
            sqlite::bind_text(insert, 1, action.action_id());
            sqlite::bind_text(insert, 2, action.comment_id());
            sqlite::bind_text(insert, 3, action.reader_id());
            sqlite::bind_text(insert, 4, action.document_id());
            insert.bind(5, write_json(to_sorted(object)));
            insert.exec();
        }
        // An existing delivery keeps its state: a repeat never undoes a receipt.
        SQLite::Statement delivery(database, "INSERT OR IGNORE INTO action_deliveries (action, state, updated, error) "
                                             "VALUES (?, 'pending', ?, '')");
        sqlite::bind_text(delivery, 1, action.action_id());
        delivery.bind(2, unix_now());
        delivery.exec();
        return action.action_id();
    });
}

std::optional<OrderedJson> ReaderStore::comment_action(const QString& ident) const {
    return read([&](SQLite::Database& database) -> std::optional<OrderedJson> {
        SQLite::Statement query(database, "SELECT payload FROM comment_actions WHERE id = ?");
        sqlite::bind_text(query, 1, ident);
        return query.executeStep() ? rows::stored_object(query.getColumn(0)) : std::nullopt;
    });
}

// The inner join leaves out an action that has no delivery row. Order follows the creation of the
// actions, newest first, not the latest change of state.
std::vector<ActionDelivery> ReaderStore::comment_action_deliveries() const {
    return read([](SQLite::Database& database) {
        std::vector<ActionDelivery> out;
        SQLite::Statement query(database,
                                "SELECT a.id, a.comment, a.reader, a.document, a.payload, d.state, d.updated, d.error "
                                "FROM comment_actions a JOIN action_deliveries d ON d.action = a.id "
                                "ORDER BY a.seq DESC");
        while (query.executeStep()) {
            ActionDelivery row;
            row.id = sqlite::text(query.getColumn(0));
            row.comment = sqlite::text(query.getColumn(1));
            row.reader = sqlite::text(query.getColumn(2));
            row.document = sqlite::text(query.getColumn(3));
            row.payload = sqlite::text(query.getColumn(4));
            row.state = sqlite::text(query.getColumn(5));
            row.updated = query.getColumn(6).getDouble();
            row.error = sqlite::text(query.getColumn(7));
            out.push_back(std::move(row));
        }
        return out;
    });
}

// `updated` moves with the state, so the age that expire_comment_actions measures counts from the
// last change. The action is the primary key, so an update that touches no row means the id is
// unknown.
void ReaderStore::set_comment_action_state(const QString& action_id, const QString& state, const QString& error) const {
    if (!named(state, ACTION_DELIVERY_STATES)) throw Error("Unknown comment action delivery state");
    write([&](SQLite::Database& database) {
        SQLite::Statement update(database, "UPDATE action_deliveries SET state = ?, error = ?, updated = ? WHERE action = ?");
        sqlite::bind_text(update, 1, state);
        sqlite::bind_text(update, 2, error);
        update.bind(3, unix_now());
        sqlite::bind_text(update, 4, action_id);
        if (update.exec() != 1) throw Error("Unknown comment action");
    });
}

void ReaderStore::set_comment_action_state(const QString& action_id, const QString& state, const Json& error) const {
    if (!named(state, ACTION_DELIVERY_STATES)) throw Error("Unknown comment action delivery state");
    if (!error.is_string()) throw Error("Invalid comment action delivery error");
    set_comment_action_state(action_id, state, to_qstring(error.get_ref<const std::string&>()));
}

void ReaderStore::retry_comment_action(const QString& action_id) const {
    write([&](SQLite::Database& database) {
        SQLite::Statement query(database, "SELECT state FROM action_deliveries WHERE action = ?");
        sqlite::bind_text(query, 1, action_id);
        if (!query.executeStep()) throw Error("Unknown comment action");
        // A received action is finished, and going back to pending would undo its receipt. Other
        // states, sent and failed included, are reset.
        if (sqlite::text(query.getColumn(0)) == u"received") return;
        SQLite::Statement update(database,
                                 "UPDATE action_deliveries SET state = 'pending', error = '', updated = ? WHERE action = ?");
        // The new time is needed as well as the state: with the old one, the next
        // expire_comment_actions could find the row past its age and fail it at once.
        update.bind(1, unix_now());
        sqlite::bind_text(update, 2, action_id);
        update.exec();
    });
}

void ReaderStore::expire_comment_actions(double age_seconds) const {
    // Written as a negation so that NaN is refused along with zero and negative ages; a test for
    // age_seconds <= 0 would let it through.
    if (!(age_seconds > 0)) throw Error("Invalid comment action timeout");
    // Only unsent actions expire: a sent one is with the service and waits, however long, for the
    // reader's receipt.
    write([&](SQLite::Database& database) {
        const double now = unix_now();
        SQLite::Statement update(database, "UPDATE action_deliveries SET state = 'failed', updated = ?, error = ? "
                                           "WHERE state = 'pending' AND updated < ?");
        update.bind(1, now);
        update.bind(2, EXPIRY_ERROR);
        // With now at 1000 and an age of 120 the limit is 880: a pending row updated at 879 fails,
        // one at exactly 880 waits.
        update.bind(3, now - age_seconds);
        update.exec();
    });
}

// Integers and fractions both pass; a boolean, null or numeric text is refused before the
// conversion. The range is left to the overload above.
void ReaderStore::expire_comment_actions(const Json& age_seconds) const {
    if (!age_seconds.is_number()) throw Error("Invalid comment action timeout");
    expire_comment_actions(age_seconds.get<double>());
}

}  // namespace evrelle::reader
