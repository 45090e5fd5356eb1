// The reader service's side of feedback: receipts, reader comments and replies from outside,
// author actions on comments, and the notes panel's rows.
#include "common/clock.h"
#include "common/error.h"
#include "common/ids.h"
#include "reader_integration/journal_rows.h"
#include "reader_integration/reader_service.h"
#include "reader_integration/validators.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace evrelle::reader {

namespace {

// The members that identify a comment's content. receive_comment compares them, except status, to
// recognise a repeated delivery, and original_comment returns them. Members added on receipt, such
// as submitted_at, must stay out, or a repeat would never compare equal.
constexpr std::array<std::string_view, 12> ANNOTATION_KEYS{
    "comment_id", "snapshot_id", "document_id", "reader_id", "selected_text", "start_offset",
    "end_offset", "text_before", "text_after", "comment", "created_at", "status"};
constexpr std::array<std::string_view, 5> ENVELOPE_KEYS{"reply", "reader_id", "comment_id", "document_id", "snapshot_id"};
constexpr std::array<std::string_view, 6> REPLY_KEYS{"text", "reply_id", "sender_id", "created_at", "sender_type",
                                                     "delivery_status"};
constexpr std::array<std::string_view, 4> REPLY_STATUSES{"local", "sending", "failed", "submitted"};
// The order matters: prepare_comment_action unpacks the values by position into comment, snapshot,
// document and reader.
constexpr std::array<std::string_view, 4> THREAD_KEYS{"comment_id", "snapshot_id", "document_id", "reader_id"};

// Equal size plus the presence of every listed key rules out extra members, provided the list
// itself has no duplicates. A value that is not an object gives false.
template <size_t N>
bool exact_keys(const OrderedJson& data, const std::array<std::string_view, N>& keys) {
    return data.is_object() && data.size() == N &&
           std::all_of(keys.begin(), keys.end(), [&](std::string_view key) { return data.contains(std::string(key)); });
}

// A missing member comes back as null, so comparisons made through this function treat absent and
// null alike.
OrderedJson feedback_value(const OrderedJson& object, std::string_view key) {
    const auto found = object.find(std::string(key));
    return found == object.end() ? OrderedJson() : *found;
}

// Keeps a missing or non-string member (nullopt) apart from an empty string, which matters where
// the result is compared with an expected ID.
std::optional<QString> feedback_text(const OrderedJson& object, std::string_view key) {
    const auto found = object.find(std::string(key));
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return to_qstring(found->get_ref<const std::string&>());
}

// Does not throw: a missing or non-string member gives an empty string. receive_reply therefore
// runs identifier over the thread members before reading them this way.
QString required_text(const OrderedJson& object, std::string_view key) {
    return feedback_text(object, key).value_or(QString());
}

// Takes the caller's database handle so that the read happens in the same store_.write call as the
// change that depends on it. An absent row and a payload that no longer reads as an object both
// give nullopt.
std::optional<OrderedJson> stored_comment(SQLite::Database& database, const QString& comment_id) {
    SQLite::Statement query(database, "SELECT payload FROM comments WHERE id = ?");
    sqlite::bind_text(query, 1, comment_id);
    return query.executeStep() ? rows::stored_object(query.getColumn(0)) : std::nullopt;
}

// Nothing, or an empty value, where an action takes no text.
bool empty_payload(const OrderedJson& payload) {
    // Null, "", [] and {} count as empty; a number or boolean does not, even 0 or false.
    if (payload.is_string()) return payload.get_ref<const std::string&>().empty();
    return payload.is_null() || ((payload.is_array() || payload.is_object()) && payload.empty());
}

}  // namespace

// Records a reader's receipt for a snapshot. Ownership is checked in the same write as the update,
// and a snapshot that does not exist gives the same error as one addressed to another reader.
void ReaderService::acknowledge(const QString& reader_id, const QString& snapshot_id) const {
    identifier(reader_id);
    identifier(snapshot_id);
    store_.write([&](SQLite::Database& database) {
        SQLite::Statement owner(database, "SELECT reader FROM snapshots WHERE id = ?");
        sqlite::bind_text(owner, 1, snapshot_id);
        if (!owner.executeStep() || sqlite::text(owner.getColumn(0)) != reader_id)
            throw Error("Unknown recipient snapshot");
        // Works whether or not the snapshot has a delivery row yet. A failed delivery turns to
        // received and loses its error text; a repeated receipt only renews the time.
        SQLite::Statement update(database,
                                 "INSERT INTO deliveries (snapshot, state, updated, error) VALUES (?, 'received', ?, '') "
                                 "ON CONFLICT (snapshot) DO UPDATE SET state = 'received', updated = excluded.updated, "
                                 "error = ''");
        sqlite::bind_text(update, 1, snapshot_id);
        update.bind(2, unix_now());
        update.exec();
    });
}

