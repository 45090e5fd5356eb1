/*
 * Keeps the service's notifications of one account in the local database and exchanges them with
 * the service. Pulled records are validated, stored as JSON text by owner and id, and read back
 * through in-process caches of parsed text. Each stored record also renews the owner's generation
 * token, by which the listing decides whether its last result still holds. Local marks change the
 * record and join an outbox; a sync sends that outbox, then pulls pages behind the stored cursor,
 * then acknowledges the checkpoint.
 */
#include "reader_integration/cloud/notifications.h"

#include "accounts/url_encoding.h"
#include "common/clock.h"
#include "common/digest.h"
#include "common/error.h"
#include "common/ids.h"
#include "common/json_writer.h"
#include "common/text.h"
#include "reader_integration/cloud/beta_client.h"
#include "reader_integration/cloud/cloud_rows.h"
#include "reader_integration/reader_service.h"
#include "reader_integration/reader_store.h"

#include <QTimeZone>
#include <algorithm>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>

namespace evrelle::reader {

namespace {

using cloud::text_member;

bool has(const Json& record, std::string_view key) { return !json_member(record, key, null_json()).is_null(); }

std::optional<QString> optional_column(const SQLite::Column& column) {
    if (column.isNull()) return std::nullopt;
    return sqlite::text(column);
}

// A payload that is not a readable JSON object counts as not cached: state() then skips the id,
// and merge() replaces the row without looking for local marks.
std::optional<Json> cached(SQLite::Database& database, const QString& owner, const QString& id) {
    SQLite::Statement query(database, "SELECT payload FROM account_notifications WHERE owner = ? AND id = ?");
    sqlite::bind_text(query, 1, owner);
    sqlite::bind_text(query, 2, id);
    if (!query.executeStep()) return std::nullopt;
    std::optional<Json> record = parse_json(query.getColumn(0).getString());
    if (!record || !record->is_object()) return std::nullopt;
    return record;
}

// Replaces the whole record under its id, then renews the token. Both belong in the caller's one
// write callback: without a new token rows() would go on handing out the list from before this
// write.
void store_record(SQLite::Database& database, const QString& owner, const Json& record) {
    SQLite::Statement insert(database, "INSERT OR REPLACE INTO account_notifications (owner, id, payload) VALUES (?, ?, ?)");
    sqlite::bind_text(insert, 1, owner);
    sqlite::bind_text(insert, 2, text_member(record, "id"));
    JsonStyle style;
    style.ensure_ascii = true;
    insert.bind(3, write_json(record, style));
    insert.exec();
    SQLite::Statement renew(database, "INSERT OR REPLACE INTO notification_generation (owner, token) VALUES (?, random())");
    sqlite::bind_text(renew, 1, owner);
    renew.exec();
}

bool queued(SQLite::Database& database, const QString& owner, const QString& id, const char* action) {
    SQLite::Statement query(database, "SELECT 1 FROM notification_state_outbox WHERE owner = ? AND id = ? AND action = ?");
    sqlite::bind_text(query, 1, owner);
    sqlite::bind_text(query, 2, id);
    query.bind(3, action);
    return query.executeStep();
}

// Both bounds are inclusive and count code points, not UTF-16 units: a title of 200 emoji passes
// although its QString may hold 400 units. A missing member fails even when `least` is 0.
bool text_within(const Json& record, std::string_view key, qsizetype least, qsizetype most) {
    const Json& value = json_member(record, key, null_json());
    if (!value.is_string()) return false;
    const qsizetype length = code_point_count(json_text(value));
    return length >= least && length <= most;
}

void validate(const Json& record, const QString& owner) {
    const Json& version = json_member(record, "schema_version", null_json());
    const bool valid = record.is_object() && version.is_number_integer() && version.get<long long>() == 1 &&
                       text_member(record, "recipient_user_id") == owner &&
                       json_member(record, "recipient_user_id", null_json()).is_string() &&
                       text_within(record, "id", 1, 240) && text_within(record, "title", 0, 200) &&
                       text_within(record, "body", 0, 4000) && json_member(record, "action_payload", null_json()).is_object();
    if (!valid) throw ValueError("Unsupported notification data");
    // rows() sorts by this time, so a record without a readable one is not let in.
    if (!utc_instant(text_member(record, "created_at"))) throw ValueError("Invalid notification time");
}

// A stored record read once: most records have not changed since the last listing, so their
// parsed form is kept by their stored text.
struct ParsedRecord {
    // rows() hands out pointers into this member that keep the whole ParsedRecord alive, so it
    // must not change once the record has been shared.
    Json record;
    qint64 created = 0;   // the UTC instant of `created_at`, in milliseconds
    bool listed = false;  // an object without `dismissed_at`
};

// Together with std::equal_to<>, the transparent hash lets the map be searched by string_view
// without building a std::string.
struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// Parses outside the lock, so two threads may parse the same new text at once; each returns a
// result of its own. Text that is no JSON object is kept too, with `listed` false, so it stays out
// of the list without being parsed at every read.
std::shared_ptr<const ParsedRecord> parsed_record(std::string_view text) {
    static std::mutex mutex;
    static std::unordered_map<std::string, std::shared_ptr<const ParsedRecord>, TextHash, std::equal_to<>> known;
    {
        const std::lock_guard lock(mutex);
        if (const auto found = known.find(text); found != known.end()) return found->second;
    }
    auto parsed = std::make_shared<ParsedRecord>();
    if (std::optional<Json> record = parse_json(text); record && record->is_object()) {
        parsed->record = std::move(*record);
        parsed->listed = !has(parsed->record, "dismissed_at");
        const std::optional<QDateTime> created = utc_instant(text_member(parsed->record, "created_at"));
        parsed->created = created ? created->toMSecsSinceEpoch() : 0;
    }
    const std::lock_guard lock(mutex);
    // Bounded: texts of changed records are never asked for again.
    if (known.size() >= 20000) known.clear();
    known.emplace(std::string(text), parsed);
    return parsed;
}

}  // namespace

// Recursive, so a thread that already holds it can still call sync(), which locks it again.
std::recursive_mutex& notification_lock() {
    static std::recursive_mutex lock;
    return lock;
}

// A time of 10:00 at offset +02:00 gives 08:00 UTC, and 10:00 without an offset gives 10:00 UTC:
// setTimeZone keeps the clock reading, where toUTC() alone would shift it by the machine's own
// offset.
std::optional<QDateTime> utc_instant(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    QDateTime moment = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!moment.isValid()) return std::nullopt;
    // A time without an offset is taken as UTC, as the service writes its times.
    if (moment.timeSpec() == Qt::LocalTime) moment.setTimeZone(QTimeZone::utc());
    return moment.toUTC();
}

