/*
 * Erases an author's beta workflow records for a set of documents, which lie in JSON files, the
 * transport's cloud journal and the reader journal. A purge from the service names its documents
 * and clears all three places; the local reset gathers the documents itself and clears the two
 * journals, only reading the files. Both hold the sync lock to the end and clear the cloud rows
 * before the reader journal, because the cloud step yields the invitations whose bindings the
 * reader step deletes. The completion mark is written last, so a reset that breaks off earlier is
 * not taken for done.
 */
#include "reader_integration/cloud/cloud_purge.h"

#include "author_hub/catalog.h"
#include "common/digest.h"
#include "common/error.h"
#include "common/ids.h"
#include "common/storage/sqlite.h"
#include "reader_integration/cloud/cloud_rows.h"
#include "reader_integration/cloud/cloud_transport.h"
#include "reader_integration/reader_service.h"
#include "reader_integration/reader_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <mutex>
#include <set>

namespace evrelle::reader {

namespace {

const char* const DRAFTS = "publishing-drafts";

// Reader-journal rows of one document, the rows that hang on its actions, comments and snapshots
// first so the journal's references stay whole.
const char* const DOCUMENT_ROWS[] = {
    "DELETE FROM action_receipts WHERE action IN (SELECT id FROM comment_actions WHERE document = ?)",
    "DELETE FROM action_deliveries WHERE action IN (SELECT id FROM comment_actions WHERE document = ?)",
    "DELETE FROM thread_receipts WHERE comment IN (SELECT id FROM comments WHERE document = ?)",
    "DELETE FROM comment_reads WHERE comment IN (SELECT id FROM comments WHERE document = ?)",
    "DELETE FROM device_receipts WHERE snapshot IN (SELECT id FROM snapshots WHERE document = ?)",
    "DELETE FROM deliveries WHERE snapshot IN (SELECT id FROM snapshots WHERE document = ?)",
    "DELETE FROM comment_actions WHERE document = ?",
    "DELETE FROM comments WHERE document = ?",
    "DELETE FROM snapshots WHERE document = ?",
    "DELETE FROM beta_participants WHERE document = ?",
    "DELETE FROM beta_removal_readers WHERE document = ?",
    "DELETE FROM beta_removals WHERE document = ?",
    "DELETE FROM beta_projects WHERE document = ?",
};

// Each statement binds the owner first and the invitation second, the order in which forget_routes
// passes them.
const char* const INVITATION_ROWS[] = {
    "DELETE FROM snapshots WHERE owner = ? AND invitation = ?",
    "DELETE FROM comments WHERE owner = ? AND invitation = ?",
    "DELETE FROM actions WHERE owner = ? AND invitation = ?",
    "DELETE FROM receipts WHERE owner = ? AND invitation = ?",
    "DELETE FROM cursors WHERE owner = ? AND invitation = ?",
};

// A file that cannot be opened, does not parse or holds something other than an object gives
// nullopt. Callers skip it, so one damaged record neither stops a reset nor gets deleted.
std::optional<Json> read_object(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    std::optional<Json> value = parse_json(file.readAll());
    if (!value || !value->is_object()) return std::nullopt;
    return value;
}

// A file that is already gone counts as deleted; only one that still exists after the attempt is
// an error.
void remove_file(const QString& path) {
    if (!QFile::remove(path) && QFileInfo::exists(path))
        throw Error(QStringLiteral("Could not delete the workflow record %1.").arg(QDir::toNativeSeparators(path)));
}

// The ".json" files directly in `folder` that name one of the documents and pass `keep_if`;
// in the drafts folders their ".cover" and ".pmr" go with them.
void delete_records(const QString& folder, const std::set<QString>& documents, bool covers,
                    const std::function<bool(const Json&)>& owned) {
    const QDir dir(folder);
    if (!dir.exists()) return;
    for (const QString& name : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        const std::optional<Json> record = read_object(dir.filePath(name));
        if (!record) continue;
        const Json& project = json_member(*record, "projectId", null_json());
        // The type is tested first, so a record without a string project id is never matched
        // against the documents.
        if (!project.is_string() || !documents.count(json_text(project)) || !owned(*record)) continue;
        remove_file(dir.filePath(name));
        if (covers) {
            // The draft's cover and its prepared reading edition go with it.
            for (const QString& suffix : {QStringLiteral(".cover"), QStringLiteral(".pmr")}) {
                // Five characters are the length of ".json": "a1.json" becomes "a1", then
                // "a1.cover" and "a1.pmr".
                const QString beside = dir.filePath(name.chopped(5) + suffix);
                if (QFileInfo::exists(beside)) remove_file(beside);
            }
        }
    }
}

void delete_files(const QString& location, const QString& account_id, const std::set<QString>& documents) {
    // Records that name no owner are credited to this account, so they go only when it is the one
    // being purged.
    const QString legacy = author_hub::catalog::legacy_owner(location);
    const auto owned = [&](const Json& record) {
        const QString owner = json_text(record, "ownerAccountId");
        return (owner.isEmpty() ? legacy : owner) == account_id;
    };
    const auto anyone = [](const Json&) { return true; };
    for (const char* collection : {author_hub::catalog::FORMAT_PROJECTS, author_hub::catalog::BETA_MANUSCRIPTS})
        delete_records(QDir(location).filePath(QString::fromLatin1(collection)), documents, false, owned);
    const QString drafts = QDir(location).filePath(QString::fromLatin1(DRAFTS));
    // Goes by document id alone, without asking for the owner. The listing does not descend into
    // subfolders, hence the second call below for the account's own folder.
    delete_records(drafts, documents, true, anyone);
    // The account's own drafts lie in its subfolder; other accounts' subfolders stay.
    const QString own = QDir(drafts).filePath(QString::fromLatin1(sha256_hex(account_id.toUtf8()).left(24)));
    delete_records(own, documents, true, anyone);
}

// Cloud rows of the documents; gives the invitations whose rows went. The enrollments of the
// documents go too unless `keep_enrollments`.
std::set<QString> forget_routes(SQLite::Database& database, const QString& owner, const std::set<QString>& documents,
                                bool keep_enrollments = false) {
    for (const QString& document : documents) {
        // Enrollments are found through the snapshots of the document, so they must go before any
        // snapshot row does.
        if (!keep_enrollments) {
            cloud::run(database,
                       "DELETE FROM enrollments WHERE owner = ?1 AND snapshot IN "
                       "(SELECT id FROM snapshots WHERE owner = ?1 AND document = ?2)",
                       owner, {document});
        }
        // Only snapshots without an invitation go yet; the others are still needed below to learn
        // which invitations the documents have.
        cloud::run(database, "DELETE FROM snapshots WHERE owner = ? AND document = ? AND invitation IS NULL", owner,
                   {document});
    }
    std::set<QString> invitations;
    for (const QString& document : documents)
        for (const QString& invitation : cloud::texts(database,
                                                      "SELECT DISTINCT invitation FROM snapshots WHERE owner = ? AND "
                                                      "document = ? AND invitation IS NOT NULL",
                                                      owner, {document}))
            invitations.insert(invitation);
    // From here rows go by invitation, not by document. The set is complete before the first
    // delete, and an invitation found under two documents is cleared once.
    for (const QString& invitation : invitations)
        for (const char* statement : INVITATION_ROWS) cloud::run(database, statement, owner, {invitation});
    return invitations;
}

// Tables a later part of the journal makes when it first needs them.
const char* const OPTIONAL_DOCUMENT_TABLES[] = {"beta_final_reviews", "beta_invitation_removals"};

// Lets the caller skip a table not made yet, since SQLite refuses to prepare a DELETE on a table
// that does not exist.
bool has_table(SQLite::Database& database, const char* table) {
    SQLite::Statement query(database, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    query.bind(1, table);
    return query.executeStep();
}

// The removed set without `documents`: a new beta of the same manuscript must not start removed.
void forget_removed(SQLite::Database& database, const std::set<QString>& documents) {
    // With ["a","b"] stored and "b" among the documents, ["a"] is written back. An absent row or a
    // value that is not an array is left as it stands, and entries that are not strings are kept.
    SQLite::Statement read(database, "SELECT value FROM metadata WHERE key = 'deleted_beta_projects'");
    if (!read.executeStep()) return;
    const std::optional<Json> listed = parse_json(read.getColumn(0).getString());
    if (!listed || !listed->is_array()) return;
    Json kept = Json::array();
    for (const Json& id : *listed)
        if (!id.is_string() || !documents.count(json_text(id))) kept.push_back(id);
    SQLite::Statement write(database, "UPDATE metadata SET value = ? WHERE key = 'deleted_beta_projects'");
    sqlite::bind_text(write, 1, QString::fromStdString(kept.dump()));
    write.exec();
}

// Everything runs inside one write call, with the completion mark at the end: a statement that
// throws leaves the call before the mark is reached.
void forget_journal(const ReaderStore& store, const QString& owner, const std::set<QString>& documents,
                    const std::set<QString>& invitations, const QString& key) {
    store.write([&](SQLite::Database& database) {
        for (const QString& document : documents) {
            for (const char* statement : DOCUMENT_ROWS) {
                SQLite::Statement query(database, statement);
                sqlite::bind_text(query, 1, document);
                query.exec();
            }
            // What the purge left here would come back in a new beta of the manuscript.
            for (const char* table : OPTIONAL_DOCUMENT_TABLES) {
                if (!has_table(database, table)) continue;
                // SQLite cannot bind a table name as a parameter, so it is joined into the text;
                // it comes only from the constant list above.
                SQLite::Statement query(database, "DELETE FROM " + std::string(table) + " WHERE document = ?");
                sqlite::bind_text(query, 1, document);
                query.exec();
            }
        }
        forget_removed(database, documents);
        for (const QString& invitation : invitations) {
            SQLite::Statement query(database, "DELETE FROM cloud_reader_bindings WHERE owner = ? AND invitation = ?");
            sqlite::bind_text(query, 1, owner);
            sqlite::bind_text(query, 2, invitation);
            query.exec();
        }
        // An empty key means a reset without a request id, which leaves no mark.
        if (!key.isEmpty()) {
            SQLite::Statement query(database, "INSERT OR REPLACE INTO metadata (key, value) VALUES (?, 'complete')");
            sqlite::bind_text(query, 1, key);
            query.exec();
        }
    });
}

// The presence of the key decides; its value is not looked at.
bool applied(const ReaderStore& store, const QString& key) {
    return store.read([&](SQLite::Database& database) {
        SQLite::Statement query(database, "SELECT 1 FROM metadata WHERE key = ?");
        sqlite::bind_text(query, 1, key);
        return query.executeStep();
    });
}

// The journal lies in a subfolder of the application folder, so "/data/reader" gives "/data".
QString application_folder(const ReaderStore& store) {
    QDir folder(store.directory());
    folder.cdUp();
    return folder.absolutePath();
}

}  // namespace

// Holds both ids, so a request done for one account does not count as done for another. Account
// "A" and request "R" give "ecosystem-reset:A:R". Marks already stored are found by this exact
// text, so changing the form would make finished requests run again.
QString reset_key(const QString& account_id, const QString& request_id) {
    return QStringLiteral("ecosystem-reset:") + account_id + u':' + request_id;
}

void apply_purge(CloudBetaTransport& transport, const Json& purge) {
    // Waits for a sync on another thread to end. The mutex is recursive, so a thread that already
    // holds it can enter.
    const std::lock_guard<std::recursive_mutex> lock(sync_lock());
    // A purge meant for another author is passed over without an error. The second test demands a
    // real string, so a missing id cannot match an empty account id.
    if (json_text(purge, "authorId") != transport.account_id() ||
        !json_member(purge, "authorId", null_json()).is_string())
        return;
    const Json& request = json_member(purge, "requestId", null_json());
    // The request and its whole list are checked before the first deletion, so a malformed purge
    // throws with nothing changed. An empty list is valid: it deletes no document's records but is
    // still marked complete.
    if (!request.is_string() || !is_uuid(json_text(request))) throw ValueError("Invalid ecosystem reset request.");
    const Json& listed = json_member(purge, "documentIds", null_json());
    if (!listed.is_array()) throw ValueError("Invalid ecosystem reset inventory.");
    std::set<QString> documents;
    for (const Json& document : listed) {
        if (!document.is_string()) throw ValueError("Invalid ecosystem reset inventory.");
        documents.insert(json_text(document));
    }
    const ReaderStore& store = transport.store();
    const QString key = reset_key(transport.account_id(), json_text(request));
    // A repeated request ends here; otherwise it would delete what a new beta of the same
    // documents has recorded since.
    if (applied(store, key)) return;

    // Files go first: if one cannot be deleted, the error leaves here with both journals untouched
    // and no mark set.
    delete_files(application_folder(store), transport.account_id(), documents);
    const std::set<QString> invitations =
        transport.write([&](SQLite::Database& database) { return forget_routes(database, transport.account_id(), documents); });
    forget_journal(store, transport.account_id(), documents, invitations, key);
}

bool reset_reader_workflows(const QString& location, const QString& account_id, const QString& request_id,
                            const QStringList& listed) {
    if (account_id.isEmpty()) return true;
    // Unlike apply_purge, this does not wait. False means that another thread holds the lock and
    // nothing was changed, so the caller can try again later; true also covers an empty account
    // id, where there is nothing to reset.
    std::unique_lock<std::recursive_mutex> lock(sync_lock(), std::try_to_lock);
    if (!lock.owns_lock()) return false;
    const ReaderStore store(QDir(location).filePath(QStringLiteral("reader")));
    const ReaderService service(store);
    OfflineClient none;  // this reset sends nothing
    CloudBetaTransport transport(service, none, account_id);

    // The account's documents: those the service listed for this reset, those its cloud journal
    // routed, and its beta manuscripts.
    std::set<QString> documents(listed.begin(), listed.end());
    // Has to run before the deletions below, which remove the very snapshots that name these
    // documents.
    transport.write([&](SQLite::Database& database) {
        for (const QString& document : cloud::texts(database, "SELECT DISTINCT document FROM snapshots WHERE owner = ?",
                                                    account_id))
            documents.insert(document);
    });
    const QString legacy = author_hub::catalog::legacy_owner(location);
    const QDir folder(QDir(location).filePath(QString::fromLatin1(author_hub::catalog::BETA_MANUSCRIPTS)));
    for (const QString& name : folder.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        const std::optional<Json> record = read_object(folder.filePath(name));
        if (!record) continue;
        const QString owner = json_text(*record, "ownerAccountId");
        const Json& project = json_member(*record, "projectId", null_json());
        // Ownership is settled as in delete_files: a record without an owner belongs to the legacy
        // account.
        if ((owner.isEmpty() ? legacy : owner) == account_id && project.is_string()) documents.insert(json_text(project));
    }
    // The enrollments and the attempt journal stay: an enrollment whose manuscript went is dropped
    // by the next sync, and the attempts keep their waits and refusals.
    std::set<QString> invitations;
    transport.write([&](SQLite::Database& database) {
        // Must come before the deletes by owner, because it reads the invitations from the
        // snapshots they erase. Those deletes then take the account's remaining rows, such as
        // comments or cursors whose invitation no snapshot names any more.
        invitations = forget_routes(database, account_id, documents, true);
        for (const char* table : {"DELETE FROM snapshots WHERE owner = ?", "DELETE FROM cursors WHERE owner = ?",
                                  "DELETE FROM comments WHERE owner = ?", "DELETE FROM actions WHERE owner = ?",
                                  "DELETE FROM receipts WHERE owner = ?"})
            cloud::run(database, table, account_id, {});
    });
    // Stores the key that apply_purge looks up, so the same request arriving from the service
    // later ends there at once. This function does not consult the mark itself and clears again
    // whenever it is called.
    forget_journal(store, account_id, documents, invitations,
                   request_id.isEmpty() ? QString() : reset_key(account_id, request_id));
    return true;
}

}  // namespace evrelle::reader
