#pragma once

#include "common/json.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>

namespace evrelle::service::db {
class Connection;
}

namespace evrelle::service {

// The notification protocol this service speaks; GET /v1/account names it.
inline constexpr int NOTIFICATION_PROTOCOL = 1;

// The longest title and body a notification carries: what the program's cache takes.
inline constexpr qsizetype MAX_NOTIFICATION_TITLE = 200;
inline constexpr qsizetype MAX_NOTIFICATION_BODY = 4000;

// Each account's notifications, one record per id. Every change gives the record the account's
// next sequence, so a client that pulls after its last sequence sees what changed since. Callers
// hold the write transaction. Records use the snake-case keys the program reads: schema_version,
// recipient_user_id, id, sequence (16 digits), type, title, body, created_at, updated_at,
// read_at, dismissed_at and expires_at (UTC, present only when set), action_payload, metadata.
namespace notification_store {

// Creates the record when missing (then `fresh` is true) or changes the stored one, and stamps it.
void write(db::Connection& database, const QString& account_id, const QString& id,
           const std::function<void(Json& record, bool fresh)>& change);
std::optional<Json> record(db::Connection& database, const QString& account_id, const QString& id);
// Up to `limit` records after the sequence `after`, oldest change first.
QList<Json> after(db::Connection& database, const QString& account_id, std::int64_t after, int limit);
std::optional<Json> by_resolve_key(db::Connection& database, const QString& account_id, const QString& key);
std::int64_t latest_sequence(db::Connection& database, const QString& account_id);
// Keeps the furthest cursor a device confirmed and gives it.
std::int64_t acknowledge(db::Connection& database, const QString& account_id, const QString& device_id,
                         std::int64_t cursor);

// The key a client resolves a notification by: unpadded URL-safe Base64 of the SHA-256 of its id.
QString resolve_key(const QString& id);

// The sources. A reader's new comment: one "beta_comment_received" per inviter and document,
// counting the comments and unread again.
void comment_received(db::Connection& database, const QString& inviter_id, const QString& document_id,
                      const QString& document_title);
// A finished removal: the document's comment notification no longer names the book.
void beta_read_deleted(db::Connection& database, const QString& inviter_id, const QString& document_id);
void announcement_sent(db::Connection& database, const QString& announcement_id, const QString& title,
                       const QString& message, const QString& expires_at, const QStringList& recipients);
void publication_activated(db::Connection& database, const QString& owner_id, const QString& publication_id,
                           const QString& project_id, const QString& title);

}  // namespace notification_store

}  // namespace evrelle::service