// Keeps a reference to the store, which must outlive the cache and its copies.
NotificationCache::NotificationCache(const ReaderStore& store, QString account_id)
    : store_(store), owner_(std::move(account_id)) {}

std::vector<std::shared_ptr<const Json>> NotificationCache::rows() const {
    // The bell lists the cache at every refresh: while the owner's token stands, the list of the
    // last read is handed out again without reading a payload.
    struct Listed {
        qint64 token = 0;
        std::vector<std::shared_ptr<const Json>> records;
    };
    static std::mutex mutex;
    static std::unordered_map<QString, Listed> listed;
    // The map is shared by all caches in the process, so the key names both store and owner.
    const QString key = store_.path() + QChar(u'\n') + owner_;
    std::optional<qint64> token;
    std::vector<std::shared_ptr<const ParsedRecord>> found;
    const bool reused = store_.read([&](SQLite::Database& database) {
        // The token is read before the payloads: should a write fall in between, the list is
        // remembered under the older token and the next call reads again, instead of keeping old
        // records under a new token.
        SQLite::Statement current(database, "SELECT token FROM notification_generation WHERE owner = ?");
        sqlite::bind_text(current, 1, owner_);
        if (current.executeStep()) token = current.getColumn(0).getInt64();
        if (token) {
            const std::lock_guard lock(mutex);
            if (const auto hit = listed.find(key); hit != listed.end() && hit->second.token == *token) return true;
        }
        SQLite::Statement query(database, "SELECT payload FROM account_notifications WHERE owner = ?");
        sqlite::bind_text(query, 1, owner_);
        while (query.executeStep()) {
            const SQLite::Column column = query.getColumn(0);
            // The view points into SQLite's own memory and holds only until the next step; the
            // parse map keeps its own copy of the text.
            std::shared_ptr<const ParsedRecord> parsed =
                parsed_record(std::string_view(static_cast<const char*>(column.getBlob()), size_t(column.getBytes())));
            if (parsed->listed) found.push_back(std::move(parsed));
        }
        return false;
    });
    const std::lock_guard lock(mutex);
    if (reused) return listed[key].records;
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a->created > b->created; });
    std::vector<std::shared_ptr<const Json>> records;
    records.reserve(found.size());
    // The aliasing constructor: each pointer leads to the inner JSON but shares ownership of the
    // whole ParsedRecord, so no JSON is copied and a cleared parse map does no harm.
    for (auto& row : found) records.emplace_back(row, &row->record);
    if (token) listed[key] = Listed{*token, records};
    else listed.erase(key);
    return records;
}

