/*
 * Serves one signed-in account's requests on one book's publishing data. publishing_request turns
 * the bearer token into an account and the path into a book id, then builds a PublishingRoutes
 * object whose handle picks the action from the rest of the path and the HTTP method. Saving a
 * draft or cover and preparing an edition claim the book inside a write transaction; the other
 * actions only compare its owner. An edition goes through prepare, which keeps its package under
 * its SHA-256 and stores a "ready" operation, and then activate, which reopens that package and
 * makes it live. The draft revision and the live version id guard against saving over another
 * session's work.
 */
#include "service/publishing_routes.h"

#include "common/atomic_file.h"
#include "common/base64.h"
#include "common/clock.h"
#include "common/digest.h"
#include "common/ids.h"
#include "common/private_files.h"
#include "common/reading_edition.h"
#include "common/storage/zip.h"
#include "service/database.h"
#include "service/identity.h"
#include "service/listing_review.h"
#include "service/notification_store.h"
#include "service/publishing_package.h"
#include "service/publishing_store.h"
#include "service/state.h"
#include "service/store.h"

#include <QDir>
#include <QFileInfo>
#include <functional>

namespace evrelle::service {

namespace {

// The answers the client's wait dialog reads are capped at 256 KiB; a stored draft leaves room
// for the answer around it.
constexpr size_t MAX_DRAFT_TEXT = 240 * 1024;

// The sentences the program's reconnect gives for the same two conflicts.
const char* const DRAFT_CHANGED =
    "The account draft changed in another session. Reopen Publish and choose which draft to keep before syncing. "
    "Your local changes have not been overwritten.";
const char* const LIVE_CHANGED = "The live publication changed. Reopen Publish to review its current edition before saving this update.";

// Keys the service sets itself, and the client's bookkeeping of its last sync: a save that
// differs only in these changes nothing.
const char* const SERVICE_KEYS[] = {"ownerUserId", "revision"};
const char* const SYNC_KEYS[] = {"serverRevision", "serverDraftFingerprint"};

// States from which an operation can no longer be published.
bool operation_ended(const QString& state) {
    // Of the states that prepare, cancel and activate set, only "ready" is absent here, so cancel
    // still acts on a ready operation and leaves the others as they are.
    return state == QLatin1String("published") || state == QLatin1String("cancelled") ||
           state == QLatin1String("failed") || state == QLatin1String("validation_failed");
}

Response publishing_refusal(const QString& sentence) { return error_response(400, sentence); }
Response publishing_refusal(const char* sentence) { return publishing_refusal(QString::fromUtf8(sentence)); }
Response publishing_conflict(const char* sentence) { return error_response(409, QString::fromUtf8(sentence)); }
Response missing_path() { return error_response(404, QStringLiteral("This account service path does not exist.")); }
Response unknown_operation() { return error_response(404, QStringLiteral("No publishing operation with this id belongs to this book.")); }

// The live version a client bases its work on: the current version id, null without a publication.
Json live_version(const Json& live) { return live.is_object() ? json_member(live, "currentVersionId", null_json()) : Json(nullptr); }

// Takes the draft by value, so the keys are erased from a copy and neither the stored nor the
// incoming draft changes. Erasing a key needs a JSON object, so save_draft tests the stored draft
// with is_object first.
Json without_sync_keys(Json draft) {
    for (const char* key : SYNC_KEYS) draft.erase(key);
    return draft;
}

// The answer shared by prepare, status, cancel and activate, so a client reads the same shape
// whatever it asked. A refused edition carries its reason in `validation`.
Json operation_record(const PublishingOperation& operation) {
    Json record{{"operationId", operation.id.toStdString()},
                {"state", operation.state.toStdString()},
                {"validation", operation.validation},
                {"publicationId", operation.publication_id.toStdString()},
                {"version", operation.version.toStdString()},
                {"packageSha256", operation.package_sha256.toStdString()}};
    // Set only by activate; until then the key is left out instead of being sent as null.
    if (!operation.publication.is_null()) record["publication"] = operation.publication;
    return record;
}

// A body's `operationId` as a UUID, or none.
std::optional<QString> operation_id_of(const Json& body) {
    // A missing id falls back to null and so ends as none, just like one that is a number or an
    // object.
    const Json& id = json_member(body, "operationId", null_json());
    return id.is_string() ? normalized_uuid(json_text(id)) : std::nullopt;
}

// Holds what one request needs and lives no longer than it. Methods that write do their parsing
// and format checks before they open a transaction, so a malformed body neither claims a book nor
// holds up other writers.
class PublishingRoutes {
public:
    PublishingRoutes(const Request& request, ServiceState& state, const Account& account, QString publication_id)
        : request_(request), state_(state), account_(account), id_(std::move(publication_id)),
          database_(state.store().database()), store_(database_) {}

