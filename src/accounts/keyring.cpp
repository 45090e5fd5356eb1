// The Secret Service side of the vault's key: libsecret is a detail of this file alone.
#include "accounts/account_error.h"
#include "accounts/protection.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>

#include <condition_variable>
#include <openssl/rand.h>
#include <thread>

#undef signals  // glib's headers name a member "signals", which Qt defines as a keyword
#include <libsecret/secret.h>

namespace evrelle::accounts {

namespace {

const SecretSchema& vault_schema() {
    static const SecretSchema schema = {
        "org.evrelle.AccountVault", SECRET_SCHEMA_NONE, {{"folder", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}}};
    return schema;
}

// Cancels `cancellable` when the time is up, unless the work finished first: a keyring that
// never answers costs the author a moment, not a hung account request.
class CancelAfter {
public:
    CancelAfter(GCancellable* cancellable, int milliseconds)
        : watchdog_([this, cancellable, milliseconds] {
              std::unique_lock lock(mutex_);
              if (!done_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return finished_; }))
                  g_cancellable_cancel(cancellable);
          }) {}
    ~CancelAfter() {
        {
            const std::lock_guard lock(mutex_);
            finished_ = true;
        }
        done_.notify_all();
        watchdog_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread watchdog_;
};

struct Cancellable {
    GCancellable* handle = g_cancellable_new();
    ~Cancellable() { g_object_unref(handle); }
};

bool session_bus_named() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

// Long enough for the author to answer the desktop's unlock prompt.
constexpr int KEYRING_TIMEOUT_MS = 25000;

}  // namespace

bool KeyringProtection::available(int timeout_ms) {
    // Without a session bus GLib would try to launch one; there is no keyring to ask then.
    if (!session_bus_named()) return false;
    Cancellable cancel;
    const CancelAfter deadline(cancel.handle, timeout_ms);
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancel.handle, &error);
    bool usable = false;
    if (service) {
        SecretCollection* collection =
            secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancel.handle, &error);
        if (collection) {
            usable = !secret_collection_get_locked(collection);
            g_object_unref(collection);
        }
        g_object_unref(service);
    }
    if (error) g_error_free(error);
    return usable;
}

QByteArray KeyringProtection::key(const QString& folder, bool create) {
    const std::lock_guard lock(mutex_);
    if (const auto known = keys_.find(folder); known != keys_.end()) return known->second;
    const QByteArray where = QDir::cleanPath(folder).toUtf8();
    Cancellable cancel;
    const CancelAfter deadline(cancel.handle, KEYRING_TIMEOUT_MS);
    GError* error = nullptr;
    gchar* stored = secret_password_lookup_sync(&vault_schema(), cancel.handle, &error, "folder", where.constData(), nullptr);
    if (error) {
        g_error_free(error);
        throw KeyUnavailableError(QString::fromUtf8(VAULT_REFUSED_MESSAGE));
    }
    QByteArray secret;
    if (stored) {
        secret = QByteArray::fromBase64(QByteArray(stored), QByteArray::AbortOnBase64DecodingErrors);
        secret_password_free(stored);
    } else {
        if (!create) throw AccountError(QString::fromUtf8(VAULT_REFUSED_MESSAGE));
        secret = QByteArray(32, '\0');
        if (RAND_bytes(reinterpret_cast<unsigned char*>(secret.data()), int(secret.size())) != 1)
            throw AccountError(QString::fromUtf8(VAULT_REFUSED_MESSAGE));
        const QByteArray text = secret.toBase64();
        const gboolean saved = secret_password_store_sync(&vault_schema(), SECRET_COLLECTION_DEFAULT, "Evrelle account vault key",
                                                          text.constData(), cancel.handle, &error, "folder",
                                                          where.constData(), nullptr);
        if (error) g_error_free(error);
        if (!saved) throw KeyUnavailableError(QString::fromUtf8(VAULT_REFUSED_MESSAGE));
    }
    if (secret.size() != 32) throw AccountError(QString::fromUtf8(VAULT_REFUSED_MESSAGE));
    keys_[folder] = secret;
    return secret;
}

}  // namespace evrelle::accounts
