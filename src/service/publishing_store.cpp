#include "service/publishing_store.h"

#include "common/reading_edition.h"
#include "common/storage/sqlite.h"

#include <SQLiteCpp/SQLiteCpp.h>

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
)sql";

// JSON this service wrote itself; a damaged value reads as null.
Json publishing_json(const SQLite::Column& column) {
    if (column.isNull()) return nullptr;
    std::optional<Json> value = parse_json(sqlite::text(column).toStdString());
    return value ? std::move(*value) : Json(nullptr);
}

QString publishing_column(const Json& value) { return to_qstring(value.dump()); }

}  // namespace

PublishingStore::PublishingStore(SQLite::Database& database) : database_(database) {
    database_.exec(PUBLISHING_SCHEMA);
}

std::optional<QString> PublishingStore::owner(const QString& publication_id) {
    SQLite::Statement query(database_, "SELECT account_id FROM publishing_drafts WHERE publication_id = ? "
                                       "UNION ALL SELECT account_id FROM publications WHERE id = ? LIMIT 1");
    sqlite::bind_text(query, 1, publication_id);
    sqlite::bind_text(query, 2, publication_id);
    if (!query.executeStep()) return std::nullopt;
    return sqlite::text(query.getColumn(0));
}

std::optional<QString> PublishingStore::earlier_project_owner(const QString& publication_id) {
    // Invitations and opportunities name the project id, from which the publication id follows;
    // each such write records its book, so this is one lookup whatever the store holds.
    SQLite::Statement query(database_, "SELECT owner_id FROM claimed_projects WHERE publication_id = ?");
    sqlite::bind_text(query, 1, publication_id);
    if (!query.executeStep()) return std::nullopt;
    return sqlite::text(query.getColumn(0));
}

QString PublishingStore::claim(const QString& publication_id, const QString& account_id) {
    if (std::optional<QString> existing = owner(publication_id)) return *existing;
    // A book invited to or offered for a beta read before its first publishing write belongs to
    // its author already.
    const QString claimant = earlier_project_owner(publication_id).value_or(account_id);
    SQLite::Statement insert(database_, "INSERT INTO publishing_drafts(publication_id, account_id) VALUES(?, ?)");
    sqlite::bind_text(insert, 1, publication_id);
    sqlite::bind_text(insert, 2, claimant);
    insert.exec();
    return claimant;
}

bool PublishingStore::claim_project(const QString& project_id, const QString& account_id) {
    const QString publication_id = reading_edition::publication_id(project_id);
    if (claim(publication_id, account_id) != account_id) return false;
    SQLite::Statement remember(database_, "INSERT OR IGNORE INTO claimed_projects(publication_id, owner_id) VALUES(?, ?)");
    sqlite::bind_text(remember, 1, publication_id);
    sqlite::bind_text(remember, 2, account_id);
    remember.exec();
    return true;
}

std::optional<PublishingDraft> PublishingStore::draft(const QString& publication_id) {
    SQLite::Statement query(database_,
                            "SELECT account_id, draft, revision FROM publishing_drafts WHERE publication_id = ?");
    sqlite::bind_text(query, 1, publication_id);
    if (!query.executeStep()) return std::nullopt;
    return PublishingDraft{publication_id, sqlite::text(query.getColumn(0)), publishing_json(query.getColumn(1)),
                           query.getColumn(2).isNull() ? Json(nullptr) : Json(sqlite::text(query.getColumn(2)).toStdString())};
}

void PublishingStore::save_draft(const QString& publication_id, const Json& draft, const QString& revision,
                                 const QString& moment) {
    SQLite::Statement update(database_,
                             "UPDATE publishing_drafts SET draft = ?, revision = ?, updated_at = ? WHERE publication_id = ?");
    sqlite::bind_text(update, 1, publishing_column(draft));
    sqlite::bind_text(update, 2, revision);
    sqlite::bind_text(update, 3, moment);
    sqlite::bind_text(update, 4, publication_id);
    update.exec();
}

void PublishingStore::save_cover(const QString& publication_id, const PublishingCover& cover) {
    SQLite::Statement insert(database_, "INSERT OR IGNORE INTO publishing_covers(publication_id, checksum, png, width, height) "
                                        "VALUES(?, ?, ?, ?, ?)");
    sqlite::bind_text(insert, 1, publication_id);
    sqlite::bind_text(insert, 2, cover.checksum);
    sqlite::bind_blob(insert, 3, cover.png);
    insert.bind(4, cover.width);
    insert.bind(5, cover.height);
    insert.exec();
}

