#pragma once

#include "common/json.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace evrelle::service::db {
class Connection;
}

namespace evrelle::service {

// The account copy of one book's publish draft. A row exists from the first write for the book
// (draft, cover or prepare) and names its owner; `draft` and `revision` stay null until a draft is
// saved.
struct PublishingDraft {
    QString publication_id;
    QString account_id;
    Json draft;     // the object as saved, or null
    Json revision;  // opaque text, or null
};

struct PublishingCover {
    QString checksum;
    QByteArray png;
    int width = 0;
    int height = 0;
};

// One publish operation. Ids are the client's; `base_version` is the live version the client
// started from (null for a first publication).
struct PublishingOperation {
    QString id;
    QString publication_id;
    QString account_id;
    QString state;
    Json validation = Json::array();
    QString version;
    QString package_sha256;
    Json draft_revision;
    Json base_version;
    qint64 base_number = 0;
    Json publication;  // the published record, or null
    QString created_at;
};

// The publishing tables of the service's store, on the calling thread's connection. Callers hold
// the transaction that makes their reads and writes one step.
// The tables of publishing, created by Store when it opens the database.
const char* publishing_schema();

class PublishingStore {
public:
    // Creates the tables when missing.
    explicit PublishingStore(db::Connection& database);

    // The owner of a book: the account that first wrote for it here, or the owner of its
    // publication row. None for a book nobody has written for.
    std::optional<QString> owner(const QString& publication_id);
    // Makes `account_id` the owner unless the book has one; gives the owner after the call. The
    // id follows from a project id by a public rule, so whoever reads a project id could take its
    // book first: a book whose project an account invited readers to or offered for a beta read
    // goes to that account.
    QString claim(const QString& publication_id, const QString& account_id);
    // The owner-side write of a project (an invitation, a beta opportunity) claims its book;
    // false when the book belongs to another account.
    bool claim_project(const QString& project_id, const QString& account_id);

    std::optional<PublishingDraft> draft(const QString& publication_id);
    void save_draft(const QString& publication_id, const Json& draft, const QString& revision, const QString& moment);

    void save_cover(const QString& publication_id, const PublishingCover& cover);
    std::optional<PublishingCover> cover(const QString& publication_id, const QString& checksum);

    std::optional<PublishingOperation> operation(const QString& id);
    void save_operation(const PublishingOperation& operation);

    // The live publication's record, or null.
    Json live(const QString& publication_id);
    void set_live(const QString& publication_id, const QString& account_id, const Json& record);
    // Prepared editions by SHA-256, kept in the database only when it is shared (PostgreSQL);
    // on SQLite they stay files of the data folder.
    void save_package(const QString& sha256, const QByteArray& package);
    std::optional<QByteArray> package(const QString& sha256);

    // Creates or updates the owner's row of the author's library from a published manifest.
    void publish_row(const QString& publication_id, const QString& account_id, const QString& title,
                     const QByteArray& cover, const QString& moment);

private:
    std::optional<QString> earlier_project_owner(const QString& publication_id);

    db::Connection& database_;
};

}  // namespace evrelle::service