namespace {

// The instant of an expiry text in milliseconds, none when unreadable. The bell asks for every
// notification at every repaint and a few expiry texts repeat across them, so each is read once.
std::optional<qint64> expiry_instant(const std::string& text) {
    static std::mutex mutex;
    static std::unordered_map<std::string, std::optional<qint64>> known;
    {
        const std::lock_guard lock(mutex);
        if (const auto found = known.find(text); found != known.end()) return found->second;
    }
    const std::optional<QDateTime> instant = utc_instant(QString::fromStdString(text));
    const std::optional<qint64> milliseconds =
        instant ? std::optional<qint64>(instant->toMSecsSinceEpoch()) : std::nullopt;
    const std::lock_guard lock(mutex);
    if (known.size() >= 4096) known.clear();
    known.emplace(text, milliseconds);
    return milliseconds;
}

}  // namespace

bool NotificationCache::unread(const Json& record, const std::optional<QDateTime>& now_) {
    if (has(record, "read_at") || has(record, "acted_at") || has(record, "dismissed_at")) return false;
    const Json& expiry = json_member(record, "expires_at", null_json());
    if (!expiry.is_string()) return true;
    const std::optional<qint64> expires = expiry_instant(expiry.get_ref<const std::string&>());
    if (!expires) return true;
    // The comparison is strict: with an expiry of 1000 ms a record is unread at 999 and no longer
    // at 1000.
    return *expires > (now_ ? now_->toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch());
}

// Stamps each record and queues its mark within one store write, so the bell can show the change
// before the service hears of it. All ids of a call share one time stamp.
void NotificationCache::state(const QStringList& ids, const QString& action) const {
    if (action != u"read" && action != u"dismiss") throw ValueError("Invalid notification action");
    const char* field = action == u"read" ? "read_at" : "dismissed_at";
    const std::string stamp = now().toStdString();
    store_.write([&](SQLite::Database& database) {
        for (const QString& id : ids) {
            std::optional<Json> record = cached(database, owner_, id);
            // An id that is not cached or already carries the mark is left alone, so repeated
            // calls neither move the first stamp nor queue the mark again.
            if (!record || has(*record, field)) continue;
            (*record)[field] = stamp;
            store_record(database, owner_, *record);
            SQLite::Statement queue(database, "INSERT OR IGNORE INTO notification_state_outbox (owner, id, action) "
                                              "VALUES (?, ?, ?)");
            sqlite::bind_text(queue, 1, owner_);
            sqlite::bind_text(queue, 2, id);
            sqlite::bind_text(queue, 3, action);
            queue.exec();
        }
    });
}

