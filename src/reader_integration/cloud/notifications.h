#pragma once

#include "common/json.h"
#include "reader_integration/cloud/cloud_transport.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace evrelle::reader {

class BetaClient;
class ReaderService;
class ReaderStore;

inline constexpr int NOTIFICATION_CHUNK = 50;
inline constexpr int MAX_NOTIFICATION_PAGES = 20;

// The process-wide lock of notification syncs.
std::recursive_mutex& notification_lock();

// An ISO-8601 time ("Z" or any offset; none read as UTC) as its instant; none when unreadable.
std::optional<QDateTime> utc_instant(const QString& text);

// The service's notifications of one account, kept in the reader journal so the bell and the
// panel paint them offline; local read and dismiss marks wait in an outbox until confirmed.
class NotificationCache {
public:
    NotificationCache(const ReaderStore& store, QString account_id);

    const QString& owner() const { return owner_; }

    // The records without `dismissed_at`, newest `created_at` first. Each is shared with the
    // parse of its stored text, which later calls reuse while the text stays the same, and the
    // whole list is reused until the next write: the interface thread lists it at every repaint.
    std::vector<std::shared_ptr<const Json>> rows() const;
    // Not read, acted on or dismissed, and not expired; an unreadable expiry never expires.
    static bool unread(const Json& record, const std::optional<QDateTime>& now = std::nullopt);
    // Marks the records locally ("read" or "dismiss") and queues the marks for the service.
    void state(const QStringList& ids, const QString& action = QStringLiteral("read")) const;
    // Validates one pulled page whole, then stores it; a changed checkpoint becomes cursor and ack.
    void merge(const std::vector<Json>& records, const std::optional<QString>& checkpoint) const;

    struct Outbox {
        QString id, action;
    };
    std::vector<Outbox> outbox() const;
    void confirm(const QString& action, const QStringList& ids) const;
    struct SyncState {
        std::optional<QString> cursor, ack;
        QString device;
    };
    std::optional<SyncState> sync_state() const;
    // Clears the ack while it is still `ack`.
    void acknowledged(const QString& ack) const;

private:
    const ReaderStore& store_;
    QString owner_;
};

// Pushes the outbox, pulls pages behind the checkpoint and acknowledges it, for the account of a
// profile; every write goes through the transport's attempt journal.
class NotificationSync {
public:
    NotificationSync(const ReaderService& service, BetaClient& client, Json account);

    void sync();
    // Where a notification leads, as the service answers.
    Json resolve(const QString& notification_id);

    NotificationCache cache;
    CloudBetaTransport transport;

private:
    QString fresh_token();

    BetaClient& client_;
    Json account_;
};

// The key a notification is resolved by: its id's SHA-256 in unpadded URL-safe Base64.
QString resolve_key(const QString& notification_id);

// The cache of the signed-in account from the cached profile; none when signed out or unknown.
// Never sends. Without a client, one from the account factory.
std::optional<NotificationCache> current_cache(const ReaderStore& store, BetaClient* client = nullptr);

}  // namespace evrelle::reader
