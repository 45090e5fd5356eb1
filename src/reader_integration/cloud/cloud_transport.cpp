/*
 * Carries one account's beta writes to the cloud service and keeps pending ones in a SQLite
 * journal, so unfinished work outlives the process. queue_snapshot works locally: it checks a
 * saved snapshot, then records its route and, where needed, the invitation body to send. request
 * journals a write before sending it and removes the row once it succeeds. Each request compares
 * the stored login with the session taken by the constructor or begin, so work stops when the
 * account changes. pages walks cursor listings through request.
 */
#include "reader_integration/cloud/cloud_transport.h"

#include "accounts/account_client.h"
#include "accounts/account_error.h"
#include "accounts/reliability.h"
#include "accounts/url_encoding.h"
#include "common/clock.h"
#include "common/digest.h"
#include "common/error.h"
#include "common/json_writer.h"
#include "common/words.h"
#include "reader_integration/cloud/cloud_rows.h"
#include "reader_integration/document/cover_preview.h"
#include "reader_integration/reader_service.h"
#include "reader_integration/reader_store.h"

#include <QDir>
#include <QRegularExpression>
#include <map>
#include <set>

namespace evrelle::reader {

using accounts::AccountError;

namespace {

// Every primary key starts with owner, so several accounts can share the file without their rows
// colliding. IF NOT EXISTS skips a table that is already there, so a column added here does not
// reach an existing journal.
const char* const CLOUD_TABLES[] = {
    "CREATE TABLE IF NOT EXISTS enrollments (owner TEXT, snapshot TEXT, payload TEXT, PRIMARY KEY (owner, snapshot))",
    "CREATE TABLE IF NOT EXISTS attempts (owner TEXT, operation TEXT, state TEXT, failures INTEGER, retry_at REAL, "
    "status INTEGER, path TEXT, body TEXT, error TEXT, PRIMARY KEY (owner, operation))",
    "CREATE TABLE IF NOT EXISTS snapshots (owner TEXT, id TEXT, invitation TEXT, reader TEXT, document TEXT, sha TEXT, "
    "PRIMARY KEY (owner, id))",
    "CREATE TABLE IF NOT EXISTS cursors (owner TEXT, invitation TEXT, sequence TEXT, PRIMARY KEY (owner, invitation))",
    "CREATE TABLE IF NOT EXISTS comments (owner TEXT, invitation TEXT, id TEXT, PRIMARY KEY (owner, id))",
    "CREATE TABLE IF NOT EXISTS actions (owner TEXT, invitation TEXT, id TEXT, sha TEXT, PRIMARY KEY (owner, id))",
    "CREATE TABLE IF NOT EXISTS receipts (owner TEXT, invitation TEXT, sequence TEXT, sha TEXT, "
    "PRIMARY KEY (owner, invitation, sequence))",
};

using cloud::fail;

[[noreturn]] void refuse(const char* message) { throw ValueError(message); }

QString ordered_text(const OrderedJson& object, const char* key) {
    if (!object.is_object()) return {};
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? to_qstring(found->get_ref<const std::string&>()) : QString();
}

// The operation id: the path followed by the body written with sorted keys and spaced separators.
QString operation_id(const QString& path, const OrderedJson& data) {
    // Sorted keys make the id depend on content alone: {"b":1,"a":2} and {"a":2,"b":1} give one id
    // for the same path, so a repeated write finds its earlier attempt. Changing this format would
    // cut pending writes off from their rows.
    QByteArray bytes = path.toUtf8();
    bytes += QByteArray::fromStdString(write_json(data, JsonStyle::sorted_spaced()));
    return QString::fromLatin1(sha256_hex(bytes));
}

}  // namespace

// A missing or wrongly typed member counts as unconfirmed. The type test must precede get_ref,
// which throws on a non-string; a size of 12.0 fails because it is not an integer.
bool confirms_digest(const Json& answer, const PayloadHash& digest) {
    const Json& size = json_member(answer, "size", null_json());
    const Json& sha = json_member(answer, "sha256", null_json());
    return sha.is_string() && sha.get_ref<const std::string&>() == digest.sha256.toStdString() &&
           size.is_number_integer() && size.get<long long>() == digest.size;
}

bool invitation_shaped(const QString& text) {
    static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
    return shape.match(text).hasMatch();
}

bool sequence_shaped(const QString& text) {
    static const QRegularExpression shape(QStringLiteral("^[0-9]{16}$"));
    return shape.match(text).hasMatch();
}

// Recursive, so a thread that already holds the lock can take it again without deadlocking.
std::recursive_mutex& sync_lock() {
    static std::recursive_mutex lock;
    return lock;
}

// Holds references to the service and the client, so both must outlive the transport. If nobody is
// signed in here, the session stays empty and requests fail until begin or adopt_session sets it.
CloudBetaTransport::CloudBetaTransport(const ReaderService& service, BetaClient& client, QString account_id)
    : service_(service), client_(client), account_id_(std::move(account_id)),
      path_(QDir(service.store().directory()).filePath(QString::fromLatin1(CLOUD_JOURNAL_FILE))) {
    session_ = current_session();
    sqlite::guarded([&] {
        SQLite::Database database = connect();
        for (const char* statement : CLOUD_TABLES) database.exec(statement);
    });
}

const ReaderStore& CloudBetaTransport::store() const { return service_.store(); }

SQLite::Database CloudBetaTransport::connect() const {
    return sqlite::open_writable(path_, CLOUD_BUSY_TIMEOUT_MS, true, false);
}

// Empty means no refresh token or a login marked signed out; 0 means a token without a stored
// login; otherwise the value is the login's generation. The 0 is a real session and can pass
// _check_session.
std::optional<quint64> CloudBetaTransport::current_session() {
    // The session is the stored login, not its token: the client rotates the refresh token at every
    // exchange, and another job's exchange is the same author still signed in.
    if (!client_.refresh_token()) return std::nullopt;
    const std::optional<BetaClient::Login> login = client_.stored_login();
    if (!login) return 0;
    if (!login->signed_in) return std::nullopt;
    return login->generation;
}

void CloudBetaTransport::_check_session() {
    const std::optional<quint64> now = current_session();
    // The !session_ test is needed because two empty optionals compare equal: without it, a
    // transport made while signed out would pass.
    if (!session_ || now != session_) throw AccountError(QStringLiteral("Your account changed. Sign in again."), 401);
}

void CloudBetaTransport::adopt_session() { session_ = current_session(); }

QString CloudBetaTransport::begin() {
    const QString token = client_.bearer_token();
    const Json account = client_.request(client_.endpoint() + QStringLiteral("/v1/account"), std::nullopt, token,
                                         BETA_RESPONSE_CAP);
    const Json& verified = json_member(account, "emailVerified", null_json());
    // A non-boolean value such as the string "true" counts as unverified. The session is adopted
    // only after this check, so a failure leaves the earlier one in place.
    if (cloud::text_member(account, "accountId") != account_id_ || !verified.is_boolean() || !verified.get<bool>())
        throw AccountError(QStringLiteral("Your beta account changed or needs email verification. Sign in again."));
    adopt_session();
    return token;
}

Json CloudBetaTransport::request(const QString& token, const QString& path, const std::optional<OrderedJson>& data,
                                 bool large) {
    _check_session();
    const QString operation = data ? operation_id(path, *data) : QString();
    if (data) {
        // The check and the "sending" mark share one transaction. Throws here come before the try
        // block, so a refused or waiting write does not gain another failure.
        write([&](SQLite::Database& database) {
            const std::optional<cloud::Attempt> row = cloud::attempt(database, account_id_, operation);
            if (row && row->state == u"rejected")
                throw AccountError(QString::fromLatin1(REJECTED_MESSAGE), row->status);
            // force skips an ordinary wait but not one that followed a 429. With retry_at 30
            // seconds ahead, a forced call resends after a 500 but still throws after a 429.
            if (row && row->retry_at > unix_now() && (!force || row->status == 429))
                throw AccountError(QString::fromLatin1(WAITING_MESSAGE));
            cloud::Attempt sending;
            sending.state = QStringLiteral("sending");
            sending.failures = row ? row->failures : 0;
            cloud::store_attempt(database, account_id_, operation, sending, path, *data);
        });
    }
    try {
        Json answer;
        if (data && path == u"/v1/invitations")
            answer = client_.send_invitation(*data, token);
        else
            answer = client_.request(client_.endpoint() + path, data, token, large ? MAX_BETA_RESPONSE : BETA_RESPONSE_CAP);
        // The login may have changed during the call. The answer is then withheld, and a write is
        // recorded as failed even though the service may have accepted it.
        _check_session();
        if (data) {
            write([&](SQLite::Database& database) { cloud::delete_attempt(database, account_id_, operation); });
        }
        return answer;
    } catch (const std::exception& failure) {
        if (!data) throw;
        const auto* account = dynamic_cast<const AccountError*>(&failure);
        write([&](SQLite::Database& database) {
            // retry_delay gets the count before this failure, while the row stores it with this
            // one added: the first failure passes 0 and stores 1, the second passes 1 and stores
            // 2. The stored status feeds the 429 test above.
            const std::optional<cloud::Attempt> row = cloud::attempt(database, account_id_, operation);
            const int failures = row ? row->failures : 0;
            cloud::Attempt failed;
            failed.state = accounts::failure_state(failure);
            failed.failures = failures + 1;
            failed.retry_at = unix_now() + accounts::retry_delay(failures, account ? account->retry_after : std::nullopt);
            failed.status = account ? account->status : std::nullopt;
            failed.error = error_text(failure);
            cloud::store_attempt(database, account_id_, operation, failed, path, *data);
        });
        throw;
    }
}

void CloudBetaTransport::queue_snapshot(const QString& snapshot_id, const std::optional<QString>& email,
                                        const std::optional<QString>& invitation) {
    const ReaderStore& journal = store();
    const std::optional<OrderedJson> snapshot = journal.snapshot(snapshot_id);
    if (!snapshot || ordered_text(*snapshot, "author_id") != journal.author_id())
        refuse("Save the beta snapshot before sending it to the cloud.");
    // Measures the key-sorted form that payload_hash digests, not the stored key order; exactly
    // 8388608 bytes is still accepted.
    if (payload_hash(*snapshot).size > MAX_BETA_SNAPSHOT) refuse("This manuscript exceeds the 8 MiB cloud delivery limit.");
    const QString document = ordered_text(*snapshot, "document_id");
    const QString reader = ordered_text(*snapshot, "reader_id");
    if (journal.beta_removal(document)) refuse("This beta read is awaiting removal or has been removed.");
    if (const auto project = journal.beta_project(document); project && project->state != u"active")
        refuse("Reopen this beta project before enrolling cloud delivery.");
    for (const BetaReader& saved : journal.beta_readers(document))
        if (saved.id == reader && saved.paused) refuse("Resume this reader before enrolling cloud delivery.");
    std::optional<QString> display_name;
    // A name that merely repeats the contact's email is not treated as a display name, so
    // readerDisplayName is left out.
    for (const ReaderContact& contact : journal.readers())
        if (contact.id == reader && contact.name != contact.email.value_or(QString())) display_name = contact.name;
    if (invitation && !invitation_shaped(*invitation)) refuse("Invalid cloud invitation.");

    std::optional<OrderedJson> body;
    if (!invitation) {
        const QString address = email.value_or(QString()).trimmed();
        if (!accounts::email_address_shaped(address)) refuse("Enter a valid reader email.");
        body = OrderedJson::object();
        (*body)["email"] = address.toLower().toStdString();
        (*body)["documentId"] = document.toStdString();
        (*body)["documentTitle"] = ordered_text(*snapshot, "document_title").toStdString();
        (*body)["author"] = ordered_text(*snapshot, "author_name").toStdString();
        // Counted as the author's own count is, so the invitation tells the reader the same number.
        (*body)["wordCount"] = count_words(ordered_text(*snapshot, "content"));
        if (display_name) (*body)["readerDisplayName"] = display_name->toStdString();
        const auto info = snapshot->find("beta_info");
        const OrderedJson beta = info != snapshot->end() && info->is_object() ? *info : OrderedJson::object();
        if (const QString cover = ordered_text(beta, "cover_base64"); !cover.isEmpty()) {
            if (const auto preview = cover_preview(QByteArray::fromBase64(cover.toLatin1())))
                (*body)["cover"] = preview->toStdString();
        }
        // Each pair is the key sent and the beta_info key it is read from, so specific_request
        // goes out as feedback.
        const std::pair<const char*, const char*> extras[] = {
            {"genre", "genre"}, {"deadline", "deadline"}, {"feedback", "specific_request"}, {"description", "welcome_message"}};
        for (const auto& [key, source] : extras)
            if (const QString value = ordered_text(beta, source); !value.isEmpty()) (*body)[key] = value.toStdString();
    }

    write([&](SQLite::Database& database) {
        const std::optional<cloud::Route> existing = cloud::route(database, account_id_, snapshot_id);
        if (existing && !existing->invitation.isEmpty() && invitation && *invitation != existing->invitation)
            fail("This beta snapshot already belongs to another cloud invitation.");
        if (!existing) {
            cloud::Route made{snapshot_id, invitation.value_or(QString()), reader, document, {}};
            cloud::insert_route(database, account_id_, made);
        }
        // Once the route has an invitation, no enrollment is stored, so queueing the same snapshot
        // again does not enroll it a second time.
        if (body && (!existing || existing->invitation.isEmpty()))
            cloud::insert_enrollment(database, account_id_, snapshot_id, *body);
    });
}

void CloudBetaTransport::pages(const QString& token, const QString& path, const char* key,
                               const std::optional<QString>& cursor, const std::function<void(const Json&)>& row) {
    // Holds the starting cursor and each later one, so a service that repeats a cursor causes an
    // error rather than a loop.
    std::set<QString> seen;
    std::optional<QString> next = cursor;
    if (next) seen.insert(*next);
    for (int page = 0; page < MAX_BETA_PAGES; ++page) {
        QString address = path;
        if (next) address += (path.contains(u'?') ? u'&' : u'?') + QStringLiteral("cursor=") + accounts::percent_encoded(*next);
        const Json answer = request(token, address);
        const Json& rows = json_member(answer, key, null_json());
        if (!rows.is_array()) fail("The cloud returned an invalid beta page.");
        // The whole page is checked first, so one bad item keeps all of its rows from `row`;
        // earlier pages have already been handed over.
        for (const Json& item : rows)
            if (!item.is_object()) fail("The cloud returned an invalid beta page.");
        for (const Json& item : rows) row(item);
        const Json& following = json_member(answer, "nextCursor", null_json());
        // A null or absent nextCursor ends the listing; an empty string or a non-string is an
        // error instead.
        if (following.is_null()) return;
        const QString text = following.is_string() ? json_text(following) : QString();
        if (text.isEmpty() || !seen.insert(text).second) fail("The cloud returned an invalid beta cursor.");
        next = text;
    }
    // Reached when page 100 still names a further cursor, after its rows were handed over. A
    // listing that ends on page 100 returns normally above.
    fail("Cloud beta history exceeds this Sync limit.");
}

}  // namespace evrelle::reader
