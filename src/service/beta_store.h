#pragma once

#include "common/json.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

namespace evrelle::service::db {
class Connection;
}

namespace evrelle::service {

// The two streams of an invitation: the author's manuscript snapshots and the events both sides
// post (reader comments and replies, author actions). Each numbers its items from 1 in the order
// they were stored.
enum class BetaStream { Snapshots, Events };

// One stored snapshot or event. `id` is the sender's text; `id_key` its lower-case UUID form, so
// that two spellings of one id are one item.
struct BetaItem {
    QString invitation;
    std::int64_t sequence = 0;
    QString id_key;
    QString id;
    QString kind;  // "snapshot", "comment", "readerReply" or "authorAction"
    QString sha256;
    std::int64_t size = 0;
    QByteArray payload;  // canonical JSON, filled only where a reader asks for it
    QString created_at;
};

// A side's confirmation that it holds one snapshot or event.
struct BetaReceipt {
    QString invitation;
    std::int64_t sequence = 0;
    QString role;    // "author" or "reader"
    QString kind;    // "event" or "snapshot"
    QString target;  // the event's sequence text or the snapshot's id
    QString sha256;
    QString device_id;
    QString created_at;
};

// What the reader of an invitation did with it, beside the invitation's state. Texts are empty
// while unset.
struct BetaReaderState {
    QString status_changed_at;
    std::optional<QString> decline_reason;
    std::optional<QString> read_later;
    std::optional<double> progress;  // 0..1
    QString progress_at;
    QString completed_at;
    QString completed_snapshot;
    bool removal_acknowledged = false;
};

// A reader's final review of one snapshot of an invitation.
struct BetaCompletion {
    QString invitation;
    std::int64_t sequence = 0;
    QString snapshot_key;  // the snapshot id's lower-case UUID form
    QString snapshot_id;   // as the reader sent it
    Json feedback = Json::object();
    QString feedback_submitted_at;
    QString completed_at;
};

// Sequences travel as 16 decimal digits, so that text order is number order.
QString sequence_text(std::int64_t sequence);
std::optional<std::int64_t> sequence_from(const QString& text);
// An invitation id: 43 characters of A–Z, a–z, 0–9, "_" and "-" (32 random bytes, unpadded
// URL-safe Base64).
bool invitation_id_shape(const QString& text);

// The beta tables of the service's store, on the calling thread's connection. Callers hold the
// transaction that makes their reads and writes one step. Every read names the invitation.
namespace beta_store {

std::optional<BetaItem> item(db::Connection& database, const QString& invitation, BetaStream stream,
                             const QString& id_key);
std::optional<BetaItem> item_at(db::Connection& database, const QString& invitation, BetaStream stream,
                                std::int64_t sequence);
std::optional<BetaItem> latest(db::Connection& database, const QString& invitation, BetaStream stream);
// Up to `limit` items after `after`, in order, without their payloads.
QList<BetaItem> items_after(db::Connection& database, const QString& invitation, BetaStream stream,
                            std::int64_t after, int limit);
// Stores the item under the stream's next sequence, which it gives.
std::int64_t insert_item(db::Connection& database, BetaItem item, BetaStream stream);

std::optional<BetaReceipt> receipt(db::Connection& database, const BetaReceipt& same_as);
std::int64_t insert_receipt(db::Connection& database, BetaReceipt receipt);
QList<BetaReceipt> receipts_after(db::Connection& database, const QString& invitation, std::int64_t after, int limit);

BetaReaderState reader_state(db::Connection& database, const QString& invitation);
void save_reader_state(db::Connection& database, const QString& invitation, const BetaReaderState& state);

// Stores a review, replacing the one of the same snapshot in its place.
void save_completion(db::Connection& database, BetaCompletion completion);
QList<BetaCompletion> completions_after(db::Connection& database, const QString& invitation, std::int64_t after,
                                        int limit);

// How many comment events an invitation holds and the time of the newest.
struct CommentEvents {
    std::int64_t count = 0;
    QString newest;
};
CommentEvents comment_events(db::Connection& database, const QString& invitation);

// Whether the reader of an invitation confirmed holding any of its snapshots.
bool reader_holds_snapshot(db::Connection& database, const QString& invitation);

// The inviter's removal request of a document: "pending" or "finished"; none without one.
std::optional<QString> removal_state(db::Connection& database, const QString& inviter_id, const QString& document_id);
void save_removal_state(db::Connection& database, const QString& inviter_id, const QString& document_id,
                        const QString& state);
// Deletes the snapshots and events of the inviter's invitations of a document, payloads and all;
// receipts, reader answers and final reviews stay.
void delete_document_items(db::Connection& database, const QString& inviter_id, const QString& document_id);
// Deletes the snapshots of one invitation, payloads and all; its events and receipts stay.
void delete_invitation_snapshots(db::Connection& database, const QString& invitation_id);
// Leaves no copy of the rows deleted before it, outside any transaction: on SQLite the write-ahead
// log is copied into the database and emptied; on PostgreSQL the beta texts' table is rewritten
// (its write-ahead log is the operator's, see README).
void scrub_deleted_text(db::Connection& database);

}  // namespace beta_store

}  // namespace evrelle::service