// All records are validated before the write, so one bad record leaves both the cache and the
// cursor as they were. Of two records with the same id, the later one stays.
void NotificationCache::merge(const std::vector<Json>& records, const std::optional<QString>& checkpoint) const {
    for (const Json& record : records) validate(record, owner_);
    store_.write([&](SQLite::Database& database) {
        for (Json record : records) {
            const QString id = text_member(record, "id");
            if (const std::optional<Json> previous = cached(database, owner_, id)) {
                // A local mark wins over the service's copy until the service confirmed it.
                for (const auto& [field, action] : {std::pair{"read_at", "read"}, std::pair{"dismissed_at", "dismiss"}}) {
                    // Once confirm() has removed the queued mark, the service's value is taken as
                    // it comes, even when it is null.
                    if (!queued(database, owner_, id, action)) continue;
                    const Json& mine = json_member(*previous, field, null_json());
                    if (!mine.is_null()) record[field] = mine;
                }
            }
            store_record(database, owner_, record);
        }
        // Without a checkpoint the stored position stays; sync() passes none only when there was
        // no cursor and the page was empty.
        if (!checkpoint) return;
        SQLite::Statement query(database, "SELECT cursor FROM notification_sync_state WHERE owner = ?");
        sqlite::bind_text(query, 1, owner_);
        if (!query.executeStep()) {
            // The device id is made once, with the owner's first checkpoint; the update below
            // leaves it alone.
            SQLite::Statement insert(database, "INSERT INTO notification_sync_state (owner, cursor, ack, device) "
                                               "VALUES (?, ?, ?, ?)");
            sqlite::bind_text(insert, 1, owner_);
            sqlite::bind_text(insert, 2, *checkpoint);
            sqlite::bind_text(insert, 3, *checkpoint);
            sqlite::bind_text(insert, 4, uid());
            insert.exec();
        } else if (optional_column(query.getColumn(0)) != checkpoint) {
            // Reached only when the cursor changes. An unchanged checkpoint must not set `ack`
            // again, or every empty pull would send another acknowledgement.
            SQLite::Statement update(database, "UPDATE notification_sync_state SET cursor = ?, ack = ? WHERE owner = ?");
            sqlite::bind_text(update, 1, *checkpoint);
            sqlite::bind_text(update, 2, *checkpoint);
            sqlite::bind_text(update, 3, owner_);
            update.exec();
        }
    });
}

std::vector<NotificationCache::Outbox> NotificationCache::outbox() const {
    return store_.read([&](SQLite::Database& database) {
        std::vector<Outbox> found;
        SQLite::Statement query(database, "SELECT id, action FROM notification_state_outbox WHERE owner = ? ORDER BY rowid");
        sqlite::bind_text(query, 1, owner_);
        while (query.executeStep()) found.push_back({sqlite::text(query.getColumn(0)), sqlite::text(query.getColumn(1))});
        return found;
    });
}

// Deletes only the given action: with both marks queued for an id, confirming "read" leaves
// "dismiss" waiting.
void NotificationCache::confirm(const QString& action, const QStringList& ids) const {
    store_.write([&](SQLite::Database& database) {
        for (const QString& id : ids) {
            SQLite::Statement remove(database, "DELETE FROM notification_state_outbox WHERE owner = ? AND id = ? AND action = ?");
            sqlite::bind_text(remove, 1, owner_);
            sqlite::bind_text(remove, 2, id);
            sqlite::bind_text(remove, 3, action);
            remove.exec();
        }
    });
}

std::optional<NotificationCache::SyncState> NotificationCache::sync_state() const {
    return store_.read([&](SQLite::Database& database) -> std::optional<SyncState> {
        SQLite::Statement query(database, "SELECT cursor, ack, device FROM notification_sync_state WHERE owner = ?");
        sqlite::bind_text(query, 1, owner_);
        if (!query.executeStep()) return std::nullopt;
        return SyncState{optional_column(query.getColumn(0)), optional_column(query.getColumn(1)),
                         optional_column(query.getColumn(2)).value_or(QString())};
    });
}