std::optional<PublishingCover> PublishingStore::cover(const QString& publication_id, const QString& checksum) {
    SQLite::Statement query(database_,
                            "SELECT png, width, height FROM publishing_covers WHERE publication_id = ? AND checksum = ?");
    sqlite::bind_text(query, 1, publication_id);
    sqlite::bind_text(query, 2, checksum);
    if (!query.executeStep()) return std::nullopt;
    return PublishingCover{checksum, sqlite::blob(query.getColumn(0)), query.getColumn(1).getInt(), query.getColumn(2).getInt()};
}

std::optional<PublishingOperation> PublishingStore::operation(const QString& id) {
    SQLite::Statement query(database_,
                            "SELECT publication_id, account_id, state, validation, version, package_sha256, draft_revision, "
                            "base_version, base_number, publication, created_at FROM publishing_operations WHERE id = ?");
    sqlite::bind_text(query, 1, id);
    if (!query.executeStep()) return std::nullopt;
    PublishingOperation operation;
    operation.id = id;
    operation.publication_id = sqlite::text(query.getColumn(0));
    operation.account_id = sqlite::text(query.getColumn(1));
    operation.state = sqlite::text(query.getColumn(2));
    operation.validation = publishing_json(query.getColumn(3));
    operation.version = sqlite::text(query.getColumn(4));
    operation.package_sha256 = sqlite::text(query.getColumn(5));
    operation.draft_revision = publishing_json(query.getColumn(6));
    operation.base_version = publishing_json(query.getColumn(7));
    operation.base_number = query.getColumn(8).getInt64();
    operation.publication = publishing_json(query.getColumn(9));
    operation.created_at = sqlite::text(query.getColumn(10));
    return operation;
}

void PublishingStore::save_operation(const PublishingOperation& operation) {
    SQLite::Statement save(database_,
                           "INSERT OR REPLACE INTO publishing_operations(id, publication_id, account_id, state, validation, "
                           "version, package_sha256, draft_revision, base_version, base_number, publication, created_at) "
                           "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    int index = 1;
    for (const QString& value : {operation.id, operation.publication_id, operation.account_id, operation.state,
                                 publishing_column(operation.validation), operation.version, operation.package_sha256,
                                 publishing_column(operation.draft_revision), publishing_column(operation.base_version)}) {
        sqlite::bind_text(save, index++, value);
    }
    save.bind(index++, static_cast<int64_t>(operation.base_number));
    sqlite::bind_text(save, index++, publishing_column(operation.publication));
    sqlite::bind_text(save, index, operation.created_at);
    save.exec();
}

Json PublishingStore::live(const QString& publication_id) {
    SQLite::Statement query(database_, "SELECT record FROM publishing_live WHERE publication_id = ?");
    sqlite::bind_text(query, 1, publication_id);
    if (!query.executeStep()) return nullptr;
    return publishing_json(query.getColumn(0));
}

void PublishingStore::set_live(const QString& publication_id, const QString& account_id, const Json& record) {
    SQLite::Statement save(database_,
                           "INSERT OR REPLACE INTO publishing_live(publication_id, account_id, record) VALUES(?, ?, ?)");
    sqlite::bind_text(save, 1, publication_id);
    sqlite::bind_text(save, 2, account_id);
    sqlite::bind_text(save, 3, publishing_column(record));
    save.exec();
}

void PublishingStore::publish_row(const QString& publication_id, const QString& account_id, const QString& title,
                                  const QByteArray& cover, const QString& moment) {
    SQLite::Statement update(database_,
                             "UPDATE publications SET title = ?, status = 'published', cover = ? WHERE id = ? AND account_id = ?");
    sqlite::bind_text(update, 1, title);
    if (cover.isNull()) update.bind(2);
    else sqlite::bind_blob(update, 2, cover);
    sqlite::bind_text(update, 3, publication_id);
    sqlite::bind_text(update, 4, account_id);
    if (update.exec() > 0) return;
    SQLite::Statement insert(database_, "INSERT INTO publications(id, account_id, title, status, cover, created_at) "
                                        "VALUES(?, ?, ?, 'published', ?, ?)");
    sqlite::bind_text(insert, 1, publication_id);
    sqlite::bind_text(insert, 2, account_id);
    sqlite::bind_text(insert, 3, title);
    if (cover.isNull()) insert.bind(4);
    else sqlite::bind_blob(insert, 4, cover);
    sqlite::bind_text(insert, 5, moment);
    insert.exec();
}

}  // namespace evrelle::service
