/*
 * Stores the snapshots, events, receipts, reader answers, final reviews and removal requests of
 * beta invitations in database tables, and pages through the numbered ones. A read prepares a
 * statement, binds its values and turns the rows into structs by column position, so select texts
 * and readers change together. Inserts take their number from next_sequence, which looks at the
 * rows already stored; that look and the insert belong in one write transaction of the caller. The
 * text deletions run and commit first, and scrub_deleted_text follows outside any transaction.
 */
#include "service/beta_store.h"

#include "common/clock.h"
#include "service/database.h"

#include <QRegularExpression>

namespace evrelle::service {

namespace {

// Shared by sequence_text and sequence_from, so that what one writes the other accepts. Texts of
// different widths would no longer sort as numbers.
constexpr int SEQUENCE_DIGITS = 16;

// These words are the values of the stream column. The SQL of insert_item, comment_events and
// delete_invitation_snapshots spells them out again, so a change here must be made there too.
const char* stream_name(BetaStream stream) { return stream == BetaStream::Snapshots ? "snapshot" : "event"; }

// read_item reads these columns by position. The trailing space matters, because callers append
// "WHERE …" directly.
const char* const ITEM_COLUMNS =
    "SELECT invitation, sequence, id_key, id, kind, sha256, size, created_at, payload FROM beta_items ";
// The same first eight columns in the same order, so that read_item's positions 0 to 7 hold for
// both texts. Leaving out the payload keeps a long listing from loading every document.
const char* const ITEM_COLUMNS_WITHOUT_PAYLOAD =
    "SELECT invitation, sequence, id_key, id, kind, sha256, size, created_at FROM beta_items ";

// `with_payload` must agree with the select text: column 8 exists only in ITEM_COLUMNS. Without it
// the item's payload stays empty while `size` still tells the stored figure.
BetaItem read_item(db::Statement& query, bool with_payload) {
    BetaItem item;
    item.invitation = query.column(0).text();
    item.sequence = query.column(1).integer();
    item.id_key = query.column(2).text();
    item.id = query.column(3).text();
    item.kind = query.column(4).text();
    item.sha256 = query.column(5).text();
    item.size = query.column(6).integer();
    item.created_at = query.column(7).text();
    if (with_payload) item.payload = query.column(8).blob();
    return item;
}

// For queries that expect at most one row: it reads the first and ignores any further one. No row
// gives nullopt, not an empty item.
std::optional<BetaItem> one_item(db::Statement& query) {
    if (!query.step()) return std::nullopt;
    return read_item(query, true);
}

// The order is that of BetaReceipt's members, because read_receipt fills the struct by position.
const char* const RECEIPT_COLUMNS =
    "SELECT invitation, sequence, role, kind, target, sha256, device_id, created_at FROM beta_receipts ";

// Most members are texts, so two swapped columns would still compile. Keep this list,
// RECEIPT_COLUMNS and the struct in one order.
BetaReceipt read_receipt(db::Statement& query) {
    return BetaReceipt{query.column(0).text(), query.column(1).integer(), query.column(2).text(),
                       query.column(3).text(), query.column(4).text(), query.column(5).text(),
                       query.column(6).text(), query.column(7).text()};
}

// `sql` must select one number, the highest in use or 0, with a placeholder for each key. With no
// rows the result is 1; with 7 as the highest it is 8. Nothing is reserved here: two callers
// reading before either inserts would get the same number, hence the caller's write transaction.
std::int64_t next_sequence(db::Connection& database, const char* sql, std::initializer_list<QString> keys) {
    db::Statement query(database, sql);
    int index = 1;
    for (const QString& key : keys) query.bind(index++, key);
    // An aggregate without GROUP BY gives one row even over an empty table, so the result of the
    // step needs no check.
    query.step();
    return query.column(0).integer() + 1;
}

}  // namespace

// Pads with leading zeros: 42 becomes "0000000000000042", which sorts before "0000000000000100" as
// text just as it does as a number.
QString sequence_text(std::int64_t sequence) {
    return QStringLiteral("%1").arg(qint64(sequence), SEQUENCE_DIGITS, 10, QLatin1Char('0'));
}

// Takes only the full-width form: "0000000000000042" gives 42, while "42" gives nullopt. This way
// a number has one accepted spelling.
std::optional<std::int64_t> sequence_from(const QString& text) {
    if (text.size() != SEQUENCE_DIGITS) return std::nullopt;
    for (const QChar character : text) {
        // Compares with the ASCII digits, which also refuses signs, spaces and the digits of other
        // scripts that QChar::isDigit would let through.
        if (character < QLatin1Char('0') || character > QLatin1Char('9')) return std::nullopt;
    }
    // 16 digits always fit a signed 64-bit integer.
    return text.toLongLong();
}

// Looks at the form alone and asks no database, so a true result does not mean that the invitation
// exists.
bool invitation_id_shape(const QString& text) {
    static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
    return shape.match(text).hasMatch();
}

namespace beta_store {

// `id_key` is compared as given. The caller passes the lower-case form, or another spelling of the
// same id finds nothing.
std::optional<BetaItem> item(db::Connection& database, const QString& invitation, BetaStream stream, const QString& id_key) {
    db::Statement query(database, std::string(ITEM_COLUMNS) + "WHERE invitation = ? AND stream = ? AND id_key = ?");
    query.bind(1, invitation);
    query.bind(2, stream_name(stream));
    query.bind(3, id_key);
    return one_item(query);
}

std::optional<BetaItem> item_at(db::Connection& database, const QString& invitation, BetaStream stream,
                                std::int64_t sequence) {
    db::Statement query(database, std::string(ITEM_COLUMNS) + "WHERE invitation = ? AND stream = ? AND sequence = ?");
    query.bind(1, invitation);
    query.bind(2, stream_name(stream));
    query.bind(3, static_cast<long long>(sequence));
    return one_item(query);
}

// Newest means the highest sequence, not the latest created_at, so equal or uneven clock times do
// not change the answer.
std::optional<BetaItem> latest(db::Connection& database, const QString& invitation, BetaStream stream) {
    db::Statement query(database, std::string(ITEM_COLUMNS) +
                                          "WHERE invitation = ? AND stream = ? ORDER BY sequence DESC LIMIT 1");
    query.bind(1, invitation);
    query.bind(2, stream_name(stream));
    return one_item(query);
}

// `after` is exclusive: with items 1 to 6 stored, after 3 and limit 2 give 4 and 5, and the next
// call passes 5. Starting from 0 gives the first item. Gaps in the numbers do no harm, since rows
// are compared and not counted.
QList<BetaItem> items_after(db::Connection& database, const QString& invitation, BetaStream stream, std::int64_t after,
                            int limit) {
    db::Statement query(database, std::string(ITEM_COLUMNS_WITHOUT_PAYLOAD) +
                                          "WHERE invitation = ? AND stream = ? AND sequence > ? ORDER BY sequence LIMIT ?");
    query.bind(1, invitation);
    query.bind(2, stream_name(stream));
    query.bind(3, static_cast<long long>(after));
    query.bind(4, limit);
    QList<BetaItem> found;
    while (query.step()) found.append(read_item(query, false));
    return found;
}

// Any sequence already in `item` is overwritten, which is why the item is taken by value. No
// earlier item with the same id_key is looked for here; `item` answers that question.
std::int64_t insert_item(db::Connection& database, BetaItem item, BetaStream stream) {
    // Snapshots and events count separately: an invitation with three snapshots and no events
    // gives its first event number 1.
    item.sequence = next_sequence(database,
                                  stream == BetaStream::Snapshots
                                      ? "SELECT coalesce(max(sequence), 0) FROM beta_items WHERE invitation = ? AND stream = 'snapshot'"
                                      : "SELECT coalesce(max(sequence), 0) FROM beta_items WHERE invitation = ? AND stream = 'event'",
                                  {item.invitation});
    db::Statement insert(database,
                             "INSERT INTO beta_items(invitation, stream, sequence, id_key, id, kind, sha256, size, payload, "
                             "created_at) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    insert.bind(1, item.invitation);
    insert.bind(2, stream_name(stream));
    insert.bind(3, static_cast<long long>(item.sequence));
    insert.bind(4, item.id_key);
    insert.bind(5, item.id);
    insert.bind(6, item.kind);
    insert.bind(7, item.sha256);
    // The size is stored as the caller set it and is not measured from the payload here.
    insert.bind(8, static_cast<long long>(item.size));
    // Canonical JSON is UTF-8 text; kept as text so that sqlite3 shows it.
    insert.bind(9, item.payload.toStdString());
    insert.bind(10, item.created_at);
    insert.run();
    return item.sequence;
}

// `same_as` serves as a search key: only invitation, role, kind, target and device_id count. Its
// sha256 is not compared, so the receipt found may carry a different one, and the caller can tell
// by looking at the result.
std::optional<BetaReceipt> receipt(db::Connection& database, const BetaReceipt& same_as) {
    db::Statement query(database, std::string(RECEIPT_COLUMNS) +
                                          "WHERE invitation = ? AND role = ? AND kind = ? AND target = ? AND device_id = ?");
    int index = 1;
    // The values follow the order of the placeholders in the WHERE text above.
    for (const QString& value : {same_as.invitation, same_as.role, same_as.kind, same_as.target, same_as.device_id}) {
        query.bind(index++, value);
    }
    if (!query.step()) return std::nullopt;
    return read_receipt(query);
}

// One numbering covers both roles and both kinds of an invitation: after an author's receipt 1,
// the reader's next one is 2. A single position is therefore enough to follow them all in
// receipts_after.
std::int64_t insert_receipt(db::Connection& database, BetaReceipt receipt) {
    receipt.sequence = next_sequence(database, "SELECT coalesce(max(sequence), 0) FROM beta_receipts WHERE invitation = ?",
                                     {receipt.invitation});
    db::Statement insert(database,
                             "INSERT INTO beta_receipts(invitation, sequence, role, kind, target, sha256, device_id, created_at) "
                             "VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
    insert.bind(1, receipt.invitation);
    insert.bind(2, static_cast<long long>(receipt.sequence));
    // Placeholders 1 and 2 are bound above; the six texts fill 3 to 8 in the order of the column
    // list.
    int index = 3;
    for (const QString& value : {receipt.role, receipt.kind, receipt.target, receipt.sha256, receipt.device_id, receipt.created_at}) {
        insert.bind(index++, value);
    }
    insert.run();
    return receipt.sequence;
}

QList<BetaReceipt> receipts_after(db::Connection& database, const QString& invitation, std::int64_t after, int limit) {
    db::Statement query(database, std::string(RECEIPT_COLUMNS) + "WHERE invitation = ? AND sequence > ? ORDER BY sequence LIMIT ?");
    query.bind(1, invitation);
    query.bind(2, static_cast<long long>(after));
    query.bind(3, limit);
    QList<BetaReceipt> found;
    while (query.step()) found.append(read_receipt(query));
    return found;
}

// An invitation without a row gives the default state, so callers need no special case for a
// reader who has done nothing yet.
BetaReaderState reader_state(db::Connection& database, const QString& invitation) {
    db::Statement query(database,
                            "SELECT status_changed_at, decline_reason, read_later, progress, progress_at, completed_at, "
                            "completed_snapshot, removal_acknowledged FROM beta_reader_states WHERE invitation = ?");
    query.bind(1, invitation);
    BetaReaderState state;
    if (!query.step()) return state;
    // Keeps NULL apart from an empty text: NULL becomes nullopt, while "" stays a value that was
    // given.
    const auto optional_text = [&](int column) {
        return query.column(column).is_null() ? std::nullopt : std::optional<QString>(query.column(column).text());
    };
    state.status_changed_at = query.column(0).text();
    state.decline_reason = optional_text(1);
    state.read_later = optional_text(2);
    // NULL leaves the progress unset, which differs from a stored 0.0.
    if (!query.column(3).is_null()) state.progress = query.column(3).number();
    state.progress_at = query.column(4).text();
    state.completed_at = query.column(5).text();
    state.completed_snapshot = query.column(6).text();
    state.removal_acknowledged = query.column(7).to_int() != 0;
    return state;
}

// Replaces the whole row, unset fields included. To change one field, read the state with
// reader_state, alter it and save it within one transaction; a freshly made state would clear the
// other answers.
void save_reader_state(db::Connection& database, const QString& invitation, const BetaReaderState& state) {
    db::Statement save(database,
                           "INSERT INTO beta_reader_states(invitation, status_changed_at, decline_reason, "
                           "read_later, progress, progress_at, completed_at, completed_snapshot, removal_acknowledged) "
                           "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(invitation) DO UPDATE SET "
                           "status_changed_at = excluded.status_changed_at, decline_reason = excluded.decline_reason, "
                           "read_later = excluded.read_later, progress = excluded.progress, progress_at = excluded.progress_at, "
                           "completed_at = excluded.completed_at, completed_snapshot = excluded.completed_snapshot, "
                           "removal_acknowledged = excluded.removal_acknowledged");
    save.bind(1, invitation);
    save.bind(2, state.status_changed_at);
    // The counterpart of optional_text in reader_state: bind with an index alone stores NULL, so
    // an unset value comes back unset.
    const auto bind_optional = [&](int index, const std::optional<QString>& value) {
        if (value) save.bind(index, *value);
        else save.bind(index);
    };
    bind_optional(3, state.decline_reason);
    bind_optional(4, state.read_later);
    if (state.progress) save.bind(5, *state.progress);
    else save.bind(5);
    save.bind(6, state.progress_at);
    save.bind(7, state.completed_at);
    save.bind(8, state.completed_snapshot);
    save.bind(9, state.removal_acknowledged ? 1 : 0);
    save.run();
}

// A snapshot reviewed again keeps its number. With reviews of A at 1 and B at 2, saving A again
// rewrites row 1, and a first review of C becomes 3.
void save_completion(db::Connection& database, BetaCompletion completion) {
    db::Statement known(database, "SELECT sequence FROM beta_completions WHERE invitation = ? AND snapshot_key = ?");
    known.bind(1, completion.invitation);
    known.bind(2, completion.snapshot_key);
    // The known number makes the insert below collide with its own row and turn into an update; a
    // new number meets no row and inserts.
    completion.sequence = known.step()
                              ? known.column(0).integer()
                              : next_sequence(database, "SELECT coalesce(max(sequence), 0) FROM beta_completions WHERE invitation = ?",
                                              {completion.invitation});
    db::Statement save(database,
                           "INSERT INTO beta_completions(invitation, sequence, snapshot_key, snapshot_id, feedback, "
                           "feedback_submitted_at, completed_at) VALUES(?, ?, ?, ?, ?, ?, ?) "
                           "ON CONFLICT(invitation, sequence) DO UPDATE SET snapshot_key = excluded.snapshot_key, "
                           "snapshot_id = excluded.snapshot_id, feedback = excluded.feedback, "
                           "feedback_submitted_at = excluded.feedback_submitted_at, completed_at = excluded.completed_at");
    save.bind(1, completion.invitation);
    save.bind(2, static_cast<long long>(completion.sequence));
    int index = 3;
    for (const QString& value : {completion.snapshot_key, completion.snapshot_id, to_qstring(completion.feedback.dump()),
                                 completion.feedback_submitted_at, completion.completed_at}) {
        save.bind(index++, value);
    }
    save.run();
}

QList<BetaCompletion> completions_after(db::Connection& database, const QString& invitation, std::int64_t after,
                                        int limit) {
    db::Statement query(database,
                            "SELECT sequence, snapshot_key, snapshot_id, feedback, feedback_submitted_at, completed_at "
                            "FROM beta_completions WHERE invitation = ? AND sequence > ? ORDER BY sequence LIMIT ?");
    query.bind(1, invitation);
    query.bind(2, static_cast<long long>(after));
    query.bind(3, limit);
    QList<BetaCompletion> found;
    while (query.step()) {
        BetaCompletion completion;
        // The invitation is not among the selected columns; each row has the one asked for.
        completion.invitation = invitation;
        completion.sequence = query.column(0).integer();
        completion.snapshot_key = query.column(1).text();
        completion.snapshot_id = query.column(2).text();
        // Written by this service from a checked object.
        std::optional<Json> feedback = parse_json(query.column(3).string());
        // Feedback that does not parse to an object leaves the default empty object, and the rest
        // of the review is still returned.
        if (feedback && feedback->is_object()) completion.feedback = std::move(*feedback);
        completion.feedback_submitted_at = query.column(4).text();
        completion.completed_at = query.column(5).text();
        found.append(completion);
    }
    return found;
}

// Replies and author actions share the event stream but are not counted. Without comments the
// result is 0 and an empty text. The newest time is the greatest created_at.
CommentEvents comment_events(db::Connection& database, const QString& invitation) {
    db::Statement query(database, "SELECT count(*), coalesce(max(created_at), '') FROM beta_items "
                                      "WHERE invitation = ? AND stream = 'event' AND kind = 'comment'");
    query.bind(1, invitation);
    query.step();
    return CommentEvents{query.column(0).integer(), query.column(1).text()};
}

// Asks the receipts and not the items, so the answer stays true after the snapshots themselves are
// deleted.
bool reader_holds_snapshot(db::Connection& database, const QString& invitation) {
    db::Statement query(database, "SELECT 1 FROM beta_receipts WHERE invitation = ? AND role = 'reader' "
                                      "AND kind = 'snapshot' LIMIT 1");
    query.bind(1, invitation);
    return query.step();
}

std::optional<QString> removal_state(db::Connection& database, const QString& inviter_id, const QString& document_id) {
    db::Statement query(database, "SELECT state FROM beta_removal_requests WHERE inviter_id = ? AND document_id = ?");
    query.bind(1, inviter_id);
    query.bind(2, document_id);
    if (!query.step()) return std::nullopt;
    return query.column(0).text();
}

// The first save records the time of the request. A later one, such as "pending" to "finished",
// changes only the state: the time bound below is then ignored and the first one stays.
void save_removal_state(db::Connection& database, const QString& inviter_id, const QString& document_id,
                        const QString& state) {
    db::Statement save(database,
                           "INSERT INTO beta_removal_requests(inviter_id, document_id, state, requested_at) VALUES(?, ?, ?, ?) "
                           "ON CONFLICT(inviter_id, document_id) DO UPDATE SET state = excluded.state");
    save.bind(1, inviter_id);
    save.bind(2, document_id);
    save.bind(3, state);
    save.bind(4, now());
    save.run();
}

// Finds the invitations through their own table, so their rows must still be there when this runs.
void delete_document_items(db::Connection& database, const QString& inviter_id, const QString& document_id) {
    db::Statement deletion(database, "DELETE FROM beta_items WHERE invitation IN "
                                     "(SELECT id FROM invitations WHERE inviter_id = ? AND document_id = ?)");
    deletion.bind(1, inviter_id);
    deletion.bind(2, document_id);
    deletion.run();
}

void delete_invitation_snapshots(db::Connection& database, const QString& invitation_id) {
    db::Statement deletion(database, "DELETE FROM beta_items WHERE invitation = ? AND stream = 'snapshot'");
    deletion.bind(1, invitation_id);
    deletion.run();
}

// Call it after the deletion has committed. A database Failure on either path does not reach the
// caller, whose removal already stands.
void scrub_deleted_text(db::Connection& database) {
    if (database.postgresql()) {
        // The caller's change is committed already: a rewrite that cannot finish now (the table
        // busy for long) is left to the next removal, and the operator's (README).
        try {
            database.reclaim("beta_items");
        } catch (const db::Failure& failure) {
            qWarning("evrelle-service: the beta texts' table was not rewritten after a removal: %s", failure.what());
        }
        return;
    }
    // A reader still inside the log keeps it from emptying, and the caller's change is committed
    // already: a checkpoint that cannot finish now is left to the next one.
    try {
        db::Statement checkpoint(database, "PRAGMA wal_checkpoint(TRUNCATE)");
        while (checkpoint.step()) {
        }
    } catch (const db::Failure&) {
    }
}

}  // namespace beta_store

}  // namespace evrelle::service