// The comparison protects a newer checkpoint: if merge() has stored a later one since `ack` was
// sent, the row does not match and the later one still goes out.
void NotificationCache::acknowledged(const QString& ack) const {
    store_.write([&](SQLite::Database& database) {
        SQLite::Statement clear(database, "UPDATE notification_sync_state SET ack = NULL WHERE owner = ? AND ack = ?");
        sqlite::bind_text(clear, 1, owner_);
        sqlite::bind_text(clear, 2, ack);
        clear.exec();
    });
}

// Members are initialised in the order of their declaration, so `cache` and `transport` read the
// account id before `account` is moved into `account_`, which must stay declared after them.
NotificationSync::NotificationSync(const ReaderService& service, BetaClient& client, Json account)
    : cache(service.store(), text_member(account, "accountId")), transport(service, client, text_member(account, "accountId")),
      client_(client), account_(std::move(account)) {}

QString NotificationSync::fresh_token() {
    transport._check_session();
    const QString token = client_.bearer_token();
    transport.adopt_session();
    return token;
}

// Returns without a request unless the account has integer protocol 1 and a verified address. A
// throw part of the way keeps what was done: confirmed marks are gone from the outbox and merged
// pages have moved the cursor, so the next sync goes on from there.
void NotificationSync::sync() {
    const Json& protocol = json_member(account_, "notificationProtocol", null_json());
    const Json& verified = json_member(account_, "emailVerified", null_json());
    if (!protocol.is_number_integer() || protocol.get<long long>() != 1 || !verified.is_boolean() || !verified.get<bool>())
        return;
    const std::lock_guard<std::recursive_mutex> lock(notification_lock());
    const QString token = fresh_token();

    // A snapshot: marks made while the sync runs wait for the next one, and merge() still honours
    // them because it looks into the table itself.
    const std::vector<NotificationCache::Outbox> queued = cache.outbox();
    for (const char* action : {"read", "dismiss"}) {
        QStringList ids;
        for (const auto& entry : queued)
            if (entry.action == QLatin1String(action)) ids.push_back(entry.id);
        // With 120 ids the chunks hold 50, 50 and 20; mid() stops at the end of the list.
        for (qsizetype start = 0; start < ids.size(); start += NOTIFICATION_CHUNK) {
            const QStringList chunk = ids.mid(start, NOTIFICATION_CHUNK);
            OrderedJson body = OrderedJson::object();
            body["action"] = action;
            body["ids"] = OrderedJson::array();
            for (const QString& id : chunk) body["ids"].push_back(id.toStdString());
            const Json answer = transport.request(token, QStringLiteral("/v1/notifications/state"), body);
            QStringList updated;
            // Static, so the fallback outlives the loop that runs over it. A missing `updated`
            // reads as an empty list and fails the comparison.
            static const Json none = Json::array();
            for (const Json& id : json_member(answer, "updated", none))
                updated.push_back(id.is_string() ? json_text(id) : QStringLiteral("\n"));
            QStringList sent = chunk;
            // Sorting makes the order of the answer irrelevant, while a missing, foreign or
            // repeated id still differs: for a and b, the answer b, a passes and a, b, b does not.
            std::sort(updated.begin(), updated.end());
            std::sort(sent.begin(), sent.end());
            if (updated != sent) throw Error("Notification state was not confirmed");
            cache.confirm(QLatin1String(action), chunk);
        }
    }

    const std::optional<NotificationCache::SyncState> known = cache.sync_state();
    std::optional<QString> cursor = known ? known->cursor : std::nullopt;
    for (int page = 0; page < MAX_NOTIFICATION_PAGES; ++page) {
        QString path = QStringLiteral("/v1/notifications");
        if (cursor) path += QStringLiteral("?cursor=") + accounts::percent_encoded(*cursor);
        const Json answer = transport.request(token, path);
        const Json& version = json_member(answer, "schema_version", null_json());
        const Json& listed = json_member(answer, "notifications", null_json());
        if (!version.is_number_integer() || version.get<long long>() != 1 || !listed.is_array())
            throw Error("Unsupported notification format");
        // Starting from the cursor makes the first record prove that it lies behind it. Sequences
        // are compared as text and must rise strictly, so a repeated one is refused.
        std::optional<QString> last = cursor;
        std::vector<Json> records;
        for (const Json& record : listed) {
            const QString sequence = text_member(record, "sequence");
            if (!sequence_shaped(sequence) || (last && !(sequence > *last))) throw Error("Invalid notification order");
            last = sequence;
            records.push_back(record);
        }
        const Json& checkpoint = json_member(answer, "checkpoint", null_json());
        const Json& next = json_member(answer, "nextCursor", null_json());
        const std::optional<QString> checkpoint_text =
            checkpoint.is_string() ? std::optional<QString>(json_text(checkpoint)) : std::nullopt;
        // The checkpoint has to name the last sequence of the page, or the cursor just used when
        // the page is empty. Null passes only when there is neither.
        const bool checkpoint_ok = checkpoint.is_null() ? !last : checkpoint.is_string() && checkpoint_text == last;
        const bool next_ok = next.is_null() || (next.is_string() && last && json_text(next) == *last);
        if (!checkpoint_ok || !next_ok) throw Error("Invalid notification checkpoint");
        // Stores the page and its cursor before the next page is asked for, so an interrupted pull
        // resumes behind the last stored page.
        cache.merge(records, last);
        cursor = last;
        if (next.is_null() || json_text(next).isEmpty()) break;
    }

    // Read again because merge() may have set a new `ack`. One left over from an earlier sync that
    // failed here is sent as well, even if nothing was pulled.
    const std::optional<NotificationCache::SyncState> state = cache.sync_state();
    if (state && state->ack) {
        OrderedJson body = OrderedJson::object();
        body["cursor"] = state->ack->toStdString();
        body["deviceId"] = state->device.toStdString();
        const Json answer = transport.request(token, QStringLiteral("/v1/notifications/ack"), body);
        const Json& received = json_member(answer, "received", null_json());
        const Json& confirmed = json_member(answer, "cursor", null_json());
        if (!received.is_boolean() || !received.get<bool>() || !confirmed.is_string() || json_text(confirmed) < *state->ack)
            throw Error("Notification receipt was not confirmed");
        cache.acknowledged(*state->ack);
    }
}