    // `rest` is the path after the book id, so "operations" followed by an operation id has two
    // items and each other action has one. The size tests refuse trailing segments, and a known
    // action with the wrong method gets the same 404 as an unknown one.
    Response handle(const QStringList& rest) {
        const QString action = rest.value(0);
        const bool get = request_.method == "GET";
        const bool post = request_.method == "POST";
        if (rest.size() == 1 && action == QLatin1String("draft") && get) return load_draft();
        if (rest.size() == 1 && action == QLatin1String("draft") && post) return save_draft();
        if (rest.size() == 1 && action == QLatin1String("cover") && get) return load_cover();
        if (rest.size() == 1 && action == QLatin1String("cover") && post) return save_cover();
        if (rest.size() == 1 && action == QLatin1String("prepare") && post) return prepare();
        if (rest.size() == 2 && action == QLatin1String("operations") && get) return read_operation(rest[1]);
        if (rest.size() == 1 && action == QLatin1String("cancel") && post) return cancel();
        if (rest.size() == 1 && action == QLatin1String("activate") && post) return activate();
        return missing_path();
    }

private:
    // Another account's book answers the same whatever it holds, so nobody learns what it holds.
    bool foreign() { return store_.owner(id_).value_or(account_.id) != account_.id; }
    // Unlike foreign, this can write: a book without an owner is given one here. It therefore
    // belongs inside a write transaction and must come before anything is stored for the book.
    bool claimed_by_other() { return store_.claim(id_, account_.id) != account_.id; }

    std::optional<Json> body() { return json_body(request_); }

    // Draft and live record are read in one transaction, so the revision and version a client
    // takes away belong together. A book with no saved draft answers 200 with a null draft, not
    // 404.
    Response load_draft() {
        return db::read_transaction(database_, [&] {
            if (foreign()) return error_response(403, QString::fromUtf8(OTHER_OWNER));
            const std::optional<PublishingDraft> stored = store_.draft(id_);
            Json draft = nullptr;
            if (stored && stored->draft.is_object()) {
                // Puts back the two keys that save_draft strips, taken from the table's own
                // columns, so the client sees the owner and revision the service holds.
                draft = stored->draft;
                draft["ownerUserId"] = stored->account_id.toStdString();
                draft["revision"] = stored->revision;
            }
            Json publication = store_.live(id_);
            // Repeats the version id under the name the client knows; save_draft and prepare
            // compare this same value with `baseVersion`.
            if (publication.is_object()) publication["currentVersion"] = live_version(publication);
            return json_response(200, Json{{"draft", draft}, {"publication", publication}});
        });
    }

    Response save_draft() {
        std::optional<Json> parsed = body();
        if (!parsed) return publishing_refusal("The request body must be a JSON object.");
        // A copy, since the service's keys are erased from it below.
        Json draft = json_member(*parsed, "draft", null_json());
        const Json& base_revision = json_member(*parsed, "baseRevision", null_json());
        const Json& base_version = json_member(*parsed, "baseVersion", null_json());
        if (!draft.is_object()) return publishing_refusal("The publishing draft must be a JSON object.");
        // Both must be sent back just as load_draft gave them, and null is a real value here: it
        // means no draft was saved yet, or nothing is live.
        if (!(base_revision.is_null() || base_revision.is_string()) || !(base_version.is_null() || base_version.is_string())) {
            return publishing_refusal("The base revision and version must be text or null.");
        }
        // Done before the size test and the comparison below, so a client that echoes a loaded
        // draft is neither charged for these keys nor seen as having changed it, and cannot set
        // the owner through the draft.
        for (const char* key : SERVICE_KEYS) draft.erase(key);
        // Measures the serialized text in bytes, so the limit is 245,760 bytes and a non-ASCII
        // letter counts as more than one.
        if (draft.dump().size() > MAX_DRAFT_TEXT) return publishing_refusal("The publishing draft is too large to keep in your account.");
        return db::write_transaction(database_, [&] {
            if (claimed_by_other()) return error_response(403, QString::fromUtf8(OTHER_OWNER));
            const PublishingDraft stored = store_.draft(id_).value_or(PublishingDraft{});
            // Two sessions load revision A. The first saves and the stored revision becomes B; the
            // second still sends A and gets a 409 instead of overwriting the first one's text. For
            // a book claimed without a draft the stored revision is null, so the first save must
            // send null.
            if (base_revision != stored.revision) return publishing_conflict(DRAFT_CHANGED);
            if (base_version != live_version(store_.live(id_))) return publishing_conflict(LIVE_CHANGED);
            QString revision = json_text(stored.revision);
            // An unchanged draft keeps its revision, so a prepared operation based on it stays valid.
            if (!stored.draft.is_object() || without_sync_keys(stored.draft) != without_sync_keys(draft)) {
                // A fresh id on each real change makes every base revision handed out earlier fail
                // the check above.
                revision = uid();
                store_.save_draft(id_, draft, revision, now());
            }
            // Answers the revision to send as the next `baseRevision`: the new one after a write,
            // or the old one when nothing differed. In the second case the stored draft also keeps
            // its earlier sync keys.
            return json_response(200, Json{{"publicationId", id_.toStdString()},
                                           {"ownerUserId", account_.id.toStdString()},
                                           {"revision", revision.toStdString()}});
        });
    }

