/*
 * Keeps the publishing side's data in SQL tables: who owns a book, its draft, covers, operations,
 * live record and packages. A row in publishing_drafts doubles as the claim on a book, so it can
 * exist before a draft does. JSON values are stored as text and read back through one pair of
 * helpers, which lets callers compare stored values with a client's JSON directly. Methods open no
 * transaction themselves; those that look first and write afterwards, such as claim and
 * publish_row, count on the caller to hold one.
 */
#include "service/publishing_store.h"

#include "common/reading_edition.h"
#include "service/database.h"


namespace evrelle::service {

namespace {

// Kept beside the store's own tables; created here so that the publishing side stays in its own
// files. Every statement is IF NOT EXISTS, so an existing store is left as it is.
const char* const PUBLISHING_SCHEMA = R"sql(
CREATE TABLE IF NOT EXISTS publishing_drafts(
  publication_id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL,
  draft TEXT,
  revision TEXT,
  updated_at TEXT);
CREATE TABLE IF NOT EXISTS publishing_covers(
  publication_id TEXT NOT NULL,
  checksum TEXT NOT NULL,
  png BLOB NOT NULL,
  width INTEGER NOT NULL,
  height INTEGER NOT NULL,
  PRIMARY KEY(publication_id, checksum));
CREATE TABLE IF NOT EXISTS publishing_operations(
  id TEXT PRIMARY KEY,
  publication_id TEXT NOT NULL,
  account_id TEXT NOT NULL,
  state TEXT NOT NULL,
  validation TEXT NOT NULL,
  version TEXT NOT NULL,
  package_sha256 TEXT NOT NULL,
  draft_revision TEXT NOT NULL,
  base_version TEXT NOT NULL,
  base_number INTEGER NOT NULL,
  publication TEXT NOT NULL,
  created_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS publishing_live(
  publication_id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL,
  record TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS publishing_packages(
  sha256 TEXT PRIMARY KEY,
  package BLOB NOT NULL);
)sql";

// JSON this service wrote itself; a damaged value reads as null.
Json publishing_json(const db::Field& column) {
    // SQL NULL, the text "null" and damaged text all come back as JSON null, so callers test for
    // an object before they use the value.
    if (column.is_null()) return nullptr;
    std::optional<Json> value = parse_json(column.text().toStdString());
    return value ? std::move(*value) : Json(nullptr);
}

// JSON null becomes the four-letter text "null", not SQL NULL, which is why an operation without a
// publication or base version fits the NOT NULL columns.
QString publishing_column(const Json& value) { return to_qstring(value.dump()); }

}  // namespace

// The store's methods create no tables, so this has to be run on a database before they are used
// on it.
const char* publishing_schema() { return PUBLISHING_SCHEMA; }

// The key is the hash of the content, so on a conflict the row already holds this package and the
// insert can be dropped.
void PublishingStore::save_package(const QString& sha256, const QByteArray& package) {
    db::Statement insert(database_, "INSERT INTO publishing_packages(sha256, package) VALUES(?, ?) ON CONFLICT DO NOTHING");
    insert.bind(1, sha256);
    insert.bind_blob(2, package);
    insert.run();
}

std::optional<QByteArray> PublishingStore::package(const QString& sha256) {
    db::Statement query(database_, "SELECT package FROM publishing_packages WHERE sha256 = ?");
    query.bind(1, sha256);
    if (!query.step()) return std::nullopt;
    return query.column(0).blob();
}

PublishingStore::PublishingStore(db::Connection& database) : database_(database) {}

// A book is owned through its claim or through an existing row in publications, which may be there
// without a claim. Both parameters take the same id, and one row is enough to name the owner.
std::optional<QString> PublishingStore::owner(const QString& publication_id) {
    db::Statement query(database_, "SELECT account_id FROM publishing_drafts WHERE publication_id = ? "
                                       "UNION ALL SELECT account_id FROM publications WHERE id = ? LIMIT 1");
    query.bind(1, publication_id);
    query.bind(2, publication_id);
    if (!query.step()) return std::nullopt;
    return query.column(0).text();
}

// Reads claimed_projects, which is not among the tables of the schema above and must exist before
// the first claim.
std::optional<QString> PublishingStore::earlier_project_owner(const QString& publication_id) {
    // Invitations and opportunities name the project id, from which the publication id follows;
    // each such write records its book, so this is one lookup whatever the store holds.
    db::Statement query(database_, "SELECT owner_id FROM claimed_projects WHERE publication_id = ?");
    query.bind(1, publication_id);
    if (!query.step()) return std::nullopt;
    return query.column(0).text();
}

// Returns the owner, not whether the caller won, so callers compare the answer with their own
// account. If account A has offered the book for a beta read and B is the first to write for it,
// the row is made for A, A is returned and B is refused.
QString PublishingStore::claim(const QString& publication_id, const QString& account_id) {
    if (std::optional<QString> existing = owner(publication_id)) return *existing;
    // A book invited to or offered for a beta read before its first publishing write belongs to
    // its author already.
    const QString claimant = earlier_project_owner(publication_id).value_or(account_id);
    // Leaves draft and revision NULL, which marks the book as claimed with nothing saved. The
    // primary key on the book id rules out a second claim row.
    db::Statement insert(database_, "INSERT INTO publishing_drafts(publication_id, account_id) VALUES(?, ?)");
    insert.bind(1, publication_id);
    insert.bind(2, claimant);
    insert.run();
    return claimant;
}

// Claims by project id, from which the book's id is derived. False means that another account owns
// the book, and then nothing is remembered for this one.
bool PublishingStore::claim_project(const QString& project_id, const QString& account_id) {
    const QString publication_id = reading_edition::publication_id(project_id);
    if (claim(publication_id, account_id) != account_id) return false;
    // A repeated invitation or offer for the same book keeps the first record.
    db::Statement remember(database_, "INSERT INTO claimed_projects(publication_id, owner_id) VALUES(?, ?) ON CONFLICT DO NOTHING");
    remember.bind(1, publication_id);
    remember.bind(2, account_id);
    remember.run();
    return true;
}

// None means there is no row; a row with a null draft is a claim only. The revision is given as
// JSON, null when unset, so it can be compared with the client's `baseRevision` as it is.
std::optional<PublishingDraft> PublishingStore::draft(const QString& publication_id) {
    db::Statement query(database_,
                            "SELECT account_id, draft, revision FROM publishing_drafts WHERE publication_id = ?");
    query.bind(1, publication_id);
    if (!query.step()) return std::nullopt;
    return PublishingDraft{publication_id, query.column(0).text(), publishing_json(query.column(1)),
                           query.column(2).is_null() ? Json(nullptr) : Json(query.column(2).text().toStdString())};
}

// Leaves account_id alone, so saving a draft does not move the book to another account.
void PublishingStore::save_draft(const QString& publication_id, const Json& draft, const QString& revision,
                                 const QString& moment) {
    db::Statement update(database_,
                             "UPDATE publishing_drafts SET draft = ?, revision = ?, updated_at = ? WHERE publication_id = ?");
    update.bind(1, publishing_column(draft));
    update.bind(2, revision);
    update.bind(3, moment);
    update.bind(4, publication_id);
    update.run();
}

// A new cover is added beside the earlier ones, whose checksums can still be loaded. The same
// image for the same book is already there and is left as it is.
void PublishingStore::save_cover(const QString& publication_id, const PublishingCover& cover) {
    db::Statement insert(database_, "INSERT INTO publishing_covers(publication_id, checksum, png, width, height) "
                                        "VALUES(?, ?, ?, ?, ?) ON CONFLICT DO NOTHING");
    insert.bind(1, publication_id);
    insert.bind(2, cover.checksum);
    insert.bind_blob(3, cover.png);
    insert.bind(4, cover.width);
    insert.bind(5, cover.height);
    insert.run();
}

std::optional<PublishingCover> PublishingStore::cover(const QString& publication_id, const QString& checksum) {
    db::Statement query(database_,
                            "SELECT png, width, height FROM publishing_covers WHERE publication_id = ? AND checksum = ?");
    query.bind(1, publication_id);
    query.bind(2, checksum);
    if (!query.step()) return std::nullopt;
    return PublishingCover{checksum, query.column(0).blob(), query.column(1).to_int(), query.column(2).to_int()};
}

// Looks up by id alone and does not check the owner; callers must compare the account and the book
// themselves. The column numbers below follow the order of the SELECT list, so the two have to
// change together.
std::optional<PublishingOperation> PublishingStore::operation(const QString& id) {
    db::Statement query(database_,
                            "SELECT publication_id, account_id, state, validation, version, package_sha256, draft_revision, "
                            "base_version, base_number, publication, created_at FROM publishing_operations WHERE id = ?");
    query.bind(1, id);
    if (!query.step()) return std::nullopt;
    PublishingOperation operation;
    operation.id = id;
    operation.publication_id = query.column(0).text();
    operation.account_id = query.column(1).text();
    operation.state = query.column(2).text();
    operation.validation = publishing_json(query.column(3));
    operation.version = query.column(4).text();
    operation.package_sha256 = query.column(5).text();
    operation.draft_revision = publishing_json(query.column(6));
    operation.base_version = publishing_json(query.column(7));
    operation.base_number = query.column(8).integer();
    operation.publication = publishing_json(query.column(9));
    operation.created_at = query.column(10).text();
    return operation;
}

// Inserts a new operation or replaces every column of the stored one. To change one field, load
// the operation, alter it and save it whole, as cancel and activate do; a half-filled one would
// wipe the rest.
void PublishingStore::save_operation(const PublishingOperation& operation) {
    db::Statement save(database_,
                           "INSERT INTO publishing_operations(id, publication_id, account_id, state, validation, "
                           "version, package_sha256, draft_revision, base_version, base_number, publication, created_at) "
                           "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(id) DO UPDATE SET "
                           "publication_id = excluded.publication_id, account_id = excluded.account_id, state = excluded.state, "
                           "validation = excluded.validation, version = excluded.version, "
                           "package_sha256 = excluded.package_sha256, draft_revision = excluded.draft_revision, "
                           "base_version = excluded.base_version, base_number = excluded.base_number, "
                           "publication = excluded.publication, created_at = excluded.created_at");
    // The values must keep the order of the column list: the loop binds parameters 1 to 9, and the
    // base number, publication and creation time follow as 10, 11 and 12. The number is bound
    // apart because the loop's list holds text only.
    int index = 1;
    for (const QString& value : {operation.id, operation.publication_id, operation.account_id, operation.state,
                                 publishing_column(operation.validation), operation.version, operation.package_sha256,
                                 publishing_column(operation.draft_revision), publishing_column(operation.base_version)}) {
        save.bind(index++, value);
    }
    save.bind(index++, static_cast<long long>(operation.base_number));
    save.bind(index++, publishing_column(operation.publication));
    save.bind(index, operation.created_at);
    save.run();
}

// Null both for a book with nothing live and for a damaged record.
Json PublishingStore::live(const QString& publication_id) {
    db::Statement query(database_, "SELECT record FROM publishing_live WHERE publication_id = ?");
    query.bind(1, publication_id);
    if (!query.step()) return nullptr;
    return publishing_json(query.column(0));
}

// There is one live row for each book, so the earlier record is replaced; it remains in the
// operation that published it.
void PublishingStore::set_live(const QString& publication_id, const QString& account_id, const Json& record) {
    db::Statement save(database_,
                           "INSERT INTO publishing_live(publication_id, account_id, record) VALUES(?, ?, ?) "
                           "ON CONFLICT(publication_id) DO UPDATE SET account_id = excluded.account_id, record = excluded.record");
    save.bind(1, publication_id);
    save.bind(2, account_id);
    save.bind(3, publishing_column(record));
    save.run();
}

// Updates the account's row for the book and inserts one only when there was none to update.
// `moment` is used by the insert alone, so publishing again keeps the first created_at.
void PublishingStore::publish_row(const QString& publication_id, const QString& account_id, const QString& title,
                                  const QByteArray& cover, const QString& moment) {
    db::Statement update(database_,
                             "UPDATE publications SET title = ?, status = 'published', cover = ? WHERE id = ? AND account_id = ?");
    update.bind(1, title);
    // The column is set either way, so an edition without a cover clears the one before it instead
    // of leaving it in place.
    if (cover.isNull()) update.bind(2);
    else update.bind_blob(2, cover);
    update.bind(3, publication_id);
    update.bind(4, account_id);
    // A changed row means the book was already listed for this account, and inserting as well
    // would make a second row for it.
    if (update.run() > 0) return;
    db::Statement insert(database_, "INSERT INTO publications(id, account_id, title, status, cover, created_at) "
                                        "VALUES(?, ?, ?, 'published', ?, ?)");
    insert.bind(1, publication_id);
    insert.bind(2, account_id);
    insert.bind(3, title);
    if (cover.isNull()) insert.bind(4);
    else insert.bind_blob(4, cover);
    insert.bind(5, moment);
    insert.run();
}

}  // namespace evrelle::service