Json NotificationSync::resolve(const QString& notification_id) {
    const QString token = fresh_token();
    return transport.request(token, QStringLiteral("/v1/notifications/") + resolve_key(notification_id) +
                                        QStringLiteral("/resolve"));
}

// The hex digest is decoded to its 32 bytes first, so the key has 43 characters once the single
// padding sign is dropped; encoding the 64 hex digits as text would give a different key.
QString resolve_key(const QString& notification_id) {
    const QByteArray digest = QByteArray::fromHex(sha256_hex(notification_id.toUtf8()));
    return QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// `made` owns a client only for this call, which is enough: the returned cache keeps the store
// reference and the account id, not the client.
std::optional<NotificationCache> current_cache(const ReaderStore& store, BetaClient* client) {
    std::unique_ptr<BetaClient> made;
    try {
        if (!client) {
            made = account_beta_client();
            client = made.get();
        }
        if (!client->refresh_token()) return std::nullopt;
        const std::optional<Json> profile = client->cached_profile();
        if (!profile) return std::nullopt;
        const QString account = text_member(json_member(*profile, "account", null_json()), "accountId");
        if (account.isEmpty()) return std::nullopt;
        return NotificationCache(store, account);
    } catch (const Error&) {
        // Painting never fails for want of an account: a client that cannot be made has no cache.
        return std::nullopt;
    }
}

}  // namespace evrelle::reader
