#include "service/beta_store.h"

#include "common/clock.h"
#include "common/storage/sqlite.h"

#include <QRegularExpression>
#include <SQLiteCpp/SQLiteCpp.h>

namespace evrelle::service {

namespace {

constexpr int SEQUENCE_DIGITS = 16;

const char* stream_name(BetaStream stream) { return stream == BetaStream::Snapshots ? "snapshot" : "event"; }

const char* const ITEM_COLUMNS =
    "SELECT invitation, sequence, id_key, id, kind, sha256, size, created_at, payload FROM beta_items ";
const char* const ITEM_COLUMNS_WITHOUT_PAYLOAD =
    "SELECT invitation, sequence, id_key, id, kind, sha256, size, created_at FROM beta_items ";

BetaItem read_item(SQLite::Statement& query, bool with_payload) {
    BetaItem item;
    item.invitation = sqlite::text(query.getColumn(0));
    item.sequence = query.getColumn(1).getInt64();
    item.id_key = sqlite::text(query.getColumn(2));
    item.id = sqlite::text(query.getColumn(3));
    item.kind = sqlite::text(query.getColumn(4));
    item.sha256 = sqlite::text(query.getColumn(5));
    item.size = query.getColumn(6).getInt64();
    item.created_at = sqlite::text(query.getColumn(7));
    if (with_payload) item.payload = sqlite::blob(query.getColumn(8));
    return item;
}

std::optional<BetaItem> one_item(SQLite::Statement& query) {
    if (!query.executeStep()) return std::nullopt;
    return read_item(query, true);
}

const char* const RECEIPT_COLUMNS =
    "SELECT invitation, sequence, role, kind, target, sha256, device_id, created_at FROM beta_receipts ";

BetaReceipt read_receipt(SQLite::Statement& query) {
    return BetaReceipt{sqlite::text(query.getColumn(0)), query.getColumn(1).getInt64(), sqlite::text(query.getColumn(2)),
                       sqlite::text(query.getColumn(3)), sqlite::text(query.getColumn(4)), sqlite::text(query.getColumn(5)),
                       sqlite::text(query.getColumn(6)), sqlite::text(query.getColumn(7))};
}

std::int64_t next_sequence(SQLite::Database& database, const char* sql, std::initializer_list<QString> keys) {
    SQLite::Statement query(database, sql);
    int index = 1;
    for (const QString& key : keys) sqlite::bind_text(query, index++, key);
    query.executeStep();
    return query.getColumn(0).getInt64() + 1;
}

}  // namespace

QString sequence_text(std::int64_t sequence) {
    return QStringLiteral("%1").arg(qint64(sequence), SEQUENCE_DIGITS, 10, QLatin1Char('0'));
}

std::optional<std::int64_t> sequence_from(const QString& text) {
    if (text.size() != SEQUENCE_DIGITS) return std::nullopt;
    for (const QChar character : text) {
        if (character < QLatin1Char('0') || character > QLatin1Char('9')) return std::nullopt;
    }
    // 16 digits always fit a signed 64-bit integer.
    return text.toLongLong();
}

bool invitation_id_shape(const QString& text) {
    static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
    return shape.match(text).hasMatch();
}

namespace beta_store {

std::optional<BetaItem> item(SQLite::Database& database, const QString& invitation, BetaStream stream, const QString& id_key) {
    SQLite::Statement query(database, std::string(ITEM_COLUMNS) + "WHERE invitation = ? AND stream = ? AND id_key = ?");
    sqlite::bind_text(query, 1, invitation);
    query.bind(2, stream_name(stream));
    sqlite::bind_text(query, 3, id_key);
    return one_item(query);
}

std::optional<BetaItem> item_at(SQLite::Database& database, const QString& invitation, BetaStream stream,
                                std::int64_t sequence) {
    SQLite::Statement query(database, std::string(ITEM_COLUMNS) + "WHERE invitation = ? AND stream = ? AND sequence = ?");
    sqlite::bind_text(query, 1, invitation);
    query.bind(2, stream_name(stream));
    query.bind(3, static_cast<int64_t>(sequence));
    return one_item(query);
}

std::optional<BetaItem> latest(SQLite::Database& database, const QString& invitation, BetaStream stream) {
    SQLite::Statement query(database, std::string(ITEM_COLUMNS) +
                                          "WHERE invitation = ? AND stream = ? ORDER BY sequence DESC LIMIT 1");
    sqlite::bind_text(query, 1, invitation);
    query.bind(2, stream_name(stream));
    return one_item(query);
}

QList<BetaItem> items_after(SQLite::Database& database, const QString& invitation, BetaStream stream, std::int64_t after,
                            int limit) {
    SQLite::Statement query(database, std::string(ITEM_COLUMNS_WITHOUT_PAYLOAD) +
                                          "WHERE invitation = ? AND stream = ? AND sequence > ? ORDER BY sequence LIMIT ?");
    sqlite::bind_text(query, 1, invitation);
    query.bind(2, stream_name(stream));
    query.bind(3, static_cast<int64_t>(after));
    query.bind(4, limit);
    QList<BetaItem> found;
    while (query.executeStep()) found.append(read_item(query, false));
    return found;
}

std::int64_t insert_item(SQLite::Database& database, BetaItem item, BetaStream stream) {
    item.sequence = next_sequence(database,
                                  stream == BetaStream::Snapshots
                                      ? "SELECT coalesce(max(sequence), 0) FROM beta_items WHERE invitation = ? AND stream = 'snapshot'"
                                      : "SELECT coalesce(max(sequence), 0) FROM beta_items WHERE invitation = ? AND stream = 'event'",
                                  {item.invitation});
    SQLite::Statement insert(database,
                             "INSERT INTO beta_items(invitation, stream, sequence, id_key, id, kind, sha256, size, payload, "
                             "created_at) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    sqlite::bind_text(insert, 1, item.invitation);
    insert.bind(2, stream_name(stream));
    insert.bind(3, static_cast<int64_t>(item.sequence));
    sqlite::bind_text(insert, 4, item.id_key);
    sqlite::bind_text(insert, 5, item.id);
    sqlite::bind_text(insert, 6, item.kind);
    sqlite::bind_text(insert, 7, item.sha256);
    insert.bind(8, static_cast<int64_t>(item.size));
    // Canonical JSON is UTF-8 text; kept as text so that sqlite3 shows it.
    insert.bind(9, item.payload.toStdString());
    sqlite::bind_text(insert, 10, item.created_at);
    insert.exec();
    return item.sequence;
}

std::optional<BetaReceipt> receipt(SQLite::Database& database, const BetaReceipt& same_as) {
    SQLite::Statement query(database, std::string(RECEIPT_COLUMNS) +
                                          "WHERE invitation = ? AND role = ? AND kind = ? AND target = ? AND device_id = ?");
    int index = 1;
    for (const QString& value : {same_as.invitation, same_as.role, same_as.kind, same_as.target, same_as.device_id}) {
        sqlite::bind_text(query, index++, value);
    }
    if (!query.executeStep()) return std::nullopt;
    return read_receipt(query);
}

std::int64_t insert_receipt(SQLite::Database& database, BetaReceipt receipt) {
    receipt.sequence = next_sequence(database, "SELECT coalesce(max(sequence), 0) FROM beta_receipts WHERE invitation = ?",
                                     {receipt.invitation});
    SQLite::Statement insert(database,
                             "INSERT INTO beta_receipts(invitation, sequence, role, kind, target, sha256, device_id, created_at) "
                             "VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
    sqlite::bind_text(insert, 1, receipt.invitation);
    insert.bind(2, static_cast<int64_t>(receipt.sequence));
    int index = 3;
    for (const QString& value : {receipt.role, receipt.kind, receipt.target, receipt.sha256, receipt.device_id, receipt.created_at}) {
        sqlite::bind_text(insert, index++, value);
    }
    insert.exec();
    return receipt.sequence;
}

QList<BetaReceipt> receipts_after(SQLite::Database& database, const QString& invitation, std::int64_t after, int limit) {
    SQLite::Statement query(database, std::string(RECEIPT_COLUMNS) + "WHERE invitation = ? AND sequence > ? ORDER BY sequence LIMIT ?");
    sqlite::bind_text(query, 1, invitation);
    query.bind(2, static_cast<int64_t>(after));
    query.bind(3, limit);
    QList<BetaReceipt> found;
    while (query.executeStep()) found.append(read_receipt(query));
    return found;
}

BetaReaderState reader_state(SQLite::Database& database, const QString& invitation) {
    SQLite::Statement query(database,
                            "SELECT status_changed_at, decline_reason, read_later, progress, progress_at, completed_at, "
                            "completed_snapshot, removal_acknowledged FROM beta_reader_states WHERE invitation = ?");
    sqlite::bind_text(query, 1, invitation);
    BetaReaderState state;
    if (!query.executeStep()) return state;
    const auto optional_text = [&](int column) {
        return query.getColumn(column).isNull() ? std::nullopt : std::optional<QString>(sqlite::text(query.getColumn(column)));
    };
    state.status_changed_at = sqlite::text(query.getColumn(0));
    state.decline_reason = optional_text(1);
    state.read_later = optional_text(2);
    if (!query.getColumn(3).isNull()) state.progress = query.getColumn(3).getDouble();
    state.progress_at = sqlite::text(query.getColumn(4));
    state.completed_at = sqlite::text(query.getColumn(5));
    state.completed_snapshot = sqlite::text(query.getColumn(6));
    state.removal_acknowledged = query.getColumn(7).getInt() != 0;
    return state;
}

void save_reader_state(SQLite::Database& database, const QString& invitation, const BetaReaderState& state) {
    SQLite::Statement save(database,
                           "INSERT OR REPLACE INTO beta_reader_states(invitation, status_changed_at, decline_reason, "
                           "read_later, progress, progress_at, completed_at, completed_snapshot, removal_acknowledged) "
                           "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)");
    sqlite::bind_text(save, 1, invitation);
    sqlite::bind_text(save, 2, state.status_changed_at);
    const auto bind_optional = [&](int index, const std::optional<QString>& value) {
        if (value) sqlite::bind_text(save, index, *value);
        else save.bind(index);
    };
    bind_optional(3, state.decline_reason);
    bind_optional(4, state.read_later);
    if (state.progress) save.bind(5, *state.progress);
    else save.bind(5);
    sqlite::bind_text(save, 6, state.progress_at);
    sqlite::bind_text(save, 7, state.completed_at);
    sqlite::bind_text(save, 8, state.completed_snapshot);
    save.bind(9, state.removal_acknowledged ? 1 : 0);
    save.exec();
}

void save_completion(SQLite::Database& database, BetaCompletion completion) {
    SQLite::Statement known(database, "SELECT sequence FROM beta_completions WHERE invitation = ? AND snapshot_key = ?");
    sqlite::bind_text(known, 1, completion.invitation);
    sqlite::bind_text(known, 2, completion.snapshot_key);
    completion.sequence = known.executeStep()
                              ? known.getColumn(0).getInt64()
                              : next_sequence(database, "SELECT coalesce(max(sequence), 0) FROM beta_completions WHERE invitation = ?",
                                              {completion.invitation});
    SQLite::Statement save(database,
                           "INSERT OR REPLACE INTO beta_completions(invitation, sequence, snapshot_key, snapshot_id, feedback, "
                           "feedback_submitted_at, completed_at) VALUES(?, ?, ?, ?, ?, ?, ?)");
    sqlite::bind_text(save, 1, completion.invitation);
    save.bind(2, static_cast<int64_t>(completion.sequence));
    int index = 3;
    for (const QString& value : {completion.snapshot_key, completion.snapshot_id, to_qstring(completion.feedback.dump()),
                                 completion.feedback_submitted_at, completion.completed_at}) {
        sqlite::bind_text(save, index++, value);
    }
    save.exec();
}

QList<BetaCompletion> completions_after(SQLite::Database& database, const QString& invitation, std::int64_t after,
                                        int limit) {
    SQLite::Statement query(database,
                            "SELECT sequence, snapshot_key, snapshot_id, feedback, feedback_submitted_at, completed_at "
                            "FROM beta_completions WHERE invitation = ? AND sequence > ? ORDER BY sequence LIMIT ?");
    sqlite::bind_text(query, 1, invitation);
    query.bind(2, static_cast<int64_t>(after));
    query.bind(3, limit);
    QList<BetaCompletion> found;
    while (query.executeStep()) {
        BetaCompletion completion;
        completion.invitation = invitation;
        completion.sequence = query.getColumn(0).getInt64();
        completion.snapshot_key = sqlite::text(query.getColumn(1));
        completion.snapshot_id = sqlite::text(query.getColumn(2));
        // Written by this service from a checked object.
        std::optional<Json> feedback = parse_json(query.getColumn(3).getString());
        if (feedback && feedback->is_object()) completion.feedback = std::move(*feedback);
        completion.feedback_submitted_at = sqlite::text(query.getColumn(4));
        completion.completed_at = sqlite::text(query.getColumn(5));
        found.append(completion);
    }
    return found;
}

CommentEvents comment_events(SQLite::Database& database, const QString& invitation) {
    SQLite::Statement query(database, "SELECT count(*), coalesce(max(created_at), '') FROM beta_items "
                                      "WHERE invitation = ? AND stream = 'event' AND kind = 'comment'");
    sqlite::bind_text(query, 1, invitation);
    query.executeStep();
    return CommentEvents{query.getColumn(0).getInt64(), sqlite::text(query.getColumn(1))};
}

bool reader_holds_snapshot(SQLite::Database& database, const QString& invitation) {
    SQLite::Statement query(database, "SELECT 1 FROM beta_receipts WHERE invitation = ? AND role = 'reader' "
                                      "AND kind = 'snapshot' LIMIT 1");
    sqlite::bind_text(query, 1, invitation);
    return query.executeStep();
}

std::optional<QString> removal_state(SQLite::Database& database, const QString& inviter_id, const QString& document_id) {
    SQLite::Statement query(database, "SELECT state FROM beta_removal_requests WHERE inviter_id = ? AND document_id = ?");
    sqlite::bind_text(query, 1, inviter_id);
    sqlite::bind_text(query, 2, document_id);
    if (!query.executeStep()) return std::nullopt;
    return sqlite::text(query.getColumn(0));
}

void save_removal_state(SQLite::Database& database, const QString& inviter_id, const QString& document_id,
                        const QString& state) {
    SQLite::Statement save(database,
                           "INSERT INTO beta_removal_requests(inviter_id, document_id, state, requested_at) VALUES(?, ?, ?, ?) "
                           "ON CONFLICT(inviter_id, document_id) DO UPDATE SET state = excluded.state");
    sqlite::bind_text(save, 1, inviter_id);
    sqlite::bind_text(save, 2, document_id);
    sqlite::bind_text(save, 3, state);
    sqlite::bind_text(save, 4, now());
    save.exec();
}

void delete_document_items(SQLite::Database& database, const QString& inviter_id, const QString& document_id) {
    SQLite::Statement deletion(database, "DELETE FROM beta_items WHERE invitation IN "
                                         "(SELECT id FROM invitations WHERE inviter_id = ? AND document_id = ?)");
    sqlite::bind_text(deletion, 1, inviter_id);
    sqlite::bind_text(deletion, 2, document_id);
    deletion.exec();
}

void truncate_log(SQLite::Database& database) {
    // A reader still inside the log keeps it from emptying, and the caller's change is committed
    // already: a checkpoint that cannot finish now is left to the next one.
    try {
        SQLite::Statement checkpoint(database, "PRAGMA wal_checkpoint(TRUNCATE)");
        while (checkpoint.executeStep()) {
        }
    } catch (const SQLite::Exception&) {
    }
}

}  // namespace beta_store

}  // namespace evrelle::service