// Stores a comment once and returns its ID. The sender, the snapshot and the anchor are all
// checked before the write, so a comment that fails any of them leaves the journal untouched.
// Sending the same comment again returns the same ID without a second row.
QString ReaderService::receive_comment(const QString& reader_id, const OrderedJson& data) const {
    identifier(reader_id);
    const Annotation annotation = Annotation::parse(data);
    if (annotation.reader_id() != reader_id) throw Error("Feedback sender mismatch");
    const std::optional<OrderedJson> snapshot = store_.snapshot(annotation.snapshot_id());
    if (!snapshot) throw Error("Unknown snapshot");
    annotation.validate_anchor(*snapshot);

    // The fallback when contacts() has no entry for this reader. The name found now is stored
    // inside the comment.
    QString reader_name = QStringLiteral("Reader");
    for (const ReaderContact& contact : contacts())
        if (contact.id == reader_id) reader_name = contact.name;
    OrderedJson stored = annotation.to_dict();
    // Replaces whatever status the reader's copy carried, which is also why status is left out of
    // the duplicate comparison below.
    stored["status"] = "submitted";
    append_member(stored, "reader_name", reader_name.toStdString());
    append_member(stored, "document_title", feedback_value(*snapshot, "document_title"));
    append_member(stored, "source_version", feedback_value(*snapshot, "source_version"));
    append_member(stored, "submitted_at", now().toStdString());

    store_.write([&](SQLite::Database& database) {
        // The same ID with the same content is a repeat: the stored row stays as it is, keeping
        // its first submitted_at and any replies. The same ID with other content is refused
        // instead of overwriting. The return leaves only the lambda.
        if (const auto existing = stored_comment(database, annotation.comment_id())) {
            for (std::string_view key : ANNOTATION_KEYS)
                if (key != "status" && feedback_value(*existing, key) != feedback_value(stored, key))
                    throw Error("Comment ID already belongs to different feedback");
            return;
        }
        SQLite::Statement insert(database, "INSERT INTO comments (id, document, payload) VALUES (?, ?, ?)");
        sqlite::bind_text(insert, 1, annotation.comment_id());
        sqlite::bind_text(insert, 2, annotation.document_id());
        insert.bind(3, journal_json(stored));
        insert.exec();
    });
    return annotation.comment_id();
}

