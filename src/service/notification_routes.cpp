/*
 * Answers the notification requests of one account: listing, marking, acknowledging and resolving.
 * notification_request is the entry point; it checks the body size and picks a handler by method,
 * segment count and last segment. Each handler checks the shape of its input before it opens a
 * transaction, then works on the records in notification_store under the account's id. A client
 * pulls pages by cursor, acknowledges the checkpoint it reached, and meets its own marks again in
 * a later pull, because a mark gives the record a new sequence.
 */
#include "service/notification_routes.h"

#include "common/clock.h"
#include "common/text.h"
#include "service/admin_store.h"
#include "service/beta_store.h"
#include "service/database.h"
#include "service/notification_store.h"
#include "service/state.h"
#include "service/store.h"

#include <QDateTime>
#include <QRegularExpression>

namespace evrelle::service {

namespace {

Response notification_refusal(const QString& sentence) { return error_response(400, sentence); }
Response no_such_notification_path() { return error_response(404, QStringLiteral("This account service path does not exist."));
}

std::string notification_text(const QString& text) { return text.toStdString(); }

// Records after the cursor, oldest change first, as many as fit a page; the checkpoint is the
// last sequence handed out (the cursor itself when nothing is new), and the next cursor is set
// only while more remain.
Response notification_page(const Request& request, Store& store, const Account& account) {
    // An absent or empty cursor starts at 0, which lies before the first record, since write
    // numbers an account's records from 1.
    const QString cursor = request.query_value(QStringLiteral("cursor"));
    const std::optional<std::int64_t> after = cursor.isEmpty() ? std::optional<std::int64_t>(0) : sequence_from(cursor);
    if (!after) return notification_refusal(QStringLiteral("The notification cursor is not valid."));
    // One record beyond the page is asked for, only to learn whether more remain: with 51 small
    // records found, 50 go out and the next cursor is the sequence of the fiftieth.
    const QList<Json> found = db::read_transaction(store.database(), [&] {
        return notification_store::after(store.database(), account.id, *after, NOTIFICATION_PAGE + 1);
    });
    Json records = Json::array();
    qsizetype bytes = 0;
    for (const Json& record : found) {
        // The extra byte is the comma between records. The rest of the answer is not counted; the
        // distance to the 256 KiB a client reads leaves room for it.
        const qsizetype size = qsizetype(record.dump().size()) + 1;
        // The first record goes in whatever its size. Otherwise a record above the byte limit
        // would give an empty page with the cursor unmoved, and the client would ask for the same
        // page again and again.
        if (records.size() == size_t(NOTIFICATION_PAGE) || (!records.empty() && bytes + size > NOTIFICATION_PAGE_BYTES)) break;
        bytes += size;
        records.push_back(record);
    }
    const Json checkpoint = records.empty() ? (cursor.isEmpty() ? Json(nullptr) : Json(notification_text(cursor))) : records.back()["sequence"];
    // Compared with what was found, not with the page size, so a page cut short by its bytes also
    // has a next cursor: 30 found and 20 kept still means more.
    const bool more = records.size() < size_t(found.size());
    return json_response(200, Json{{"schema_version", NOTIFICATION_PROTOCOL},
                                   {"notifications", records},
                                   {"checkpoint", checkpoint},
                                   {"nextCursor", more ? checkpoint : Json(nullptr)}});
}

// Sets read_at or dismissed_at on the named notifications and answers the ids the account holds.
// The whole list is checked before the transaction starts, so one bad id refuses the request with
// nothing marked. An empty list is accepted and answers an empty `updated`.
Response change_notification_state(const Request& request, Store& store, const Account& account) {
    const std::optional<Json> body = json_body(request);
    if (!body) return notification_refusal(QStringLiteral("The request body must be a JSON object."));
    const QString action = json_text(*body, "action");
    if (action != QLatin1String("read") && action != QLatin1String("dismiss")) {
        return notification_refusal(QStringLiteral("Invalid notification action"));
    }
    // A missing `ids` falls back to null, which is no array, and gets the same refusal as a list
    // that is too long.
    const Json& ids = json_member(*body, "ids", null_json());
    if (!ids.is_array() || ids.size() > size_t(MAX_NOTIFICATION_STATE_IDS)) {
        return notification_refusal(QStringLiteral("Send up to 50 notification ids."));
    }
    QStringList wanted;
    for (const Json& id : ids) {
        if (!id.is_string() || json_text(id).isEmpty() || code_point_count(json_text(id)) > 240) {
            return notification_refusal(QStringLiteral("Each notification id is a text of 1 to 240 characters."));
        }
        // An id sent twice is looked up and confirmed once, at its first place in the list, though
        // the limit above counted it twice.
        if (!wanted.contains(json_text(id))) wanted.append(json_text(id));
    }
    const std::string field = action == QLatin1String("read") ? "read_at" : "dismissed_at";
    Json updated = Json::array();
    db::write_transaction(store.database(), [&] {
        for (const QString& id : wanted) {
            const std::optional<Json> record = notification_store::record(store.database(), account.id, id);
            // An id the account does not hold is passed over without an error; the client can tell
            // by its absence from `updated`.
            if (!record) continue;
            // Marking again changes nothing, and is confirmed all the same.
            if (!record->contains(field)) {
                // write also moves the record to the account's next sequence, so the account's
                // other devices receive the mark when they pull. A repeated mark skips this, which
                // keeps the first time.
                notification_store::write(store.database(), account.id, id,
                                          [&](Json& changed, bool) { changed[field] = notification_text(now()); });
            }
            updated.push_back(notification_text(id));
        }
    });
    return json_response(200, Json{{"action", notification_text(action)}, {"updated", updated}});
}

// Records how far one device has confirmed its pulls. The answer carries the cursor that was kept,
// which can be ahead of the one sent: a device that confirmed 12 and then sends 9 is answered 12,
// written as 16 digits.
Response acknowledge_checkpoint(const Request& request, Store& store, const Account& account) {
    const std::optional<Json> body = json_body(request);
    if (!body) return notification_refusal(QStringLiteral("The request body must be a JSON object."));
    const Json& cursor_value = json_member(*body, "cursor", null_json());
    const Json& device = json_member(*body, "deviceId", null_json());
    // A cursor sent as a JSON number is refused like a missing one; only a text reaches
    // sequence_from.
    const std::optional<std::int64_t> cursor = cursor_value.is_string() ? sequence_from(json_text(cursor_value)) : std::nullopt;
    if (!cursor) return notification_refusal(QStringLiteral("The acknowledged cursor is a sequence of 16 digits."));
    static const QRegularExpression device_shape(QStringLiteral("^[A-Za-z0-9_.:{}-]{1,200}$"));
    if (!device.is_string() || !device_shape.match(json_text(device)).hasMatch()) {
        return notification_refusal(QStringLiteral("The deviceId names this installation (letters, digits, -, _, ., :)."));
    }
    return db::write_transaction(store.database(), [&]() -> Response {
        // acknowledge never lowers a stored cursor, so a value beyond the newest sequence would
        // stick and cover notifications not yet written. The test shares a transaction with the
        // store for that reason.
        if (*cursor > notification_store::latest_sequence(store.database(), account.id)) {
            return notification_refusal(QStringLiteral("The acknowledged cursor lies beyond the latest notification."));
        }
        const std::int64_t kept = notification_store::acknowledge(store.database(), account.id, json_text(device), *cursor);
        return json_response(200, Json{{"received", true}, {"cursor", notification_text(sequence_text(kept))}});
    });
}

// Expired from the exact moment on. A text that does not parse as an ISO date counts as not
// expired.
bool announcement_expired(const QString& expires_at) {
    const QDateTime moment = QDateTime::fromString(expires_at, Qt::ISODateWithMs);
    return moment.isValid() && moment <= QDateTime::currentDateTimeUtc();
}

// Where a notification leads, checked against what the service holds now.
Response resolve_notification(Store& store, const Account& account, const QString& key) {
    // 43 characters is what resolve_key gives: 32 hash bytes make 44 Base64 characters, the last
    // of them padding, which is dropped. Another shape gets the same 404 as an unknown key,
    // without a database read.
    static const QRegularExpression key_shape(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
    const auto unknown = [] { return error_response(404, QStringLiteral("No notification with this key belongs to your account.")); };
    if (!key_shape.match(key).hasMatch()) return unknown();
    // Once the record is found the answer is 200 even if its target is gone; `available` is then
    // false and `reason` tells the reader why.
    return db::read_transaction(store.database(), [&]() -> Response {
        const std::optional<Json> record = notification_store::by_resolve_key(store.database(), account.id, key);
        if (!record) return unknown();
        const QString type = json_text(*record, "type");
        const Json& payload = json_member(*record, "action_payload", null_json());
        // The default for types other than the two tested below: they are checked as beta reads,
        // by the `project_id` in their payload.
        QString action_type = QStringLiteral("open_project");
        // Left empty, it means the target is available, so a branch sets it only when something is
        // wrong.
        QString reason;
        if (type == QLatin1String("announcement")) {
            action_type = QStringLiteral("open_announcement");
            const std::optional<Announcement> announcement =
                admin_store::announcement(store.database(), json_text(payload, "announcement_id"));
            if (!announcement) reason = QStringLiteral("This announcement is no longer available.");
            else if (!announcement->expires_at.isEmpty() && announcement_expired(announcement->expires_at)) reason = QStringLiteral("This announcement has expired.");
        } else if (type == QLatin1String("publication_published")) {
            action_type = QStringLiteral("open_publication_status");
            if (!store.publication(account.id, json_text(payload, "publication_id"))) {
                reason = QStringLiteral("This publication is no longer available.");
            }
        } else if (beta_store::removal_state(store.database(), account.id, json_text(payload, "project_id")) ==
                   QStringLiteral("finished")) {
            // Its invitations' rows outlive the removal; the author is told what became of it.
            reason = QStringLiteral("This beta read was deleted.");
        } else if (!store.has_document(account.id, json_text(payload, "project_id"))) {
            // The finished removal is tested first, because a deleted document can be missing here
            // too and would get this vaguer sentence.
            reason = QStringLiteral("This beta read is no longer available.");
        }
        return json_response(200, Json{{"available", reason.isEmpty()},
                                       {"reason", reason.isEmpty() ? Json(nullptr) : Json(notification_text(reason))},
                                       {"action_type", notification_text(action_type)},
                                       {"action_payload", payload}});
    });
}

}  // namespace

// `segments` starts with the two parts of "/v1/notifications"; they are not compared here, so the
// caller must have matched them. In a resolve request segments[2] is the key. A known path with
// another method falls through to the 404.
Response notification_request(const Request& request, const QStringList& segments, ServiceState& state, const Account& account) {
    // Comes before the routing, so it covers each path; a body of exactly 64 KiB still passes.
    if (request.body.size() > MAX_NOTIFICATION_BODY_BYTES) {
        return error_response(413, QStringLiteral("The request body is larger than 64 KiB."));
    }
    Store& store = state.store();
    const bool get = request.method == "GET";
    const bool post = request.method == "POST";
    if (segments.size() == 2 && get) return notification_page(request, store, account);
    if (segments.size() == 3 && post && segments[2] == QLatin1String("state")) return change_notification_state(request, store, account);
    if (segments.size() == 3 && post && segments[2] == QLatin1String("ack")) return acknowledge_checkpoint(request, store, account);
    if (segments.size() == 4 && get && segments[3] == QLatin1String("resolve")) return resolve_notification(store, account, segments[2]);
    return no_such_notification_path();
}

}  // namespace evrelle::service
