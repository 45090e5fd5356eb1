/*
 * Keeps accounts, sign-in sessions, one-time codes and sign-in failures in SQLite or PostgreSQL,
 * over one connection per Store. Opening a Store brings the tables up to date in a single write
 * transaction; after that each method runs its own statements with bound values. Single-row
 * lookups give nullopt when nothing matches, and updates that match no row pass silently, so a
 * caller that must know looks the row up first. Sessions are families of refresh tokens: ending
 * one only marks it, and a later cleanup deletes the rows.
 */
#include "service/store.h"

#include "common/error.h"
#include "common/reading_edition.h"
#include "service/admin_search.h"
#include "service/database.h"
#include "service/insights_store.h"
#include "service/problem_report_routes.h"
#include "service/publishing_store.h"

#include <QVariant>
#include <string>
#include <tuple>
#include <utility>

namespace evrelle::service {

namespace {

// Runs at every opening, so each statement must do no harm to a database that already has it.
// CREATE TABLE IF NOT EXISTS does not add columns to an existing table: a new column also needs an
// ALTER that migrate runs before this script, or an index here that names the column fails on an
// older store.
const char* const SCHEMA = R"sql(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS accounts(
  id TEXT PRIMARY KEY,
  email TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  email_verified INTEGER NOT NULL DEFAULT 0,
  status TEXT NOT NULL DEFAULT 'active',
  roles TEXT NOT NULL,
  display_name TEXT NOT NULL DEFAULT '',
  author_profile TEXT,
  terms_accepted_at TEXT,
  terms_version TEXT,
  created_at TEXT NOT NULL,
  last_login_at TEXT);
CREATE TABLE IF NOT EXISTS token_families(
  id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL,
  current_digest TEXT NOT NULL,
  last_used INTEGER NOT NULL,
  ended INTEGER NOT NULL DEFAULT 0,
  previous_digest TEXT NOT NULL DEFAULT '');
CREATE INDEX IF NOT EXISTS token_families_account ON token_families(account_id);
CREATE TABLE IF NOT EXISTS refresh_tokens(
  digest TEXT PRIMARY KEY,
  family TEXT NOT NULL,
  issued_at INTEGER NOT NULL,
  retired_at INTEGER);
CREATE INDEX IF NOT EXISTS refresh_tokens_family ON refresh_tokens(family);
CREATE TABLE IF NOT EXISTS oob_codes(
  digest TEXT PRIMARY KEY,
  account_id TEXT NOT NULL,
  request_type TEXT NOT NULL,
  expires_at INTEGER NOT NULL,
  used INTEGER NOT NULL DEFAULT 0);
DROP TABLE IF EXISTS sign_in_failures;
CREATE TABLE IF NOT EXISTS login_failures(email TEXT NOT NULL, client TEXT NOT NULL, at INTEGER NOT NULL,
  client_group TEXT NOT NULL DEFAULT '');
CREATE INDEX IF NOT EXISTS login_failures_email ON login_failures(email, client, at);
CREATE INDEX IF NOT EXISTS login_failures_client ON login_failures(client, at);
CREATE INDEX IF NOT EXISTS login_failures_group ON login_failures(email, client_group, at);
CREATE TABLE IF NOT EXISTS admin_events(
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  timestamp TEXT NOT NULL,
  action TEXT NOT NULL,
  target_account_id TEXT,
  admin_account_id TEXT NOT NULL,
  note TEXT NOT NULL DEFAULT '',
  details TEXT NOT NULL DEFAULT '[]');
CREATE INDEX IF NOT EXISTS admin_events_target ON admin_events(target_account_id, seq);
CREATE TABLE IF NOT EXISTS admin_requests(request_id TEXT PRIMARY KEY, payload TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS announcements(
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  id TEXT NOT NULL UNIQUE,
  title TEXT NOT NULL,
  message TEXT NOT NULL,
  audience TEXT NOT NULL,
  recipients TEXT NOT NULL,
  created_at TEXT NOT NULL,
  expires_at TEXT,
  source_user_id TEXT);
CREATE TABLE IF NOT EXISTS publications(
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  id TEXT NOT NULL UNIQUE,
  account_id TEXT NOT NULL,
  title TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'published',
  listing TEXT NOT NULL DEFAULT '{}',
  revision INTEGER NOT NULL DEFAULT 0,
  discovery_version TEXT,
  listed INTEGER NOT NULL DEFAULT 0,
  cover BLOB,
  created_at TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS publications_account ON publications(account_id, seq);
CREATE TABLE IF NOT EXISTS invitations(
  id TEXT PRIMARY KEY,
  inviter_id TEXT NOT NULL,
  email TEXT NOT NULL,
  document_id TEXT NOT NULL,
  state TEXT NOT NULL,
  payload TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  UNIQUE(inviter_id, email, document_id));
CREATE INDEX IF NOT EXISTS invitations_email ON invitations(email, id);
CREATE TABLE IF NOT EXISTS beta_opportunities(
  id TEXT PRIMARY KEY,
  owner_id TEXT NOT NULL,
  metadata TEXT NOT NULL,
  created_at TEXT NOT NULL,
  document_id TEXT NOT NULL DEFAULT '',
  state TEXT NOT NULL DEFAULT '');
CREATE INDEX IF NOT EXISTS beta_opportunities_owner ON beta_opportunities(owner_id);
DROP INDEX IF EXISTS beta_opportunities_document;
CREATE INDEX IF NOT EXISTS beta_opportunities_by_document ON beta_opportunities(document_id);
CREATE TABLE IF NOT EXISTS claimed_projects(
  publication_id TEXT PRIMARY KEY,
  owner_id TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS beta_applications(
  id TEXT PRIMARY KEY,
  opportunity_id TEXT NOT NULL,
  owner_id TEXT NOT NULL,
  record TEXT NOT NULL,
  state TEXT NOT NULL DEFAULT 'pending',
  created_at TEXT NOT NULL,
  applicant_id TEXT NOT NULL DEFAULT '',
  document_id TEXT NOT NULL DEFAULT '');
CREATE INDEX IF NOT EXISTS beta_applications_owner ON beta_applications(owner_id, created_at);
CREATE INDEX IF NOT EXISTS beta_applications_applicant ON beta_applications(applicant_id, document_id);
CREATE TABLE IF NOT EXISTS debug_resets(
  request_id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL,
  state TEXT NOT NULL,
  updated_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS reset_documents(
  request_id TEXT NOT NULL,
  document_id TEXT NOT NULL,
  PRIMARY KEY(request_id, document_id));
CREATE TABLE IF NOT EXISTS beta_items(
  invitation TEXT NOT NULL,
  stream TEXT NOT NULL,
  sequence INTEGER NOT NULL,
  id_key TEXT NOT NULL,
  id TEXT NOT NULL,
  kind TEXT NOT NULL,
  sha256 TEXT NOT NULL,
  size INTEGER NOT NULL,
  payload TEXT NOT NULL,
  created_at TEXT NOT NULL,
  PRIMARY KEY(invitation, stream, sequence),
  UNIQUE(invitation, stream, id_key));
CREATE TABLE IF NOT EXISTS beta_receipts(
  invitation TEXT NOT NULL,
  sequence INTEGER NOT NULL,
  role TEXT NOT NULL,
  kind TEXT NOT NULL,
  target TEXT NOT NULL,
  sha256 TEXT NOT NULL,
  device_id TEXT NOT NULL,
  created_at TEXT NOT NULL,
  PRIMARY KEY(invitation, sequence),
  UNIQUE(invitation, role, kind, target, device_id));
CREATE TABLE IF NOT EXISTS beta_reader_states(
  invitation TEXT PRIMARY KEY,
  status_changed_at TEXT NOT NULL DEFAULT '',
  decline_reason TEXT,
  read_later TEXT,
  progress REAL,
  progress_at TEXT NOT NULL DEFAULT '',
  completed_at TEXT NOT NULL DEFAULT '',
  completed_snapshot TEXT NOT NULL DEFAULT '',
  removal_acknowledged INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS beta_completions(
  invitation TEXT NOT NULL,
  sequence INTEGER NOT NULL,
  snapshot_key TEXT NOT NULL,
  snapshot_id TEXT NOT NULL,
  feedback TEXT NOT NULL,
  feedback_submitted_at TEXT NOT NULL,
  completed_at TEXT NOT NULL,
  PRIMARY KEY(invitation, sequence),
  UNIQUE(invitation, snapshot_key));
CREATE TABLE IF NOT EXISTS beta_removal_requests(
  inviter_id TEXT NOT NULL,
  document_id TEXT NOT NULL,
  state TEXT NOT NULL,
  requested_at TEXT NOT NULL,
  PRIMARY KEY(inviter_id, document_id));
CREATE TABLE IF NOT EXISTS notifications(
  account_id TEXT NOT NULL,
  id TEXT NOT NULL,
  sequence INTEGER NOT NULL,
  resolve_key TEXT NOT NULL,
  record TEXT NOT NULL,
  PRIMARY KEY(account_id, id));
CREATE INDEX IF NOT EXISTS notifications_sequence ON notifications(account_id, sequence);
CREATE INDEX IF NOT EXISTS notifications_key ON notifications(account_id, resolve_key);
CREATE TABLE IF NOT EXISTS notification_acks(
  account_id TEXT NOT NULL,
  device_id TEXT NOT NULL,
  cursor INTEGER NOT NULL,
  updated_at TEXT NOT NULL,
  PRIMARY KEY(account_id, device_id));
)sql";

// read_account takes these columns by position, 0 to 11, so both must change together. The
// trailing space lets a WHERE or ORDER BY clause be appended directly.
const char* const ACCOUNT_COLUMNS =
    "SELECT id, email, password_hash, email_verified, status, roles, display_name, author_profile, "
    "terms_accepted_at, terms_version, created_at, last_login_at FROM accounts ";

// Text that does not parse, or is not an array, gives no roles at all, so a damaged value grants
// nothing. Elements that are not strings are skipped: ["reader", 7] gives just "reader".
QStringList roles_from(const QString& text) {
    QStringList roles;
    const std::optional<Json> list = parse_json(text.toStdString(), 2);
    if (list && list->is_array()) {
        for (const Json& role : *list) {
            if (role.is_string()) roles.append(json_text(role));
        }
    }
    return roles;
}

// The counterpart of roles_from. An empty list becomes "[]", which satisfies the NOT NULL column.
std::string roles_text(const QStringList& roles) {
    Json list = Json::array();
    for (const QString& role : roles) list.push_back(role.toStdString());
    return list.dump();
}

// Reads the row the statement stands on, so step() must have returned true, and the statement must
// begin with ACCOUNT_COLUMNS.
Account read_account(db::Statement& query) {
    Account account;
    account.id = query.column(0).text();
    account.email = query.column(1).text();
    account.password_hash = query.column(2).blob();
    account.email_verified = query.column(3).to_int() != 0;
    account.status = query.column(4).text();
    account.roles = roles_from(query.column(5).text());
    account.display_name = query.column(6).text();
    if (!query.column(7).is_null()) {
        // Written by this service from a checked object; a damaged value reads as no profile.
        std::optional<Json> profile = parse_json(query.column(7).text().toStdString(), 4);
        if (profile && profile->is_object()) account.author_profile = std::move(profile);
    }
    account.terms_accepted_at = query.column(8).text();
    account.terms_version = query.column(9).text();
    account.created_at = query.column(10).text();
    account.last_login_at = query.column(11).text();
    return account;
}

// Runs one statement that returns no rows, binding the values to its "?" marks in order. Int and
// LongLong are bound as integers and everything else as text, so a bool would arrive as "true"
// rather than 1. Callers wrap std::int64_t in qint64 to make sure the variant holds a LongLong.
void execute_bound(db::Connection& database, const char* sql, std::initializer_list<QVariant> values) {
    db::Statement statement(database, sql);
    int index = 1;
    for (const QVariant& value : values) {
        // Only an empty variant counts as null here. In Qt 6 a variant holding a null QString is
        // not null itself, so it takes the text branch below.
        if (value.isNull()) {
            statement.bind(index);
        } else if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int) {
            statement.bind(index, static_cast<long long>(value.toLongLong()));
        } else {
            statement.bind(index, value.toString());
        }
        ++index;
    }
    statement.run();
}

}  // namespace

// The connection is opened in the initializer because migrate works through it. If either step
// throws, no Store comes into being, so no caller can work on tables that are not ready.
Store::Store(const QString& location) : database_(db::guarded([&] { return db::open(location); })) {
    db::guarded([&] { migrate(); });
}

// The order of the steps matters: note which tables exist, add columns to old tables, create what
// is missing, fill the claims, and raise the version last. All of it happens in one write
// transaction.
void Store::migrate() {
    db::Connection& database = *database_;
    db::write_transaction(database, [&] {
        // Instances starting together over one PostgreSQL database create the tables one at a time.
        if (database.postgresql()) database.script("SELECT pg_advisory_xact_lock(7140)");
        // Asked before the script below creates the table; afterwards the answer would be true
        // every time and the earlier claims would never be gathered.
        const bool had_claims = database.has_table("claimed_projects");
        // Comes before the script because its indexes name columns that older tables lack, such as
        // document_id in beta_opportunities_by_document.
        if (!database.postgresql()) add_document_columns();
        // Sign-in failures name their client's address group since store version 4 had them.
        if (database.postgresql() && database.has_table("login_failures"))
            database.script("ALTER TABLE login_failures ADD COLUMN IF NOT EXISTS client_group TEXT COLLATE \"C\" NOT NULL DEFAULT ''");
        database.script(db::schema(database, SCHEMA));
        for (const char* tables : {publishing_schema(), insights_schema(), problem_report_schema()})
            database.script(db::schema(database, tables));
        admin_search::prepare(database);
        // Needs the tables the script has just made: it reads invitations and beta_opportunities
        // and writes claimed_projects.
        if (!had_claims) remember_earlier_claims();
        db::Statement version(database, "SELECT value FROM meta WHERE key = 'schema_version'");
        // A new database has no version row yet and skips the check. For a store one version ahead
        // of STORE_SCHEMA_VERSION the throw comes before the version is written, so it is not
        // marked as older than it is.
        if (version.step()) {
            const int found = version.column(0).to_int();
            if (found > STORE_SCHEMA_VERSION) {
                throw Error(QStringLiteral("The service's data folder was written by a newer version (store version %1).")
                                .arg(found));
            }
        }
        // The tables above are created when missing, so an older store only needs its version raised.
        execute_bound(database, "INSERT INTO meta(key, value) VALUES('schema_version', ?) "
                                "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
            {QString::number(STORE_SCHEMA_VERSION)});
    });
}

void Store::add_document_columns() {
    // Up to version 3 the book an opportunity or application names was read out of its JSON on
    // every listing; since version 4 it is kept in columns, filled here once from that JSON.
    const auto lacks = [&](const char* table, const char* column) {
        db::Statement query(*database_, "SELECT count(*) FROM pragma_table_info(?) WHERE name = ?");
        query.bind(1, table);
        query.bind(2, column);
        // A missing table also shows zero matching columns, and altering it would fail, so the
        // table's existence is asked first. Such a table is left to the schema script, which
        // creates it complete.
        return database_->has_table(table) && query.step() && query.column(0).integer() == 0;
    };
    if (lacks("login_failures", "client_group"))
        database_->script("ALTER TABLE login_failures ADD COLUMN client_group TEXT NOT NULL DEFAULT ''");
    if (lacks("token_families", "previous_digest"))
        database_->script("ALTER TABLE token_families ADD COLUMN previous_digest TEXT NOT NULL DEFAULT ''");
    // One check stands for two columns, since document_id and state are added together.
    if (lacks("beta_opportunities", "document_id")) {
        // Rows whose metadata is not valid JSON, or whose documentId is not text, keep the empty
        // default in both columns: {"documentId": 7, "state": "open"} fills neither. The coalesce
        // is needed because a missing state reads as NULL, which the column does not accept.
        database_->script("ALTER TABLE beta_opportunities ADD COLUMN document_id TEXT NOT NULL DEFAULT '';"
                          "ALTER TABLE beta_opportunities ADD COLUMN state TEXT NOT NULL DEFAULT '';"
                          "UPDATE beta_opportunities SET document_id = coalesce(json_extract(metadata, '$.documentId'), ''), "
                          "state = coalesce(json_extract(metadata, '$.state'), '') "
                          "WHERE json_valid(metadata) AND json_type(metadata, '$.documentId') = 'text'");
    }
    if (lacks("beta_applications", "document_id")) {
        // Here the two values are filled independently: a record with an applicantId but no
        // documentId keeps the first and gets an empty text for the second.
        database_->script("ALTER TABLE beta_applications ADD COLUMN applicant_id TEXT NOT NULL DEFAULT '';"
                          "ALTER TABLE beta_applications ADD COLUMN document_id TEXT NOT NULL DEFAULT '';"
                          "UPDATE beta_applications SET "
                          "applicant_id = coalesce(json_extract(record, '$.applicantId'), ''), "
                          "document_id = coalesce(json_extract(record, '$.documentId'), '') WHERE json_valid(record)");
    }
}

// Goes through the old rows by created_at and lets the first claim of each book stand. If one
// account named a book at 10:00 and another at 11:00, the first insert succeeds and the second is
// dropped by the conflict rule.
void Store::remember_earlier_claims() {
    // A new PostgreSQL database has nothing earlier.
    if (database_->postgresql()) return;
    // The books that invitations and opportunities written before this table named, oldest first,
    // so each goes to the account that named it first. Read once, when the table is new.
    db::Statement query(*database_,
                            "SELECT inviter_id, document_id, created_at FROM invitations "
                            "UNION ALL SELECT owner_id, json_extract(metadata, '$.documentId'), created_at "
                            "FROM beta_opportunities WHERE json_valid(metadata) ORDER BY 3");
    // Prepared once and run for each row. DO NOTHING is what makes the earliest claim win, so it
    // must not become an update.
    db::Statement insert(*database_, "INSERT INTO claimed_projects(publication_id, owner_id) VALUES(?, ?) ON CONFLICT DO NOTHING");
    while (query.step()) {
        // json_extract gives NULL for an opportunity without a documentId and a number for a
        // numeric one; neither names a book.
        if (!query.column(1).is_text()) continue;
        // The claim is kept under the publication id derived from the document id, so document ids
        // that lead to the same publication share one claim.
        insert.bind(1, reading_edition::publication_id(query.column(1).text()));
        insert.bind(2, query.column(0).text());
        insert.run();
        // A statement that has run must be reset before it can take the next row's values.
        insert.reset();
    }
}

std::optional<Account> Store::account_by_id(const QString& id) {
    // Every signed-in request begins with it.
    db::Statement query(*database_, std::string(ACCOUNT_COLUMNS) + "WHERE id = ?", db::lone_read);
    query.bind(1, id);
    if (!query.step()) return std::nullopt;
    return read_account(query);
}

// The address is compared as given, with no folding of case here, so callers must pass it in the
// form insert_account stored. The UNIQUE column means at most one row can match.
std::optional<Account> Store::account_by_email(const QString& email) {
    db::Statement query(*database_, std::string(ACCOUNT_COLUMNS) + "WHERE email = ?");
    query.bind(1, email);
    if (!query.step()) return std::nullopt;
    return read_account(query);
}

// Loads the whole table into memory. The id settles the order of accounts created at the same
// moment, so repeated calls list them alike.
QList<Account> Store::all_accounts() {
    QList<Account> accounts;
    db::Statement query(*database_, std::string(ACCOUNT_COLUMNS) + "ORDER BY created_at, id");
    while (query.step()) accounts.append(read_account(query));
    return accounts;
}

// Writes eight columns only: terms, author profile and last login stay NULL whatever the Account
// holds, until their own setters run. A second account with the same id or email breaks a unique
// constraint, so the insert fails instead of replacing the first.
void Store::insert_account(const Account& account) {
    db::Statement insert(*database_,
                             "INSERT INTO accounts(id, email, password_hash, email_verified, status, roles, "
                             "display_name, created_at) VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
    insert.bind(1, account.id);
    insert.bind(2, account.email);
    // Passed as a string so that the hash is bound as text, the type of its column.
    insert.bind(3, account.password_hash.toStdString());
    insert.bind(4, account.email_verified ? 1 : 0);
    insert.bind(5, account.status);
    insert.bind(6, roles_text(account.roles));
    insert.bind(7, account.display_name);
    insert.bind(8, account.created_at);
    insert.run();
}

void Store::set_email_verified(const QString& id) {
    execute_bound(*database_, "UPDATE accounts SET email_verified = 1 WHERE id = ?", {id});
}

// Changes the hash and nothing else. Sessions already open go on until end_families_of is called
// for the account.
void Store::set_password_hash(const QString& id, const QByteArray& hash) {
    execute_bound(*database_, "UPDATE accounts SET password_hash = ? WHERE id = ?", {QString::fromLatin1(hash), id});
}

void Store::set_last_login(const QString& id, const QString& moment) {
    execute_bound(*database_, "UPDATE accounts SET last_login_at = ? WHERE id = ?", {moment, id});
}

// Both values go in one statement, so a reader never sees a new acceptance time beside an old
// version.
void Store::set_terms(const QString& id, const QString& accepted_at, const QString& version) {
    execute_bound(*database_, "UPDATE accounts SET terms_accepted_at = ?, terms_version = ? WHERE id = ?",
        {accepted_at, version, id});
}

// Replaces the whole profile without merging. It should be a JSON object, since read_account
// treats any other shape as no profile.
void Store::set_author_profile(const QString& id, const Json& profile) {
    execute_bound(*database_, "UPDATE accounts SET author_profile = ? WHERE id = ?", {to_qstring(profile.dump()), id});
}

// Stores the full list given, so a role left out of it is taken away.
void Store::set_roles(const QString& id, const QStringList& roles) {
    execute_bound(*database_, "UPDATE accounts SET roles = ? WHERE id = ?", {to_qstring(roles_text(roles)), id});
}

// Takes the text as it is and leaves the account's sessions alone.
void Store::set_status(const QString& id, const QString& status) {
    execute_bound(*database_, "UPDATE accounts SET status = ? WHERE id = ?", {status, id});
}

// Counts the same failures in four overlapping scopes. If an email has two failures from client X
// and one from client Y of the same group, a call for X gives for_address 2, for_account 3 and
// for_group 3; from_client is 2 plus X's failures on other emails. A scope with no failures gives
// zero for both count and time.
SignInFailures Store::failures_since(const QString& email, const QString& client, const QString& group, std::int64_t since) {
    // How many failures match `where` (its "?" bound to `values`, then `since`), and the latest.
    const auto counted = [&](const char* where, const QStringList& values) -> std::pair<int, std::int64_t> {
        // The `where` text becomes part of the SQL, so it must be a literal from this function;
        // whatever comes from a request goes through `values`. The comparison is strict: a failure
        // at exactly `since` is not counted.
        db::Statement query(*database_, std::string("SELECT count(*), coalesce(max(at), 0) FROM login_failures WHERE ") + where +
                                            " AND at > ?");
        int index = 0;
        for (const QString& value : values) query.bind(++index, value);
        query.bind(++index, static_cast<long long>(since));
        // An aggregate without GROUP BY yields one row even when nothing matches, so the result of
        // step() needs no check.
        query.step();
        return {query.column(0).to_int(), query.column(1).integer()};
    };
    SignInFailures counts;
    std::tie(counts.for_address, counts.last_for_address) = counted("email = ? AND client = ?", {email, client});
    std::tie(counts.from_client, counts.last_from_client) = counted("client = ?", {client});
    std::tie(counts.for_account, counts.last_for_account) = counted("email = ?", {email});
    std::tie(counts.for_group, counts.last_for_group) = counted("email = ? AND client_group = ?", {email, group});
    // The latest first failure of a client of the group: when its newcomers last took their turn.
    db::Statement newcomers(*database_, "SELECT coalesce(max(first), 0) FROM (SELECT min(at) AS first FROM login_failures "
                                        "WHERE email = ? AND client_group = ? AND at > ? GROUP BY client) AS firsts");
    // The inner query takes each client's first failure and the outer one the latest of those.
    // With client X failing at 100 and 160 and client Y at 130, the firsts are 100 and 130, so
    // this gives 130 while last_for_group is 160.
    newcomers.bind(1, email);
    newcomers.bind(2, group);
    newcomers.bind(3, static_cast<long long>(since));
    newcomers.step();
    counts.last_newcomer_in_group = newcomers.column(0).integer();
    return counts;
}

void Store::record_failure(const QString& email, const QString& client, const QString& group, std::int64_t at,
                           std::int64_t forget_before) {
    // Old failures of all accounts are dropped with each new one, which keeps the table from
    // growing without end. A limit of 1000 removes a failure at 1000 and keeps one at 1001,
    // matching the strict comparison in failures_since when both are given the same limit.
    execute_bound(*database_, "DELETE FROM login_failures WHERE at <= ?", {qint64(forget_before)});
    execute_bound(*database_, "INSERT INTO login_failures(email, client, client_group, at) VALUES(?, ?, ?, ?)",
                  {email, client, group, qint64(at)});
}

// Takes back a single failure. The table has no unique key, so several attempts in the same second
// leave identical rows; of three such rows, two remain. When none matches, nothing is deleted.
void Store::withdraw_failure(const QString& email, const QString& client, std::int64_t at) {
    // Identical rows can be told apart only by the database's own row identifier, which is rowid
    // in SQLite and ctid in PostgreSQL.
    const std::string row = db::spelled(*database_, "rowid", "ctid");
    execute_bound(*database_,
                  ("DELETE FROM login_failures WHERE " + row + " = (SELECT " + row +
                   " FROM login_failures WHERE email = ? AND client = ? AND at = ? LIMIT 1)").c_str(),
                  {email, client, qint64(at)});
}

// The columns left out take their defaults: the family starts as not ended and with an empty
// previous digest, whatever the struct holds for them.
void Store::insert_family(const TokenFamily& family) {
    execute_bound(*database_, "INSERT INTO token_families(id, account_id, current_digest, last_used) VALUES(?, ?, ?, ?)",
        {family.id, family.account_id, QString::fromLatin1(family.current_digest), qint64(family.last_used)});
}

// An ended family is returned like any other, so callers must look at its ended flag before they
// honour a token of it.
std::optional<TokenFamily> Store::family(const QString& id) {
    db::Statement query(*database_,
                            "SELECT account_id, current_digest, last_used, ended, previous_digest FROM token_families WHERE id = ?");
    query.bind(1, id);
    if (!query.step()) return std::nullopt;
    // Filled by position, so these values must follow the order of TokenFamily's members.
    return TokenFamily{id, query.column(0).text(), query.column(1).blob(),
                       query.column(2).integer(), query.column(3).to_int() != 0, query.column(4).blob()};
}

// Leaves previous_digest as it was; rotate_family is the one that moves it along.
void Store::update_family(const QString& id, const QByteArray& current_digest, std::int64_t last_used) {
    execute_bound(*database_, "UPDATE token_families SET current_digest = ?, last_used = ? WHERE id = ?",
        {QString::fromLatin1(current_digest), qint64(last_used), id});
}

// Sets both digests in one statement, so no reader can find the new current digest without its
// predecessor. The predecessor is the caller's word; it is not checked against the row.
void Store::rotate_family(const QString& id, const QByteArray& previous_digest, const QByteArray& current_digest,
                          std::int64_t last_used) {
    execute_bound(*database_, "UPDATE token_families SET previous_digest = ?, current_digest = ?, last_used = ? WHERE id = ?",
        {QString::fromLatin1(previous_digest), QString::fromLatin1(current_digest), qint64(last_used), id});
}

// Settles on one value among instances that each bring a candidate: the insert does nothing when
// the name is taken, and the read gives what is stored. If one instance offers K1 and another K2 a
// moment later, both get K1.
QByteArray Store::shared_value(const char* name, const QByteArray& candidate) {
    return db::write_transaction(*database_, [&] {
        execute_bound(*database_, "INSERT INTO meta(key, value) VALUES(?, ?) ON CONFLICT(key) DO NOTHING",
            {QString::fromLatin1(name), QString::fromLatin1(candidate)});
        db::Statement query(*database_, "SELECT value FROM meta WHERE key = ?");
        query.bind(1, name);
        return query.step() ? query.column(0).text().toLatin1() : candidate;
    });
}

// Unlike shared_value this overwrites. The new key and the end of all sessions share one
// transaction, so neither can take effect without the other.
void Store::rotate_shared_key(const char* name, const QByteArray& value) {
    db::write_transaction(*database_, [&] {
        execute_bound(*database_, "INSERT INTO meta(key, value) VALUES(?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
            {QString::fromLatin1(name), QString::fromLatin1(value)});
        // Uses the same connection and therefore belongs to the transaction around it.
        end_every_family();
    });
}

// The condition spares families that have already ended from being written again.
void Store::end_every_family() { database_->script("UPDATE token_families SET ended = 1 WHERE ended = 0"); }

// Marks the family and keeps its rows, so a token of it can still be traced to an ended session
// until forget_dead_sessions runs. Calling it twice is harmless.
void Store::end_family(const QString& id) {
    execute_bound(*database_, "UPDATE token_families SET ended = 1 WHERE id = ?", {id});
}

void Store::end_families_of(const QString& account_id) {
    execute_bound(*database_, "UPDATE token_families SET ended = 1 WHERE account_id = ?", {account_id});
}

// Keeps the digest as the primary key, so storing the same one twice fails. With retired_at left
// NULL the token counts as not yet retired.
void Store::insert_token(const QByteArray& digest, const QString& family, std::int64_t issued_at) {
    execute_bound(*database_, "INSERT INTO refresh_tokens(digest, family, issued_at) VALUES(?, ?, ?)",
        {QString::fromLatin1(digest), family, qint64(issued_at)});
}

std::optional<StoredToken> Store::token(const QByteArray& digest) {
    db::Statement query(*database_, "SELECT family, retired_at FROM refresh_tokens WHERE digest = ?");
    query.bind(1, QString::fromLatin1(digest));
    if (!query.step()) return std::nullopt;
    StoredToken token{query.column(0).text(), std::nullopt};
    // An empty retired_at therefore means the token is still current, while nullopt from the whole
    // call means the digest is unknown.
    if (!query.column(1).is_null()) token.retired_at = query.column(1).integer();
    return token;
}

// Only the first retirement counts: a token retired at 500 and again at 530 keeps 500, so a period
// measured from that time does not start over.
void Store::retire_token(const QByteArray& digest, std::int64_t at) {
    execute_bound(*database_, "UPDATE refresh_tokens SET retired_at = ? WHERE digest = ? AND retired_at IS NULL",
        {qint64(at), QString::fromLatin1(digest)});
}

// Tokens go first because they are found through their families; deleting the families first would
// leave tokens that no later run could find.
void Store::forget_dead_sessions(std::int64_t unused_since) {
    // The same condition is repeated in the second DELETE, and the two must stay alike, or tokens
    // and families would be removed for different sessions. A family last used at exactly
    // `unused_since` is kept.
    const char* const DEAD = "SELECT id FROM token_families WHERE ended = 1 OR last_used < ?";
    execute_bound(*database_, (std::string("DELETE FROM refresh_tokens WHERE family IN (") + DEAD + ")").c_str(),
                  {qint64(unused_since)});
    execute_bound(*database_, "DELETE FROM token_families WHERE ended = 1 OR last_used < ?", {qint64(unused_since)});
}

// A used code goes whatever its expiry; an unused one goes only when it expired before the given
// moment, so an earlier `before` keeps expired codes findable for longer.
void Store::forget_spent_codes(std::int64_t before) {
    execute_bound(*database_, "DELETE FROM oob_codes WHERE used = 1 OR expires_at < ?", {qint64(before)});
}

// The code's own used flag is not written: every new row starts as unused by the column's default.
void Store::insert_code(const QByteArray& digest, const StoredCode& code) {
    execute_bound(*database_, "INSERT INTO oob_codes(digest, account_id, request_type, expires_at) VALUES(?, ?, ?, ?)",
        {QString::fromLatin1(digest), code.account_id, code.request_type, qint64(code.expires_at)});
}

// Returns used and expired codes as well, so the caller has to check both fields, and the account
// and request type, before acting on one.
std::optional<StoredCode> Store::code(const QByteArray& digest) {
    db::Statement query(*database_,
                            "SELECT account_id, request_type, expires_at, used FROM oob_codes WHERE digest = ?");
    query.bind(1, QString::fromLatin1(digest));
    if (!query.step()) return std::nullopt;
    return StoredCode{query.column(0).text(), query.column(1).text(),
                      query.column(2).integer(), query.column(3).to_int() != 0};
}

// Marks the code and keeps the row, so a second attempt finds it as used instead of unknown until
// the cleanup removes it.
void Store::use_code(const QByteArray& digest) {
    execute_bound(*database_, "UPDATE oob_codes SET used = 1 WHERE digest = ?", {QString::fromLatin1(digest)});
}

}  // namespace evrelle::service