    Response save_cover() {
        const std::optional<Json> parsed = body();
        if (!parsed) return publishing_refusal("The request body must be a JSON object.");
        const Json& text = json_member(*parsed, "cover", null_json());
        const std::optional<QByteArray> png = text.is_string() ? strict_base64(QByteArray::fromStdString(text.get<std::string>()))
                                                               : std::nullopt;
        if (!png) return publishing_refusal("The cover must be standard Base64.");
        if (png->size() > reading_edition::MAX_COVER_BYTES) return publishing_refusal("The cover is larger than 4 MiB.");
        const auto size = png_size(*png);
        if (!size) return publishing_refusal("The cover must be a PNG image.");
        const quint32 side = reading_edition::MAX_COVER_SIDE;
        // The pixel product is taken in 64 bits, so it cannot wrap. Each side may be within its
        // limit while the product is not: 8,192 by 976 is 7,995,392 pixels and passes, 8,192 by
        // 977 is 8,003,584 and is refused.
        if (size->first > side || size->second > side ||
            qint64(size->first) * qint64(size->second) > reading_edition::MAX_COVER_PIXELS) {
            return publishing_refusal("The cover must be at most 8,192 pixels a side and 8,000,000 pixels in all.");
        }
        // The checksum is taken over the decoded bytes, so the same image sent twice gets the same
        // key and the second save adds no row. The casts to int lose nothing, as both sides have
        // passed the limit above.
        const PublishingCover cover{QString::fromLatin1(sha256_hex(*png)), *png, int(size->first), int(size->second)};
        return db::write_transaction(database_, [&] {
            if (claimed_by_other()) return error_response(403, QString::fromUtf8(OTHER_OWNER));
            store_.save_cover(id_, cover);
            return json_response(200, Json{{"cover",
                                             {{"checksum", cover.checksum.toStdString()},
                                              {"width", cover.width},
                                              {"height", cover.height},
                                              {"size", png->size()}}}});
        });
    }

    Response load_cover() {
        const QString checksum = request_.query_value(QStringLiteral("checksum"));
        return db::read_transaction(database_, [&] {
            if (foreign()) return error_response(403, QString::fromUtf8(OTHER_OWNER));
            // Looked up by book and checksum together, so a checksum that was saved only for
            // another book answers 404 here.
            const std::optional<PublishingCover> cover = store_.cover(id_, checksum);
            if (!cover) return error_response(404, QStringLiteral("No cover with this checksum is saved for this book."));
            return json_response(200, Json{{"cover", cover->png.toBase64().toStdString()},
                                           {"checksum", cover->checksum.toStdString()},
                                           {"width", cover->width},
                                           {"height", cover->height},
                                           {"size", cover->png.size()}});
        });
    }