// Appends a reader's reply to a stored comment and marks that comment unread. The envelope and the
// reply are validated completely before the write begins; the checks that need the stored comment
// run inside it.
QString ReaderService::receive_reply(const QString& reader_id, const OrderedJson& data) const {
    // Has to come first: the data[...] reads below are on a const object and need their keys to
    // exist. The same holds for the reply's own key check.
    if (!exact_keys(data, ENVELOPE_KEYS)) throw Error("Invalid reply envelope");
    for (std::string_view key : THREAD_KEYS) identifier(data[std::string(key)]);
    if (required_text(data, "reader_id") != reader_id) throw Error("Reply sender mismatch");
    const OrderedJson& reply = data["reply"];
    if (!exact_keys(reply, REPLY_KEYS)) throw Error("Invalid reply fields");
    const QString reply_id = identifier(reply["reply_id"]);
    // The type test guards get_ref, which throws on a non-string. A sender_id that is missing or
    // not a string gives nullopt and so never equals reader_id.
    if (!reply["sender_type"].is_string() || reply["sender_type"].get_ref<const std::string&>() != "reader" ||
        feedback_text(reply, "sender_id") != reader_id)
        throw Error("Reply sender mismatch");
    const QString reply_text = text(reply["text"], 20000, false);
    const QString created = stamp(reply["created_at"]);
    // Checked but not stored in the entry. A reply sent again with its status changed from
    // "sending" to "submitted" therefore still equals the stored one.
    const OrderedJson& status = reply["delivery_status"];
    if (!status.is_string() || std::find(REPLY_STATUSES.begin(), REPLY_STATUSES.end(),
                                         status.get_ref<const std::string&>()) == REPLY_STATUSES.end())
        throw Error("Invalid reply delivery status");
    OrderedJson entry = OrderedJson::object();
    append_member(entry, "id", reply_id.toStdString());
    append_member(entry, "role", "reader");
    append_member(entry, "text", reply_text.toStdString());
    append_member(entry, "created", created.toStdString());

    const QString comment_id = required_text(data, "comment_id");
    store_.write([&](SQLite::Database& database) {
        std::optional<OrderedJson> comment = stored_comment(database, comment_id);
        if (!comment) throw Error("Unknown reader comment");
        // All four IDs must match the stored comment, so a known comment ID combined with another
        // snapshot, document or reader is refused.
        for (std::string_view key : THREAD_KEYS)
            if (feedback_value(*comment, key) != data[std::string(key)]) throw Error("Reply thread mismatch");
        auto replies = comment->find("replies");
        // A repeat with an equal entry ends here without a write, so it does not make a comment
        // unread again. A known reply ID with a different text or time throws.
        if (replies != comment->end() && replies->is_array())
            for (const OrderedJson& earlier : *replies)
                if (feedback_value(earlier, "id") == entry["id"]) {
                    if (earlier != entry) throw Error("Reply ID already belongs to different content");
                    return;
                }
        if (replies == comment->end() || !replies->is_array()) {
            (*comment)["replies"] = OrderedJson::array();
            // Looked up again because adding a member to an ordered object can move its storage
            // and invalidate the earlier iterator.
            replies = comment->find("replies");
        }
        replies->push_back(entry);
        SQLite::Statement update(database, "UPDATE comments SET payload = ? WHERE id = ?");
        update.bind(1, journal_json(*comment));
        sqlite::bind_text(update, 2, comment_id);
        update.exec();
        // Removing the read mark makes the comment unread again. It is reached only when a new
        // reply was appended, within the same write.
        SQLite::Statement unread(database, "DELETE FROM comment_reads WHERE comment = ?");
        sqlite::bind_text(unread, 1, comment_id);
        unread.exec();
    });
    return reply_id;
}

// Rebuilds the comment from ANNOTATION_KEYS and adds the author's ID, leaving out replies and the
// members added on receipt. A listed member missing from the stored comment becomes null. An
// unknown comment and one from another reader give the same error.
OrderedJson ReaderService::original_comment(const QString& reader_id, const QString& comment_id) const {
    identifier(reader_id);
    identifier(comment_id);
    const std::optional<OrderedJson> comment = store_.comment(comment_id);
    if (!comment || feedback_text(*comment, "reader_id") != reader_id) throw Error("Unknown recipient comment");
    OrderedJson out = OrderedJson::object();
    for (std::string_view key : ANNOTATION_KEYS) append_member(out, std::string(key), feedback_value(*comment, key));
    append_member(out, "author_id", store_.author_id().toStdString());
    return out;
}

