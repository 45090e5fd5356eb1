/*
 * Answers the requests of beta reads, in which an inviting author and an invited reader exchange
 * snapshots, events, receipts and answers, and lists an account's finished resets. beta_request
 * finds the invitation named in the path, works out the caller's side, bars a reader whose access
 * is closed, and then picks a handler by area and method. Handlers rely on those checks and do not
 * repeat them. Posted snapshots and events are first turned into a BetaItem or a refusal, and
 * store_item then writes the item in one transaction. The paged lists read one row beyond a page
 * to learn whether a next cursor is due.
 */
#include "service/beta_routes.h"

#include "common/clock.h"
#include "common/ids.h"
#include "common/json_value_error.h"
#include "common/json_writer.h"
#include "common/payload_hash.h"
#include "common/text.h"
#include "service/beta_store.h"
#include "service/database.h"
#include "service/identity.h"
#include "service/notification_store.h"
#include "service/state.h"
#include "service/reset_store.h"
#include "service/store.h"

#include <QRegularExpression>
#include <variant>

namespace evrelle::service {

namespace {

enum class Side { Author, Reader };

// These words go out as the role of stored receipts and are compared with the role a client sends,
// so changing one changes the protocol and no longer matches receipts already stored.
const char* side_name(Side side) { return side == Side::Author ? "author" : "reader"; }

// Used alike for a malformed id, an unknown invitation and one that belongs to others, so the
// answer does not tell these cases apart. A reader who declined gets it too when asking for
// content.
Response not_shared() {
    return error_response(404, QStringLiteral("No beta read with this invitation is shared with your account."));
}
Response no_such_beta_path() { return error_response(404, QStringLiteral("This account service path does not exist.")); }
Response beta_refusal(const QString& sentence) { return error_response(400, sentence); }
Response beta_not_an_object() { return beta_refusal(QStringLiteral("The request body must be a JSON object.")); }
Response beta_bad_cursor() { return beta_refusal(QStringLiteral("The beta cursor is not valid.")); }
Response too_large_payload() {
    return error_response(413, QStringLiteral("This manuscript exceeds the 8 MiB cloud delivery limit."));
}

// Json holds std::string, and toStdString encodes the text as UTF-8.
std::string beta_text(const QString& text) { return text.toStdString(); }

// The caller's side of an invitation, or none. The inviter is the author even when inviting their
// own address; a removed invitation is closed to its reader.
std::optional<Side> side_of(const Invitation& invitation, const Account& account) {
    // Tested before the address, so an author who invited their own address gets the author's
    // routes and never passes through the reader's access gate.
    if (invitation.inviter_id == account.id) return Side::Author;
    // Only the account's address is normalized here; the invitation's is compared as it stands, so
    // it has to be stored in normalized form for its reader to be recognized. An unverified
    // address never makes a reader, even when the text matches.
    if (account.email_verified && normalized_email(account.email) == invitation.email &&
        invitation.state != QLatin1String("removed")) {
        return Side::Reader;
    }
    return std::nullopt;
}

// The removal state is kept per inviter and manuscript, not per invitation, so one finished
// removal ends every invitation that inviter made for the document.
bool removal_finished(Store& store, const Invitation& invitation) {
    return beta_store::removal_state(store.database(), invitation.inviter_id, invitation.document_id) ==
           QLatin1String("finished");
}

// How far the reader of an invitation reaches its manuscript, snapshots, events and receipts:
// only a reader who accepted it and has not given it back. Before the claim the reader sees the
// invitation and its title in their listing, nothing of the text; a decline and an acknowledged
// removal close it; a finished removal ends it for every reader route.
enum class ReaderAccess { Open, NotClaimed, Declined, Acknowledged, Ended };

// The order decides when several conditions hold. A finished removal outranks the rest. The
// acknowledgement comes before the claimed test because acknowledging leaves the invitation's
// state alone: an invitation that is "claimed" and acknowledged must give Acknowledged, not Open.
ReaderAccess reader_access(Store& store, const Invitation& invitation) {
    if (removal_finished(store, invitation)) return ReaderAccess::Ended;
    if (invitation.state == QLatin1String("declined")) return ReaderAccess::Declined;
    if (beta_store::reader_state(store.database(), invitation.id).removal_acknowledged) return ReaderAccess::Acknowledged;
    return invitation.state == QLatin1String("claimed") ? ReaderAccess::Open : ReaderAccess::NotClaimed;
}

// The areas that carry the manuscript or the talk about it. The reader's answers, such as claim
// and acknowledge-removal, are not among them, so they stay reachable while content is closed. A
// new content route has to be added here, or readers reach it before they accept.
bool content_area(const QString& area) {
    return area == QLatin1String("snapshots") || area == QLatin1String("events") || area == QLatin1String("receipts");
}

// A JSON answer with one member holding stored canonical JSON as it is, so that a snapshot of
// megabytes is not parsed again to be sent.
Response answer_with_payload(const Json& head, const char* key, const QByteArray& payload) {
    Response response = json_response(200, head);
    // Appending relies on the body ending exactly in the brace, with nothing after it. With the
    // head {"size":2}, the key "payload" and the stored payload {}, the body becomes
    // {"size":2,"payload":{}}. The key is written unescaped, so it must be a plain literal.
    response.body.chop(1);  // the closing brace
    if (!head.empty()) response.body.append(',');
    response.body.append('"').append(key).append("\":").append(payload).append('}');
    return response;
}

// Describes an item without its payload, which keeps lists small. The sequence is sent as text in
// the form that the cursor and the event path take back. A snapshot carries no kind, since the
// member around it already says what it is.
Json item_head(const BetaItem& item) {
    Json head{{"id", beta_text(item.id)},
              {"sha256", beta_text(item.sha256)},
              {"size", item.size},
              {"sequence", beta_text(sequence_text(item.sequence))},
              {"createdAt", beta_text(item.created_at)}};
    if (item.kind != QLatin1String("snapshot")) head["kind"] = beta_text(item.kind);
    return head;
}

// The `cursor` query value as a sequence: 0 when absent, nullopt when it is no sequence.
std::optional<std::int64_t> cursor_of(const Request& request) {
    const QString cursor = request.query_value(QStringLiteral("cursor"));
    // An empty value counts as absent and starts the list at its beginning, while a malformed one
    // is refused by the callers instead of silently restarting the list.
    if (cursor.isEmpty()) return 0;
    return sequence_from(cursor);
}

// A text a device names itself with: printable, at most 200 characters.
bool device_name(const Json& value) {
    if (!value.is_string()) return false;
    const QString text = json_text(value);
    // The limit counts code points, not UTF-16 units, so a character outside the basic plane
    // counts once. A name of nothing but white space is refused as empty.
    if (text.trimmed().isEmpty() || code_point_count(text) > 200) return false;
    for (const QChar character : text) {
        if (character.unicode() < 0x20 || character.unicode() == 0x7f) return false;
    }
    return true;
}

bool sha256_text(const Json& value) {
    static const QRegularExpression shape(QStringLiteral("^[0-9a-f]{64}$"));
    return value.is_string() && shape.match(json_text(value)).hasMatch();
}

// A UUID member of an object: the text as sent and its key form.
std::optional<std::pair<QString, QString>> uuid_member(const Json& object, std::string_view key) {
    // A missing member reads as null and so fails the string test like any other wrong type.
    // Callers use the first half of the pair where the id is shown again and the second for
    // lookups, so two spellings of one UUID meet in the same key.
    const Json& value = json_member(object, key, null_json());
    if (!value.is_string()) return std::nullopt;
    const std::optional<QString> normal = normalized_uuid(json_text(value));
    if (!normal) return std::nullopt;
    return std::pair{json_text(value), *normal};
}

// What a posted snapshot or event becomes once checked: the item to store, or the refusal.
using Checked = std::variant<BetaItem, Response>;

// Hashes the payload before building anything, so a number that cannot be carried or an oversized
// payload is refused without encoding it. The sequence is not set here; store_item takes it from
// the insert.
Checked item_from(const Json& payload, const QString& invitation, const QString& id, const QString& id_key,
                  const QString& kind) {
    PayloadHash hash;
    try {
        hash = payload_hash(payload);
    } catch (const JsonValueError&) {
        return beta_refusal(QStringLiteral("The payload holds a number JSON cannot carry."));
    }
    if (hash.size > MAX_BETA_PAYLOAD_BYTES) return too_large_payload();
    BetaItem item;
    item.invitation = invitation;
    item.id = id;
    item.id_key = id_key;
    item.kind = kind;
    item.sha256 = QString::fromLatin1(hash.sha256);
    item.size = hash.size;
    // This encoded text is what answer_with_payload later splices into an answer unparsed, so it
    // has to stay complete, valid JSON.
    item.payload = encoded(payload);
    item.created_at = now();
    return item;
}

Checked checked_snapshot(const Json& body, const Invitation& invitation) {
    const Json& snapshot = json_member(body, "snapshot", null_json());
    if (!snapshot.is_object()) return beta_refusal(QStringLiteral("Send the manuscript as {\"snapshot\": object}."));
    const auto id = uuid_member(snapshot, "snapshot_id");
    if (!id) return beta_refusal(QStringLiteral("The snapshot needs its snapshot_id, a UUID."));
    // The document_id is compared only when it is a string; a snapshot without one is accepted and
    // counts as the invitation's manuscript.
    const Json& document = json_member(snapshot, "document_id", null_json());
    if (document.is_string() && json_text(document) != invitation.document_id) {
        return beta_refusal(QStringLiteral("This snapshot belongs to another manuscript than the invitation."));
    }
    return item_from(snapshot, invitation.id, id->first, id->second, QStringLiteral("snapshot"));
}

Checked checked_event(const Json& body, const Invitation& invitation, Side side) {
    const QString kind = json_text(body, "kind");
    const bool reader_kind = kind == QLatin1String("comment") || kind == QLatin1String("readerReply");
    if (!reader_kind && kind != QLatin1String("authorAction")) {
        return beta_refusal(QStringLiteral("The event kind must be comment, readerReply or authorAction."));
    }
    // Both sides of the comparison are booleans, so the test refuses either mismatch. A comment
    // from the author gives true against false and is refused; an authorAction from the author
    // gives false against false and passes.
    if (reader_kind != (side == Side::Reader)) {
        return error_response(403, QStringLiteral("The %1 of this beta read cannot send %2 events.")
                                       .arg(QLatin1String(side_name(side)), kind));
    }
    const Json& payload = json_member(body, "payload", null_json());
    if (!payload.is_object()) return beta_refusal(QStringLiteral("The event payload must be a JSON object."));
    std::optional<std::pair<QString, QString>> id;
    // Each kind takes its id from another member, yet all events of an invitation share one key
    // space. Reusing a comment's id for a reply therefore ends as a conflict in store_item.
    if (kind == QLatin1String("comment")) {
        id = uuid_member(payload, "comment_id");
    } else if (kind == QLatin1String("readerReply")) {
        // A reply is stored under its own reply_id, so one comment can have many replies. Its
        // comment_id must be a UUID, but whether such a comment is stored is not looked up here.
        if (uuid_member(payload, "comment_id")) id = uuid_member(json_member(payload, "reply", null_json()), "reply_id");
    } else {
        id = uuid_member(payload, "action_id");
    }
    if (!id) {
        return beta_refusal(QStringLiteral("The event needs its id: comment_id for a comment, comment_id and "
                                           "reply.reply_id for a reply, action_id for an author action (UUIDs)."));
    }
    return item_from(payload, invitation.id, id->first, id->second, kind);
}

// Stores a checked item once: the same item again answers the stored one; other content under
// its id is a conflict.
Response store_item(Store& store, const Invitation& invitation, const BetaItem& item, BetaStream stream) {
    // The lookup and the insert share one write transaction, so two posts of the same id cannot
    // both find nothing and both insert.
    return db::write_transaction(store.database(), [&]() -> Response {
        if (const std::optional<BetaItem> stored = beta_store::item(store.database(), invitation.id, stream, item.id_key)) {
            // Contents are compared by hash, and the kind as well because the hash covers only the
            // payload. A device that lost the answer can thus post again and get the head of the
            // first copy, with its original sequence and creation time.
            if (stored->sha256 != item.sha256 || stored->kind != item.kind) {
                return error_response(409, QStringLiteral("Another %1 was already stored under this id.")
                                               .arg(stream == BetaStream::Snapshots ? QStringLiteral("snapshot")
                                                                                    : QStringLiteral("event")));
            }
            return json_response(200, item_head(*stored));
        }
        BetaItem stored = item;
        stored.sequence = beta_store::insert_item(store.database(), item, stream);
        // Reached only for a newly stored item, so a repeated post does not notify the author
        // twice. It runs inside the transaction that stores the comment.
        if (item.kind == QLatin1String("comment")) {
            notification_store::comment_received(store.database(), invitation.inviter_id, invitation.document_id,
                                                 json_text(invitation.payload, "documentTitle"));
        }
        return json_response(200, item_head(stored));
    });
}

Response list_items(const Request& request, Store& store, const QString& invitation, BetaStream stream) {
    const std::optional<std::int64_t> after = cursor_of(request);
    if (!after) return beta_bad_cursor();
    const QList<BetaItem> found = db::read_transaction(store.database(), [&] {
        return beta_store::items_after(store.database(), invitation, stream, *after, BETA_PAGE + 1);
    });
    Json rows = Json::array();
    for (qsizetype index = 0; index < found.size() && index < BETA_PAGE; ++index) rows.push_back(item_head(found[index]));
    // The extra row serves only as a sign that more follows. With 50 rows a page, 51 found rows
    // list 50 and give the sequence of the 50th, found[49], as cursor; exactly 50 found rows give
    // null, so a client is not sent to an empty page.
    const Json next = found.size() > BETA_PAGE ? Json(beta_text(sequence_text(found[BETA_PAGE - 1].sequence))) : Json(nullptr);
    return json_response(200, Json{{stream == BetaStream::Snapshots ? "snapshots" : "events", rows}, {"nextCursor", next}});
}

Response one_event(Store& store, const QString& invitation, const QString& sequence_segment) {
    const std::optional<std::int64_t> sequence = sequence_from(sequence_segment);
    if (!sequence) return beta_refusal(QStringLiteral("An event sequence is 16 digits."));
    // The lookup is bound to the invitation, so a sequence that exists in another beta read
    // answers 404 here.
    const std::optional<BetaItem> event = beta_store::item_at(store.database(), invitation, BetaStream::Events, *sequence);
    if (!event) return error_response(404, QStringLiteral("No event with this sequence belongs to this beta read."));
    return answer_with_payload(item_head(*event), "payload", event->payload);
}

// The list of snapshots gives heads only; this is the route that sends a manuscript's content, and
// it sends the newest one.
Response latest_snapshot(Store& store, const QString& invitation) {
    const std::optional<BetaItem> snapshot = beta_store::latest(store.database(), invitation, BetaStream::Snapshots);
    if (!snapshot) return error_response(404, QStringLiteral("This beta read has no manuscript yet."));
    return answer_with_payload(item_head(*snapshot), "snapshot", snapshot->payload);
}

// Two numbers are easily confused here: "id" is what was received, an event's sequence or a
// snapshot's id, while "sequence" is the receipt's own place in the list of receipts and feeds its
// cursor.
Json receipt_row(const BetaReceipt& receipt) {
    return Json{{"kind", beta_text(receipt.kind)},         {"id", beta_text(receipt.target)},
                {"sha256", beta_text(receipt.sha256)},     {"role", beta_text(receipt.role)},
                {"deviceId", beta_text(receipt.device_id)}, {"sequence", beta_text(sequence_text(receipt.sequence))},
                {"createdAt", beta_text(receipt.created_at)}};
}

// Checks the shape of the whole body first, and only then opens a write transaction to compare the
// receipt with the stored item. Both sides may send receipts, and the side found by beta_request
// decides the role that is stored.
Response post_receipt(const Request& request, Store& store, const Invitation& invitation, Side side) {
    const std::optional<Json> body = json_body(request);
    if (!body) return beta_not_an_object();
    const QString kind = json_text(*body, "kind");
    const Json& id = json_member(*body, "id", null_json());
    const Json& sha256 = json_member(*body, "sha256", null_json());
    const Json& device = json_member(*body, "deviceId", null_json());
    const Json& role = json_member(*body, "role", null_json());
    if (kind != QLatin1String("event") && kind != QLatin1String("snapshot")) {
        return beta_refusal(QStringLiteral("A receipt's kind is event or snapshot."));
    }
    if (!sha256_text(sha256)) return beta_refusal(QStringLiteral("A receipt names the SHA-256 it received (64 lower-case hex digits)."));
    if (!device_name(device)) return beta_refusal(QStringLiteral("A receipt names its deviceId (up to 200 characters)."));
    // The role may be left out. When sent it must name the caller's own side, so an author cannot
    // confirm receipt in the reader's name. Any other value, of whatever type, is refused the same
    // way.
    if (!role.is_null() && role != Json(side_name(side))) {
        return error_response(403, QStringLiteral("A receipt's role is the side of the account that sends it."));
    }
    // The target is checked before it reaches the store: a sequence of 16 digits or a UUID.
    const QString target_text = json_text_or(id, QString());
    // The kind decides which form is tried, so at most one of these two is set. For kind "event" a
    // UUID leaves both empty and is refused below, and a 16-digit sequence does the same for kind
    // "snapshot".
    const std::optional<std::int64_t> sequence = kind == QLatin1String("event") ? sequence_from(target_text) : std::nullopt;
    const std::optional<QString> snapshot_key = kind == QLatin1String("snapshot") ? normalized_uuid(target_text) : std::nullopt;
    if (!id.is_string() || (!sequence && !snapshot_key)) {
        return beta_refusal(QStringLiteral("A receipt's id is the event's sequence (16 digits) or the snapshot's id."));
    }
    // Plain values from here on: the transaction's body reads them.
    const bool event = sequence.has_value();
    const std::int64_t event_sequence = sequence.value_or(0);
    const QString event_key = event ? sequence_text(event_sequence) : QString();
    const QString snapshot = snapshot_key.value_or(QString());
    return db::write_transaction(store.database(), [&]() -> Response {
        const std::optional<BetaItem> target =
            event ? beta_store::item_at(store.database(), invitation.id, BetaStream::Events, event_sequence)
                  : beta_store::item(store.database(), invitation.id, BetaStream::Snapshots, snapshot);
        if (!target) return beta_refusal(QStringLiteral("The receipt names nothing this beta read holds."));
        // A receipt confirms content and not just an id, so a device holding other bytes under the
        // right id gets a conflict and nothing is recorded.
        if (target->sha256 != json_text(sha256)) {
            return error_response(409, QStringLiteral("The receipt's SHA-256 differs from what this beta read holds."));
        }
        // The target is written in one fixed form, the sequence text or the snapshot's key, so a
        // snapshot id spelled differently still names the same receipt. The sequence is 0 until
        // the insert returns the real one.
        BetaReceipt receipt{invitation.id, 0, QLatin1String(side_name(side)), kind,
                            event ? event_key : target->id_key, target->sha256, json_text(device), now()};
        // A receipt that is already stored takes the place of the new one, so repeating a request
        // answers the first sequence and time and adds no row.
        if (const std::optional<BetaReceipt> stored = beta_store::receipt(store.database(), receipt)) {
            receipt = *stored;
        } else {
            receipt.sequence = beta_store::insert_receipt(store.database(), receipt);
        }
        Json answer = receipt_row(receipt);
        answer["received"] = true;
        return json_response(200, answer);
    });
}

// Takes no side, so author and reader get the same list; the role in each row tells who confirmed.
Response list_receipts(const Request& request, Store& store, const QString& invitation) {
    const std::optional<std::int64_t> after = cursor_of(request);
    if (!after) return beta_bad_cursor();
    const QList<BetaReceipt> found = db::read_transaction(store.database(), [&] {
        return beta_store::receipts_after(store.database(), invitation, *after, BETA_PAGE + 1);
    });
    Json rows = Json::array();
    for (qsizetype index = 0; index < found.size() && index < BETA_PAGE; ++index) rows.push_back(receipt_row(found[index]));
    const Json next = found.size() > BETA_PAGE ? Json(beta_text(sequence_text(found[BETA_PAGE - 1].sequence))) : Json(nullptr);
    return json_response(200, Json{{"receipts", rows}, {"nextCursor", next}});
}

// Cuts what the reader's listing shows of an author's payload to 200 characters. The author's own
// listing passes the title on in full.
QString short_text(const Json& payload, std::string_view key) { return shortened(json_text(payload, key), 200); }

// Like the finished state, this belongs to the inviter and document, so while it lasts it holds
// for every reader of that manuscript at once.
bool removal_pending(Store& store, const Invitation& invitation) {
    return beta_store::removal_state(store.database(), invitation.inviter_id, invitation.document_id) ==
           QStringLiteral("pending");
}

// An invitation as its inviter's listing shows it; a removed one reads "revoked".
Json author_row(Store& store, const Invitation& invitation) {
    // Reads the reader's state and the removal state separately, so call it inside a transaction,
    // as both callers do; otherwise the row could mix two moments.
    const BetaReaderState reader = beta_store::reader_state(store.database(), invitation.id);
    Json row{{"invitationId", beta_text(invitation.id)},
             {"documentId", beta_text(invitation.document_id)},
             {"title", beta_text(json_text(invitation.payload, "documentTitle"))},
             {"state", invitation.state == QLatin1String("removed") ? "revoked" : beta_text(invitation.state)},
             {"removal_pending", removal_pending(store, invitation)}};
    // Leaves the member out when the value is missing or empty, so a client sees an absent member
    // and not an empty text.
    const auto set = [&](const char* key, const std::optional<QString>& value) {
        if (value && !value->isEmpty()) row[key] = beta_text(*value);
    };
    set("email", invitation.email);
    set("displayName", json_text(invitation.payload, "readerDisplayName"));
    set("createdAt", invitation.created_at);
    set("statusChangedAt", reader.status_changed_at);
    set("declineReason", reader.decline_reason);
    set("readLater", reader.read_later);
    set("completedAt", reader.completed_at);
    set("completedSnapshotId", reader.completed_snapshot);
    return row;
}

// The inviter's invitations, oldest first, 50 a page; the cursor is the last row's id.
Response author_betas(const Request& request, Store& store, const Account& account) {
    const QString cursor = request.query_value(QStringLiteral("cursor"));
    return db::read_transaction(store.database(), [&]() -> Response {
        // The cursor has to be one of this account's own invitations, not merely a well-formed id,
        // because the list goes on from that row. The shape is checked first, so arbitrary text
        // does not reach the store.
        if (!cursor.isEmpty() && (!invitation_id_shape(cursor) || !store.invitation(account.id, cursor))) {
            return beta_bad_cursor();
        }
        const QList<Invitation> found = store.inviter_invitations(account.id, cursor, BETA_PAGE + 1);
        Json rows = Json::array();
        for (qsizetype index = 0; index < found.size() && index < BETA_PAGE; ++index) rows.push_back(author_row(store, found[index]));
        const Json next = found.size() > BETA_PAGE ? Json(beta_text(found[BETA_PAGE - 1].id)) : Json(nullptr);
        return json_response(200, Json{{"invitations", rows}, {"nextCursor", next}});
    });
}

// The reader's beta reads: the invitations naming the account's verified address.
Response reader_betas(const Request& request, Store& store, const Account& account) {
    const QString role = request.query_value(QStringLiteral("role"));
    if (role == QLatin1String("author")) return author_betas(request, store, account);
    // There is no default role: a request without one is refused rather than answered with one
    // side's list.
    if (role != QLatin1String("reader")) {
        return beta_refusal(QStringLiteral("List beta reads with role=reader or role=author."));
    }
    const QString cursor = request.query_value(QStringLiteral("cursor"));
    if (!cursor.isEmpty() && !invitation_id_shape(cursor)) return beta_bad_cursor();
    Json rows = Json::array();
    Json next = nullptr;
    // An account with an unverified address gets an empty list and no error. This matches side_of,
    // which would not let it open any of these invitations as a reader either.
    if (account.email_verified) {
        db::read_transaction(store.database(), [&] {
            const QList<Invitation> found = store.reader_invitations(normalized_email(account.email), cursor, BETA_PAGE + 1);
            for (qsizetype index = 0; index < found.size() && index < BETA_PAGE; ++index) {
                const Invitation& invitation = found[index];
                const std::optional<BetaItem> latest =
                    beta_store::latest(store.database(), invitation.id, BetaStream::Snapshots);
                Json row{{"invitationId", beta_text(invitation.id)},
                         {"documentId", beta_text(invitation.document_id)},
                         {"documentTitle", beta_text(short_text(invitation.payload, "documentTitle"))},
                         {"author", beta_text(short_text(invitation.payload, "author"))},
                         {"state", beta_text(invitation.state)},
                         {"createdAt", beta_text(invitation.created_at)},
                         {"updatedAt", beta_text(invitation.updated_at)},
                         {"removal_pending", removal_pending(store, invitation)},
                         {"latestSnapshot", nullptr}};
                // The head holds the snapshot's id, hash and size but none of its text, so it can
                // be shown before the reader accepts. For a removed invitation it stays null.
                if (latest && invitation.state != QLatin1String("removed")) row["latestSnapshot"] = item_head(*latest);
                rows.push_back(row);
            }
            if (found.size() > BETA_PAGE) next = beta_text(found[BETA_PAGE - 1].id);
        });
    }
    return json_response(200, Json{{"betas", rows}, {"nextCursor", next}});
}

// An optional short answer of the reader: absent or null, or a text of at most 200 characters
// and no control character.
std::optional<std::optional<QString>> short_answer(const Json& body, const char* key) {
    const Json& value = json_member(body, key, null_json());
    // The outer optional says whether the member is acceptable, the inner one whether there is an
    // answer. The typed empty value gives a filled outer and an empty inner optional; returning
    // std::nullopt here would refuse each decline sent without a reason.
    if (value.is_null()) return std::optional<QString>();
    if (!value.is_string() || code_point_count(json_text(value)) > 200 || !plain_text(json_text(value))) return std::nullopt;
    return std::optional<QString>(json_text(value));
}

// The reader's answers to an invitation: claim, decline, progress, completion and the
// acknowledgement of a removal. Each answers the invitation as its inviter's listing shows it.
Response reader_action(const Request& request, Store& store, Invitation invitation, const QString& action) {
    const std::optional<Json> body = json_body(request);
    if (!body) return beta_not_an_object();
    // The reader's state is read, changed and saved as a whole, so all of it happens in one write
    // transaction; otherwise a progress report and a completion arriving together could overwrite
    // each other.
    return db::write_transaction(store.database(), [&]() -> Response {
        BetaReaderState reader = beta_store::reader_state(store.database(), invitation.id);
        // Taken once, so the times that one action sets are equal.
        const QString moment = now();
        const bool claimed = invitation.state == QLatin1String("claimed");
        if (action == QLatin1String("claim") || action == QLatin1String("decline")) {
            const QString state = action == QLatin1String("claim") ? QStringLiteral("claimed") : QStringLiteral("declined");
            if (action == QLatin1String("decline")) {
                const auto reason = short_answer(*body, "declineReason");
                const auto later = short_answer(*body, "readLater");
                if (!reason || !later) {
                    return beta_refusal(QStringLiteral("declineReason and readLater are texts of at most 200 characters, "
                                                       "without control characters."));
                }
                // Both answers are replaced on every decline, so declining again without a reason
                // clears the earlier one. A claim leaves them as they are.
                reader.decline_reason = *reason;
                reader.read_later = *later;
            }
            // A beta read on its way out takes no new reader; one who holds it keeps it until they
            // acknowledge.
            if (action == QLatin1String("claim") && removal_pending(store, invitation)) {
                return error_response(409, QStringLiteral("This beta read is being removed by its author and can no "
                                                          "longer be accepted."));
            }
            // Claiming or declining a second time keeps the moment of the first, since the state
            // does not change. A reader may still go from declined to claimed, and that does move
            // it.
            if (invitation.state != state) reader.status_changed_at = moment;
            invitation.state = state;
        } else if (action == QLatin1String("progress")) {
            const Json& progress = json_member(*body, "progress", null_json());
            const std::optional<double> fraction = json_number(progress);
            // Both ends are allowed. The range is written as a negated "inside" test so that a
            // NaN, which fails every comparison, is refused too.
            if (!fraction || !(*fraction >= 0 && *fraction <= 1)) {
                return beta_refusal(QStringLiteral("progress is a number from 0 to 1."));
            }
            if (!claimed) return error_response(409, QStringLiteral("Accept this beta read before reporting progress."));
            // The last report wins; it is not compared with the earlier one, so progress can go
            // down when a reader turns back.
            reader.progress = *fraction;
            reader.progress_at = moment;
        } else if (action == QLatin1String("completion")) {
            const auto snapshot = uuid_member(*body, "snapshotId");
            const Json& feedback = json_member(*body, "feedback", null_json());
            if (!snapshot || !feedback.is_object()) {
                return beta_refusal(QStringLiteral("Send the snapshotId you finished (a UUID) and your feedback (an object)."));
            }
            // The snapshot is looked up by its key form, while the id as the reader sent it is
            // what the state keeps for display.
            if (!beta_store::item(store.database(), invitation.id, BetaStream::Snapshots, snapshot->second)) {
                return beta_refusal(QStringLiteral("This beta read holds no snapshot with this id."));
            }
            if (!claimed) return error_response(409, QStringLiteral("Accept this beta read before finishing it."));
            // The first completion fixes completed_at. If a reader finishes at 10:00 and sends
            // feedback again at 12:00, the second record has 12:00 as its submission time and
            // still 10:00 as its completion, while completed_snapshot follows the later request.
            if (reader.completed_at.isEmpty()) reader.completed_at = moment;
            reader.completed_snapshot = snapshot->first;
            beta_store::save_completion(store.database(), BetaCompletion{invitation.id, 0, snapshot->second, snapshot->first,
                                                                         feedback, moment, reader.completed_at});
        } else {
            // This last branch stands for acknowledge-removal and is chosen by elimination,
            // because beta_request passes only names that reader_action_name accepts. A name added
            // there without its own branch above would be handled as an acknowledgement.
            if (!removal_pending(store, invitation)) {
                return error_response(409, QStringLiteral("No removal of this beta read waits for your acknowledgement."));
            }
            // Only this flag is set; the invitation keeps its state. From then on reader_access
            // answers Acknowledged and closes the content to this reader, even before the removal
            // is finished.
            reader.removal_acknowledged = true;
        }
        // Every accepted action ends here. The refusals above return before anything is written,
        // so the changes they leave in the local invitation and reader are simply dropped.
        // updated_at moves even when an action is repeated and changes nothing else.
        invitation.updated_at = moment;
        store.save_invitation(invitation);
        beta_store::save_reader_state(store.database(), invitation.id, reader);
        return json_response(200, author_row(store, invitation));
    });
}

// The final reviews of an invitation, for its inviter.
Response list_completions(const Request& request, Store& store, const Invitation& invitation) {
    const std::optional<std::int64_t> after = cursor_of(request);
    if (!after) return beta_bad_cursor();
    const QList<BetaCompletion> found = db::read_transaction(store.database(), [&] {
        return beta_store::completions_after(store.database(), invitation.id, *after, BETA_PAGE + 1);
    });
    Json rows = Json::array();
    for (qsizetype index = 0; index < found.size() && index < BETA_PAGE; ++index) {
        const BetaCompletion& completion = found[index];
        // The document and the author come from the invitation, which is the same for all rows of
        // this list; the rest is the completion's own.
        rows.push_back(Json{{"documentId", beta_text(invitation.document_id)},
                            {"authorAccountId", beta_text(invitation.inviter_id)},
                            {"snapshotId", beta_text(completion.snapshot_id)},
                            {"invitationId", beta_text(invitation.id)},
                            {"feedback", completion.feedback},
                            {"feedbackSubmittedAt", beta_text(completion.feedback_submitted_at)},
                            {"completedAt", beta_text(completion.completed_at)}});
    }
    const Json next = found.size() > BETA_PAGE ? Json(beta_text(sequence_text(found[BETA_PAGE - 1].sequence))) : Json(nullptr);
    return json_response(200, Json{{"completions", rows}, {"nextCursor", next}});
}

// Has to match the branches of reader_action. "completion" is also the path under which the author
// reads the final reviews; beta_request tells the two apart by the method.
bool reader_action_name(const QString& area) {
    return area == QLatin1String("claim") || area == QLatin1String("decline") || area == QLatin1String("progress") ||
           area == QLatin1String("completion") || area == QLatin1String("acknowledge-removal");
}

}  // namespace

Response deleted_beta_read() { return error_response(404, QStringLiteral("This beta read was deleted.")); }

// Matches exactly POST v1/betas/{id}/snapshots and POST v1/betas/{id}/events. These paths are
// spared the small body limit in beta_request, so a new route that takes large bodies has to be
// added here; a receipt, for example, stays under 16 KiB.
bool is_beta_upload(const QByteArray& method, const QStringList& segments) {
    return method == "POST" && segments.size() == 4 && segments[0] == QLatin1String("v1") &&
           segments[1] == QLatin1String("betas") &&
           (segments[3] == QLatin1String("snapshots") || segments[3] == QLatin1String("events"));
}

// The segments must hold at least the two leading ones: exactly two mean the listing, and anything
// longer is read as having an invitation id in third place.
Response beta_request(const Request& request, const QStringList& segments, ServiceState& state, const Account& account) {
    Store& store = state.store();
    const bool get = request.method == "GET";
    const bool post = request.method == "POST";
    if (segments.size() == 2) return get ? reader_betas(request, store, account) : no_such_beta_path();
    // Checked before the store is touched, so an oversized small request costs no lookup. It
    // applies to every method, including a GET that carries a body.
    if (!is_beta_upload(request.method, segments) && request.body.size() > MAX_BETA_SMALL_BODY_BYTES) {
        return error_response(413, QStringLiteral("The request body is larger than 16 KiB."));
    }
    // The id is checked before it reaches the store.
    const QString& invitation_id = segments[2];
    if (!invitation_id_shape(invitation_id)) return not_shared();
    const std::optional<Invitation> invitation = store.invitation_by_id(invitation_id);
    const std::optional<Side> side = invitation ? side_of(*invitation, account) : std::nullopt;
    if (!side) {
        // A finished removal no longer knows its readers' addresses; whoever holds the invitation's
        // random id was told of it, and learns what became of it rather than a riddle.
        const bool deleted =
            invitation && db::read_transaction(store.database(), [&] { return removal_finished(store, *invitation); });
        return deleted ? deleted_beta_read() : not_shared();
    }
    const QStringList rest = segments.mid(3);
    const QString area = rest.value(0);
    if (*side == Side::Reader) {
        // Read in one transaction, because the answer combines the removal state with the reader's
        // own state. The author's side skips this gate.
        const ReaderAccess access = db::read_transaction(store.database(), [&] { return reader_access(store, *invitation); });
        if (access == ReaderAccess::Ended || (access == ReaderAccess::Acknowledged && content_area(area)))
            return deleted_beta_read();
        // Content answers as if it had never been shared, but the claim route is not closed, so a
        // reader who declined can still change their mind.
        if (access == ReaderAccess::Declined && content_area(area)) return not_shared();
        if (access == ReaderAccess::NotClaimed && content_area(area)) {
            return error_response(403, QStringLiteral("Accept the invitation first."));
        }
    }
    if (area == QLatin1String("snapshots")) {
        if (rest.size() == 2 && get && rest[1] == QLatin1String("latest")) return latest_snapshot(store, invitation->id);
        if (rest.size() == 1 && get) return list_items(request, store, invitation->id, BetaStream::Snapshots);
        // A wrong method or an extra path segment gets the same 404 as an unknown path; there is
        // no separate answer for an unsupported method.
        if (rest.size() != 1 || !post) return no_such_beta_path();
        // Tested before the body is parsed, so a reader's upload is turned away without reading
        // megabytes of JSON.
        if (*side != Side::Author) {
            return error_response(403, QStringLiteral("Only the author of this beta read can send its manuscript."));
        }
        const std::optional<Json> body = json_body(request);
        if (!body) return beta_not_an_object();
        Checked checked = checked_snapshot(*body, *invitation);
        // A refusal goes out as it is. After this return the variant can only hold the item, so
        // the std::get below cannot throw.
        if (auto* refusal = std::get_if<Response>(&checked)) return *refusal;
        return store_item(store, *invitation, std::get<BetaItem>(checked), BetaStream::Snapshots);
    }
    if (area == QLatin1String("events")) {
        if (rest.size() == 2 && get) return one_event(store, invitation->id, rest[1]);
        if (rest.size() == 1 && get) return list_items(request, store, invitation->id, BetaStream::Events);
        if (rest.size() != 1 || !post) return no_such_beta_path();
        const std::optional<Json> body = json_body(request);
        if (!body) return beta_not_an_object();
        // Both sides may post events, so the side goes along and decides which kinds are accepted.
        Checked checked = checked_event(*body, *invitation, *side);
        if (auto* refusal = std::get_if<Response>(&checked)) return *refusal;
        return store_item(store, *invitation, std::get<BetaItem>(checked), BetaStream::Events);
    }
    // Stands before the reader's actions because the path is the same: GET lists the reviews for
    // the author, POST is the reader's completion.
    if (area == QLatin1String("completion") && rest.size() == 1 && get) {
        if (*side != Side::Author) {
            return error_response(403, QStringLiteral("Only the author of this beta read can read its final reviews."));
        }
        return list_completions(request, store, *invitation);
    }
    if (reader_action_name(area) && rest.size() == 1 && post) {
        if (*side != Side::Reader) {
            return error_response(403, QStringLiteral("Only the reader of this beta read can answer its invitation."));
        }
        return reader_action(request, store, *invitation, area);
    }
    if (area == QLatin1String("receipts") && rest.size() == 1) {
        if (get) return list_receipts(request, store, invitation->id);
        if (post) return post_receipt(request, store, *invitation, *side);
    }
    return no_such_beta_path();
}

Response purge_request(const Request& request, const QStringList& segments, ServiceState& state, const Account& account) {
    if (segments.size() != 3 || segments[2] != QLatin1String("purges") || request.method != "GET") return no_such_beta_path();
    // Finished resets are kept for good, so the list comes a page at a time: 50 resets, fewer when
    // their documents add up, so a page stays far below what a client accepts in one answer. The
    // cursor and the filter are request ids; an empty value stands for none.
    const auto request_id_of = [&](const char* key) -> std::optional<QString> {
        const QString value = request.query_value(QString::fromLatin1(key));
        // Three results are kept apart: no value for a malformed id, an empty text when nothing
        // was asked for, and otherwise the id in its key form.
        if (value.isEmpty()) return QString();
        return normalized_uuid(value);
    };
    const std::optional<QString> cursor = request_id_of("cursor");
    const std::optional<QString> only = request_id_of("requestId");
    if (!cursor || !only) return beta_bad_cursor();
    Store& store = state.store();
    return db::read_transaction(store.database(), [&]() -> Response {
        if (!cursor->isEmpty()) {
            // The cursor must name a reset of this very account; one belonging to another account
            // is refused exactly like an unknown one.
            const auto known = reset_store::debug_reset(store.database(), *cursor);
            if (!known || known->first != account.id) return beta_bad_cursor();
        }
        const QStringList found = reset_store::finished_resets(store.database(), account.id, *cursor, BETA_PAGE + 1, *only);
        Json purges = Json::array();
        qsizetype listed = 0;
        Json next = nullptr;
        for (qsizetype index = 0; index < found.size(); ++index) {
            // The index > 0 part lets every page list at least one reset, even one that alone
            // exceeds the document limit; without it the cursor could not move past such a reset.
            // The limit is tested before a reset is added, so the last one listed may take the
            // page beyond it. The cursor is the last listed reset, found[index - 1], and stays
            // null when the loop runs to its end.
            if (index == BETA_PAGE || (index > 0 && listed >= MAX_PURGE_PAGE_DOCUMENTS)) {
                next = beta_text(found[index - 1]);
                break;
            }
            Json documents = Json::array();
            for (const QString& document : reset_store::reset_documents(store.database(), found[index])) documents.push_back(beta_text(document));
            listed += qsizetype(documents.size());
            purges.push_back(Json{{"authorId", beta_text(account.id)}, {"requestId", beta_text(found[index])}, {"documentIds", documents}});
        }
        return json_response(200, Json{{"purges", purges}, {"nextCursor", next}});
    });
}

}  // namespace evrelle::service