    // Works in three steps: a read transaction looks for an earlier try, then the package is
    // checked and kept with no transaction open, then a write transaction stores the result. The
    // owner and the stored operation are tested again in the last step, because either may have
    // changed while the package was being checked.
    Response prepare() {
        const std::optional<Json> parsed = body();
        if (!parsed) return publishing_refusal("The request body must be a JSON object.");
        const std::optional<QString> operation_id = operation_id_of(*parsed);
        if (!operation_id) return publishing_refusal("The operation id must be a UUID.");
        const Json& text = json_member(*parsed, "package", null_json());
        const std::optional<QByteArray> package =
            text.is_string() ? strict_base64(QByteArray::fromStdString(text.get<std::string>())) : std::nullopt;
        if (!package) return publishing_refusal("The Read edition must be standard Base64.");
        const Json& draft_revision = json_member(*parsed, "draftRevision", null_json());
        const Json& base_version = json_member(*parsed, "baseVersion", null_json());
        const Json& base_number = json_member(*parsed, "baseNumber", null_json());
        // Stands for the edition from here on: it tells a retry from a different edition under the
        // same id, and names the kept package.
        const QString sha256 = QString::fromLatin1(sha256_hex(*package));

        // A retry of the same operation with the same edition answers what is stored.
        const std::optional<Response> retry = db::read_transaction(database_, [&]() -> std::optional<Response> {
            if (foreign()) return error_response(403, QString::fromUtf8(OTHER_OWNER));
            const std::optional<PublishingOperation> stored = store_.operation(*operation_id);
            // None means that nothing is stored under this id and the work goes on; a Response
            // ends the request.
            if (!stored) return std::nullopt;
            // Operation ids are unique over all books and accounts, so owning this book does not
            // yet prove that the stored operation is about it. The hash keeps an id used again
            // with other bytes from getting the older edition's result.
            if (stored->account_id != account_.id || stored->publication_id != id_ || stored->package_sha256 != sha256) {
                return error_response(409, QStringLiteral("This operation id already belongs to another Read edition. "
                                                          "Prepare the edition again."));
            }
            // Answers the operation in whatever state it has reached, even "published" or
            // "cancelled". The draft revision and base version are not compared, so a client that
            // lost the first answer gets it even if the draft has moved on since.
            return json_response(200, operation_record(*stored));
        });
        if (retry) return *retry;

        PublishingOperation operation;
        operation.id = *operation_id;
        operation.publication_id = id_;
        operation.account_id = account_.id;
        operation.package_sha256 = sha256;
        operation.draft_revision = draft_revision;
        operation.base_version = base_version;
        // A number that is missing, null or not an integer counts as 0.
        operation.base_number = base_number.is_number_integer() ? base_number.get<qint64>() : 0;
        operation.created_at = now();
        const PackageCheck check = check_package(*package, id_);
        if (check.manifest) {
            operation.state = QStringLiteral("ready");
            operation.version = json_text(*check.manifest, "version");
            // Comes before the operation is stored, because activate opens the package by this
            // hash; the other order could leave a "ready" operation with nothing to open.
            keep_package(state_, sha256, *package);
        } else {
            // A refused edition is still stored and answered with 200, so a later status request
            // can show the reason too.
            operation.state = QStringLiteral("validation_failed");
            operation.validation = Json::array({Json{{"message", check.refusal.toStdString()}}});
        }
        return db::write_transaction(database_, [&] {
            if (claimed_by_other()) return error_response(403, QString::fromUtf8(OTHER_OWNER));
            // Another request with the same id may have stored its row since the first lookup.
            // save_operation replaces the whole row, so without this test a late retry could turn
            // a published or cancelled operation back into "ready".
            if (const std::optional<PublishingOperation> raced = store_.operation(operation.id)) {
                if (raced->account_id != account_.id || raced->publication_id != id_ || raced->package_sha256 != sha256) {
                    return error_response(409, QStringLiteral("This operation id already belongs to another Read edition. "
                                                              "Prepare the edition again."));
                }
                return json_response(200, operation_record(*raced));
            }
            // Only an edition that can go live must match the current draft and live version; a
            // refused one is recorded whatever they are.
            if (operation.state == QLatin1String("ready")) {
                const std::optional<PublishingDraft> stored = store_.draft(id_);
                const Json current_revision = stored ? stored->revision : Json(nullptr);
                // The null test matters when both sides are null: the comparison alone would let
                // an edition through for a book with no saved draft.
                if (current_revision.is_null() || draft_revision != current_revision) return publishing_conflict(DRAFT_CHANGED);
                if (base_version != live_version(store_.live(id_))) return publishing_conflict(LIVE_CHANGED);
            }
            store_.save_operation(operation);
            return json_response(200, operation_record(operation));
        });
    }