// Builds an author's action on a comment, queues it and returns it. The thread IDs come from the
// stored comment and are checked against its snapshot, so the caller supplies only the comment,
// the action and its text. Every check throws before anything is queued.
CommentAction ReaderService::prepare_comment_action(const QString& comment_id, const QString& action,
                                                    const OrderedJson& payload, const std::optional<QString>& reply_id,
                                                    const std::optional<QString>& action_id) const {
    identifier(comment_id);
    const std::string kind = action.toStdString();
    if (std::find(COMMENT_ACTIONS.begin(), COMMENT_ACTIONS.end(), kind) == COMMENT_ACTIONS.end())
        throw Error("Unknown comment action");
    const std::optional<OrderedJson> comment = store_.comment(comment_id);
    if (!comment) throw Error("Unknown reader comment");
    std::array<QString, 4> ids;
    for (size_t n = 0; n < THREAD_KEYS.size(); ++n) {
        const std::optional<QString> value = feedback_text(*comment, THREAD_KEYS[n]);
        if (!value) throw Error("Stored reader comment is missing required identity");
        ids[n] = *value;
    }
    for (const QString& id : ids) identifier(id);
    const auto& [stored_comment_id, snapshot_id, document_id, reader_id] = ids;
    // The ID inside the stored payload is separate from the one used to look it up, and the two
    // must agree.
    if (stored_comment_id != comment_id) throw Error("Reader comment identity mismatch");

    const std::optional<OrderedJson> snapshot = store_.snapshot(snapshot_id);
    if (!snapshot) throw Error("Reader comment references an unknown snapshot");
    if (feedback_text(*snapshot, "document_id") != document_id)
        throw Error("Reader comment document does not match its snapshot");
    if (feedback_text(*snapshot, "reader_id") != reader_id) throw Error("Reader comment reader does not match its snapshot");
    // The snapshot must carry the author identity this store holds now, because the action below
    // is issued under that identity.
    if (feedback_text(*snapshot, "author_id") != store_.author_id())
        throw Error("Reader comment belongs to another author identity");

    // A caller may pass its own action ID; otherwise a fresh one is made.
    const QString ident = identifier(action_id.value_or(uid()));
    QString reply_text;
    if (kind == "reply") {
        if (!reply_id) throw Error("Reply actions require the existing local reply ID");
        identifier(*reply_id);
        if (!payload.is_string()) throw Error("Reply text is required");
        // Trimmed before the check, so the 20000 limit applies to what is left, and a reply of
        // blanks alone reaches text() as an empty string.
        reply_text = text(to_qstring(payload.get_ref<const std::string&>()).trimmed(), 20000, false);
    } else {
        // The other actions refuse a reply ID or text outright instead of silently dropping them.
        if (reply_id) throw Error("Only reply actions may contain a reply ID");
        if (!empty_payload(payload)) throw Error("This comment action does not accept a text payload");
    }

    OrderedJson object = OrderedJson::object();
    append_member(object, "action_id", ident.toStdString());
    append_member(object, "comment_id", comment_id.toStdString());
    append_member(object, "snapshot_id", snapshot_id.toStdString());
    append_member(object, "document_id", document_id.toStdString());
    append_member(object, "reader_id", reader_id.toStdString());
    append_member(object, "author_id", store_.author_id().toStdString());
    append_member(object, "action", kind);
    append_member(object, "created_at", now().toStdString());
    // Both reply members are written for every action: for one that is not a reply, reply_id is
    // null and reply_text is empty.
    append_member(object, "reply_id", reply_id ? OrderedJson(reply_id->toStdString()) : OrderedJson());
    append_member(object, "reply_text", reply_text.toStdString());
    // The object goes through the parser first, so the queue and the caller receive the same
    // parsed action.
    const CommentAction made = CommentAction::parse(object);
    store_.queue_comment_action(made);
    return made;
}

void ReaderService::retry_comment_action(const QString& action_id) const {
    store_.retry_comment_action(identifier(action_id));
}

std::vector<ActionDelivery> ReaderService::comment_action_deliveries() const { return store_.comment_action_deliveries(); }

void ReaderService::expire_comment_actions(double age_seconds) const { store_.expire_comment_actions(age_seconds); }

// Builds one row per stored comment of the document, in the order store_.comments gives. Each row
// carries the whole stored comment as its annotation beside the values derived from it.
std::vector<OrderedJson> ReaderService::note_rows(const QString& document_id) const {
    identifier(document_id);
    std::vector<OrderedJson> rows;
    for (const OrderedJson& comment : store_.comments(document_id)) {
        // Replies that are missing or not an array count as none, the same reading receive_reply
        // uses.
        const OrderedJson replies = feedback_value(comment, "replies").is_array() ? feedback_value(comment, "replies") : OrderedJson::array();
        OrderedJson row = OrderedJson::object();
        append_member(row, "id", feedback_value(comment, "comment_id"));
        append_member(row, "type", "reader_comment");
        // A missing name or comment text leaves its part of the line empty instead of failing the
        // whole list.
        append_member(row, "text", (QStringLiteral("Reader Comment · ") + required_text(comment, "reader_name") +
                                    u'\n' + required_text(comment, "comment"))
                                       .toStdString());
        append_member(row, "annotation", comment);
        append_member(row, "replies", replies);
        // Takes the last entry without comparing times; receive_reply appends, so a reply that
        // arrives late still comes last. With no replies the value is null and the status is
        // "open".
        append_member(row, "latestReaderReply", replies.empty() ? OrderedJson() : feedback_value(replies.back(), "id"));
        append_member(row, "status", replies.empty() ? "open" : "reader_replied");
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace evrelle::reader
