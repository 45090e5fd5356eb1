#include "service/beta_store.h"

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

}  // namespace beta_store

}  // namespace evrelle::service