    // The owner's operation of this book, or none.
    std::optional<PublishingOperation> own_operation(const QString& id) {
        // A malformed id, an unknown one and one of another account or book all give none, so the
        // callers answer them with the same 404.
        const std::optional<QString> normalized = normalized_uuid(id);
        if (!normalized) return std::nullopt;
        std::optional<PublishingOperation> operation = store_.operation(*normalized);
        if (!operation || operation->account_id != account_.id || operation->publication_id != id_) return std::nullopt;
        return operation;
    }

    Response read_operation(const QString& id) {
        return db::read_transaction(database_, [&] {
            if (foreign()) return error_response(403, QString::fromUtf8(OTHER_OWNER));
            const std::optional<PublishingOperation> operation = own_operation(id);
            return operation ? json_response(200, operation_record(*operation)) : unknown_operation();
        });
    }

    // Runs `change` on the owner's operation that the body names, in one write transaction.
    Response with_operation(const std::function<Response(PublishingOperation&)>& change) {
        const std::optional<Json> parsed = body();
        if (!parsed) return publishing_refusal("The request body must be a JSON object.");
        const std::optional<QString> id = operation_id_of(*parsed);
        if (!id) return publishing_refusal("The operation id must be a UUID.");
        return db::write_transaction(database_, [&] {
            // Compares the owner without claiming, so a cancel or activate on a book nobody has
            // written for ends as an unknown operation and does not make the caller its owner.
            if (foreign()) return error_response(403, QString::fromUtf8(OTHER_OWNER));
            std::optional<PublishingOperation> operation = own_operation(*id);
            // `change` works on a copy in memory; what it alters is kept only if it calls
            // save_operation itself.
            return operation ? change(*operation) : unknown_operation();
        });
    }

    // Can be repeated: an operation that has ended is answered as it stands, with 200. A cancel
    // that comes after activate thus returns "published" and leaves the live record alone, so the
    // client must read the state.
    Response cancel() {
        return with_operation([&](PublishingOperation& operation) {
            if (!operation_ended(operation.state)) {
                operation.state = QStringLiteral("cancelled");
                store_.save_operation(operation);
            }
            return json_response(200, operation_record(operation));
        });
    }

    // Moves a "ready" operation to "published" once; a second activate of the same operation finds
    // the new state and gets a 409. The live record, the operation and the book's row are written
    // in the same transaction.
    Response activate() {
        return with_operation([&](PublishingOperation& operation) {
            if (operation.state != QLatin1String("ready")) {
                return error_response(409, QStringLiteral("This publishing operation is %1 and cannot be activated.")
                                               .arg(operation.state));
            }
            const Json live = store_.live(id_);
            // Compared again because time has passed since prepare. Two operations can be ready on
            // the same live version; activating the first changes the version id, so the second is
            // refused here.
            if (operation.base_version != live_version(live)) return publishing_conflict(LIVE_CHANGED);
            const zip::Archive archive = zip::Archive::open_file(package_path(state_, operation.package_sha256));
            // Stays a null array when the edition has no cover.png, which publish_row tells apart
            // from a cover with bytes.
            QByteArray cover;
            Json manifest = Json::object();
            for (const zip::Entry& entry : archive.entries()) {
                if (entry.name == "cover.png") cover = archive.read(entry);
                // A manifest that does not parse becomes an empty object, so the lookups of title
                // and project id below still have an object to search.
                if (entry.name == "manifest.json") manifest = parse_json(archive.read(entry), 32).value_or(Json::object());
            }
            // Counted from the live record, not from the client's base number: with nothing live
            // this is 0 and the edition becomes number 1; after a live number 4 it becomes 5.
            const qint64 previous = live.is_object() && json_member(live, "versionNumber", null_json()).is_number_integer()
                                        ? live["versionNumber"].get<qint64>()
                                        : 0;
            const QString moment = now();
            // `version` comes from the edition's manifest, while `currentVersionId` is new at each
            // activation. Publishing an edition with the same version again therefore still
            // changes the id that clients must send as their base.
            const Json record{{"publicationId", id_.toStdString()},
                              {"version", operation.version.toStdString()},
                              {"status", "published"},
                              {"currentVersionId", uid().toStdString()},
                              {"publishedAt", moment.toStdString()},
                              {"packageSha256", operation.package_sha256.toStdString()},
                              {"versionNumber", previous + 1},
                              {"projectId", json_text(manifest, "projectId").toStdString()}};
            operation.state = QStringLiteral("published");
            // The operation keeps its own copy, so its status still shows what it published after
            // a later edition has replaced the live record.
            operation.publication = record;
            store_.save_operation(operation);
            store_.set_live(id_, account_.id, record);
            // Must come before the lookup below: on a first publication this call creates the row
            // that the listing is then set on.
            store_.publish_row(id_, account_.id, json_text(manifest, "title"), cover, moment);
            // Manage Listing opens on what the author just published; a page still open on the
            // earlier listing is refused by the new revision.
            if (std::optional<Publication> row = state_.store().publication(account_.id, id_)) {
                state_.store().set_publication_listing(id_, published_listing(manifest, row->listing), row->revision + 1);
            }
            notification_store::publication_activated(database_, account_.id, id_, json_text(manifest, "projectId"),
                                                      json_text(manifest, "title"));
            return json_response(200, operation_record(operation));
        });
    }

