#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace evrelle::service {

class Store;

// How this service was started.
struct ServiceSettings {
    QString data_dir;
    QByteArray api_key;
    int refresh_reuse_seconds = 60;
    // Local mode: accounts count as verified from sign-up and no verification mail is written.
    bool verify_at_sign_up = false;
    // New problem reports stored per client address and UTC day.
    int report_daily_limit = 50;
    // Listening on a loopback address only: every client is a program of this computer's one user.
    bool loopback_only = false;
    // A PostgreSQL connection URI shared by several instances; empty: DIR/service.sqlite.
    QString database;
    // A new signing key replaces the kept one, which ends every session issued before.
    bool rotate_signing_key = false;
    // The longest a sign-in waits after failures (the test build may shorten it).
    std::int64_t max_try_delay_seconds = 90;
};

// The key that signs ID tokens, kept in "signing-key" of the data folder (owner-only) so that the
// sessions it signed outlive a restart: made on the first start, replaced only when `rotate` asks.
// Throws Error when the kept key cannot be read or is damaged.
QByteArray kept_signing_key(const QString& data_dir, bool rotate);

// What every request handler shares, from any worker thread: the settings, the key that signs
// ID tokens and makes rotated refresh tokens (`kept_signing_key`; with PostgreSQL kept in the
// database, so that every instance signs alike, and read again every few seconds, so that a
// rotation on one instance reaches the others without a restart), and one database connection
// per thread. A rotation also ends every refresh-token family, so everyone signs in again.
class ServiceState {
public:
    explicit ServiceState(ServiceSettings settings);
    ~ServiceState();
    ServiceState(const ServiceState&) = delete;
    ServiceState& operator=(const ServiceState&) = delete;

    const ServiceSettings& settings() const { return settings_; }
    QByteArray signing_key() const;
    // The store's file, or the PostgreSQL database's URI when one was given.
    QString database_location() const;
    QString outbox_path() const;

    // The calling thread's connection to the store, opened on first use. Throws Error.
    Store& store();

    // Unix seconds.
    static std::int64_t now();

    // Argon2id of a password nobody has, so that an unknown address costs a sign-in the same time
    // as a wrong password.
    const QByteArray& decoy_hash();

private:
    // Reads the shared key again every KEY_REFRESH until the state ends (PostgreSQL only).
    void follow_shared_key();

    ServiceSettings settings_;
    mutable QMutex key_mutex_;
    QByteArray signing_key_;  // guarded by key_mutex_
    std::mutex follow_mutex_;
    std::condition_variable follow_wake_;
    bool ending_ = false;  // guarded by follow_mutex_
    std::thread key_follower_;
    mutable QMutex mutex_;
    QHash<Qt::HANDLE, std::shared_ptr<Store>> stores_;
    QByteArray decoy_hash_;
};

}  // namespace evrelle::service
