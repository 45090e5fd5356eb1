/*
 * Stores notifications as one JSON record per account and id, and beside them the cursor each
 * device has confirmed. The functions for comments, announcements and publications build an id and
 * hand write a callback; write loads or starts the record, runs the callback and saves the result
 * under the account's next sequence. Since the ids come from the document, announcement or book, a
 * repeated event updates its record instead of adding one. The sequence has its own column and is
 * put into the JSON on reading.
 */
#include "service/notification_store.h"

#include "common/clock.h"
#include "service/beta_store.h"
#include "service/database.h"
#include "service/http.h"

#include <QCryptographicHash>

namespace evrelle::service::notification_store {

namespace {

// Expects the record in column 0 and the sequence in column 1, the order in which the three
// queries below select them.
Json read_notification(db::Statement& query) {
    // Written by this service from a checked object; a damaged value reads as an empty record.
    std::optional<Json> record = parse_json(query.column(0).text().toStdString(), 16);
    Json result = record && record->is_object() ? std::move(*record) : Json::object();
    // Taken from the column, so even a damaged record has its sequence and paging can move past
    // it.
    result["sequence"] = sequence_text(query.column(1).integer()).toStdString();
    return result;
}

std::string record_text(const QString& text) { return text.toStdString(); }

}  // namespace

// Saves the whole record that `change` leaves behind. A changed record gives up its old place:
// with sequences 1, 2 and 3 stored, a change to the first makes it 4, and a client at checkpoint 3
// receives just that one.
void write(db::Connection& database, const QString& account_id, const QString& id,
           const std::function<void(Json& record, bool fresh)>& change) {
    // One moment serves both stamps, so a fresh record starts with equal created_at and
    // updated_at; a stored one keeps its created_at.
    const QString moment = now();
    std::optional<Json> stored = record(database, account_id, id);
    const bool fresh = !stored;
    Json changed = stored.value_or(Json{{"schema_version", NOTIFICATION_PROTOCOL},
                                        {"recipient_user_id", record_text(account_id)},
                                        {"id", record_text(id)},
                                        {"created_at", record_text(moment)},
                                        {"action_payload", Json::object()},
                                        {"metadata", Json::object()}});
    change(changed, fresh);
    // A loaded record carries the sequence that read_notification added; saved again, it would be
    // an outdated copy of the column.
    changed.erase("sequence");
    changed["updated_at"] = record_text(moment);
    db::Statement save(database,
                           "INSERT INTO notifications(account_id, id, sequence, resolve_key, record) VALUES(?, ?, ?, ?, ?) "
                           "ON CONFLICT(account_id, id) DO UPDATE SET sequence = excluded.sequence, "
                           "resolve_key = excluded.resolve_key, record = excluded.record");
    save.bind(1, account_id);
    save.bind(2, id);
    // Reading the maximum and saving are two statements, so without the caller's write transaction
    // two writers could take the same number. An account's first record gets 0 + 1 = 1.
    save.bind(3, static_cast<long long>(latest_sequence(database, account_id) + 1));
    save.bind(4, resolve_key(id));
    save.bind(5, changed.dump());
    save.run();
}

std::optional<Json> record(db::Connection& database, const QString& account_id, const QString& id) {
    db::Statement query(database, "SELECT record, sequence FROM notifications WHERE account_id = ? AND id = ?");
    query.bind(1, account_id);
    query.bind(2, id);
    if (!query.step()) return std::nullopt;
    return read_notification(query);
}

QList<Json> after(db::Connection& database, const QString& account_id, std::int64_t after, int limit) {
    // Strictly greater, so the record at the cursor is not sent twice. The ascending order matters
    // with the limit: it leaves the newer changes for the next pull, where the reverse order would
    // skip the older ones.
    db::Statement query(database, "SELECT record, sequence FROM notifications WHERE account_id = ? AND sequence > ? "
                                      "ORDER BY sequence LIMIT ?");
    query.bind(1, account_id);
    query.bind(2, static_cast<long long>(after));
    query.bind(3, limit);
    QList<Json> found;
    while (query.step()) found.append(read_notification(query));
    return found;
}

std::optional<Json> by_resolve_key(db::Connection& database, const QString& account_id, const QString& key) {
    // The account must be part of the search: a key depends on the id alone, and the recipients of
    // one announcement share its id.
    db::Statement query(database, "SELECT record, sequence FROM notifications WHERE account_id = ? AND resolve_key = ?");
    query.bind(1, account_id);
    query.bind(2, key);
    if (!query.step()) return std::nullopt;
    return read_notification(query);
}

std::int64_t latest_sequence(db::Connection& database, const QString& account_id) {
    // An aggregate gives one row even when nothing matches, so the result of step needs no test;
    // coalesce turns the null maximum of an account without records into 0.
    db::Statement query(database, "SELECT coalesce(max(sequence), 0) FROM notifications WHERE account_id = ?");
    query.bind(1, account_id);
    query.step();
    return query.column(0).integer();
}

std::int64_t acknowledge(db::Connection& database, const QString& account_id, const QString& device_id, std::int64_t cursor) {
    // The larger cursor wins, so a late or repeated confirmation does not move a device back: 12
    // stored and 9 sent keeps 12. updated_at is renewed either way.
    db::Statement save(database,
                           "INSERT INTO notification_acks(account_id, device_id, cursor, updated_at) VALUES(?, ?, ?, ?) "
                           "ON CONFLICT(account_id, device_id) DO UPDATE SET cursor = "
                           "CASE WHEN excluded.cursor > notification_acks.cursor THEN excluded.cursor ELSE notification_acks.cursor END, "
                           "updated_at = excluded.updated_at");
    save.bind(1, account_id);
    save.bind(2, device_id);
    save.bind(3, static_cast<long long>(cursor));
    save.bind(4, now());
    save.run();
    // Read back because the upsert may have kept the stored cursor instead of the one passed in.
    db::Statement query(database, "SELECT cursor FROM notification_acks WHERE account_id = ? AND device_id = ?");
    query.bind(1, account_id);
    query.bind(2, device_id);
    query.step();
    return query.column(0).integer();
}

// The same id gives the same key each time, and the URL-safe alphabet lets the key stand as one
// path segment.
QString resolve_key(const QString& id) {
    return QString::fromLatin1(QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Adds one comment to the document's notification. The first gives "A reader commented on …"; the
// second replaces that with "Readers left 2 comments on …". The id has 14 characters of prefix and
// 43 of key.
void comment_received(db::Connection& database, const QString& inviter_id, const QString& document_id,
                      const QString& document_title) {
    // One per document, whatever the number of its readers; the id stays short for any document id.
    const QString id = QStringLiteral("beta-comments-") + resolve_key(document_id);
    write(database, inviter_id, id, [&](Json& record, bool) {
        // The running total lives in the record's own metadata. A fresh or damaged record has no
        // integer there, and counting starts at 1.
        const Json& counted = json_member(json_member(record, "metadata", null_json()), "count", null_json());
        const std::int64_t count = (counted.is_number_integer() ? counted.get<std::int64_t>() : 0) + 1;
        const QString title = document_title.trimmed().isEmpty() ? QStringLiteral("your beta read")
                                                                 : QStringLiteral("“%1”").arg(shortened(document_title.trimmed(), 200));
        record["type"] = "beta_comment_received";
        record["title"] = count == 1 ? "New reader comment" : "New reader comments";
        // The count is filled in before the title, so a title that itself contains "%1" is not
        // taken for a placeholder.
        record["body"] = record_text(count == 1 ? QStringLiteral("A reader commented on %1.").arg(title)
                                            : QStringLiteral("Readers left %1 comments on %2.").arg(count).arg(title));
        record["metadata"] = Json{{"count", count}};
        record["action_payload"] = Json{{"project_id", record_text(document_id)}};
        // Without this, a comment that arrives after the notification was read would not show as
        // new.
        record.erase("read_at");
    });
}

void beta_read_deleted(db::Connection& database, const QString& inviter_id, const QString& document_id) {
    const QString id = QStringLiteral("beta-comments-") + resolve_key(document_id);
    // A document without comments has no notification, and write would create one with a body but
    // no type or title.
    if (!record(database, inviter_id, id)) return;
    // The old body could quote the book's title. Through the new sequence clients pull the
    // replaced text; the count and a read mark stay.
    write(database, inviter_id, id, [](Json& record, bool) {
        record["body"] = record_text(QStringLiteral("Readers commented on a beta read you deleted."));
    });
}

void announcement_sent(db::Connection& database, const QString& announcement_id, const QString& title,
                       const QString& message, const QString& expires_at, const QStringList& recipients) {
    // Each recipient gets a record of their own under the same id, numbered in that account's
    // sequence.
    for (const QString& account_id : recipients) {
        write(database, account_id, QStringLiteral("announcement-") + announcement_id, [&](Json& record, bool) {
            record["type"] = "announcement";
            record["title"] = record_text(shortened(title, MAX_NOTIFICATION_TITLE));
            record["body"] = record_text(shortened(message, MAX_NOTIFICATION_BODY));
            // Without an expiry the member is absent rather than empty.
            if (!expires_at.isEmpty()) record["expires_at"] = record_text(expires_at);
            record["action_payload"] = Json{{"announcement_id", record_text(announcement_id)}};
        });
    }
}

void publication_activated(db::Connection& database, const QString& owner_id, const QString& publication_id,
                           const QString& project_id, const QString& title) {
    // One per book: a new edition brings it back as unread.
    write(database, owner_id, QStringLiteral("publication-") + publication_id, [&](Json& record, bool) {
        // A blank title falls back to "Your book", so the body still reads as a sentence.
        const QString name = title.trimmed().isEmpty() ? QStringLiteral("Your book")
                                                       : QStringLiteral("“%1”").arg(shortened(title.trimmed(), 200));
        record["type"] = "publication_published";
        record["title"] = "Your book is published";
        record["body"] = record_text(QStringLiteral("%1 is now live in Evrelle Read.").arg(name));
        // resolve_notification looks the book up by `publication_id`; `project_id` is added only
        // when there is one.
        Json payload{{"publication_id", record_text(publication_id)}};
        if (!project_id.isEmpty()) payload["project_id"] = record_text(project_id);
        record["action_payload"] = payload;
        record.erase("read_at");
    });
}

}  // namespace evrelle::service::notification_store