    // The request, state and account are borrowed from publishing_request, which keeps them alive
    // until handle returns.
    const Request& request_;
    ServiceState& state_;
    const Account& account_;
    QString id_;
    // Declared before `store_` because members are initialised in the order of declaration and the
    // store is built from this connection.
    db::Connection& database_;
    PublishingStore store_;
};

}  // namespace

// Looks at the first two segments only, so a bare "/v1/publishing" counts as well;
// publishing_request answers that with a 404 once the account is known.
bool is_publishing_path(const QStringList& segments) {
    return segments.size() >= 2 && segments[0] == QLatin1String("v1") && segments[1] == QLatin1String("publishing");
}

// The action is the fourth segment, after "v1", "publishing" and the book id. A shorter path gives
// an empty action and the general limit. The method plays no part, so a GET of the cover has the
// cover's limit too.
qsizetype publishing_body_cap(const QStringList& segments) {
    const QString action = segments.value(3);
    if (action == QLatin1String("prepare")) return MAX_PREPARE_BODY_BYTES;
    if (action == QLatin1String("cover")) return MAX_COVER_BODY_BYTES;
    return MAX_BODY_BYTES;
}

namespace {

QString local_package(const ServiceState& state, const QString& sha256) {
    return QDir(state.settings().data_dir).filePath(QStringLiteral("publishing/packages/%1.pmr").arg(sha256));
}

void write_package(const QString& path, const QByteArray& package) {
    // The name is the hash of the content, so a file already there holds the same edition and is
    // not written again.
    if (QFileInfo::exists(path)) return;
    // The folder has to exist before the file can be written into it.
    make_private_folder(QFileInfo(path).absolutePath());
    write_file_atomically(path, package);
}

}  // namespace

QString package_path(ServiceState& state, const QString& sha256) {
    const QString path = local_package(state, sha256);
    Store& store = state.store();
    // Without PostgreSQL the file is the only copy, so the path is returned without looking
    // whether the file exists.
    if (!store.postgresql() || QFileInfo::exists(path)) return path;
    // When the database has no such package either, nothing is written and the path still goes
    // back, so a returned path is no proof of a file.
    if (const std::optional<QByteArray> package = PublishingStore(store.database()).package(sha256)) write_package(path, *package);
    return path;
}

// With PostgreSQL the package goes into the database first and then into the local file. Keeping
// the same package twice changes nothing in either place.
void keep_package(ServiceState& state, const QString& sha256, const QByteArray& package) {
    Store& store = state.store();
    if (store.postgresql()) PublishingStore(store.database()).save_package(sha256, package);
    write_package(local_package(state, sha256), package);
}

Response publishing_request(const Request& request, const QStringList& segments, ServiceState& state) {
    const std::optional<QString> owner = bearer_account(request, state);
    if (!owner) return error_response(401, QStringLiteral("Please sign in again: the session is missing or has expired."));
    const std::optional<Account> account = state.store().account_by_id(*owner);
    if (!account) return error_response(401, QStringLiteral("This account is no longer available."));
    // Tested on each request, so disabling an account also stops a token that still resolves to
    // it.
    if (account->disabled()) return error_response(401, QStringLiteral("This Evrelle account has been disabled."));
    // Makes sure there is a book id to read at index 2 and at least one segment left for handle.
    if (segments.size() < 4) return missing_path();
    const std::optional<QString> publication_id = normalized_uuid(segments[2]);
    if (!publication_id) return publishing_refusal("The publication id must be a UUID.");
    PublishingRoutes routes(request, state, *account, *publication_id);
    return routes.handle(segments.mid(3));
}

}  // namespace evrelle::service
