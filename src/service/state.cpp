/*
 * Settles the signing key at start and then serves it, per-thread store connections and one decoy
 * password hash to request handlers. Without a database URI the key comes from a file in the data
 * folder; with one it comes from a row of that database, and a background thread keeps reading the
 * row so that a change made elsewhere reaches this process. Separate locks cover the key, the
 * store map with the decoy hash, and the stopping of that thread, so waiting on one does not hold
 * up the others.
 */
#include "service/state.h"

#include "common/atomic_file.h"
#include "common/error.h"
#include "service/crypto.h"
#include "service/database.h"
#include "service/store.h"

#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QThread>
#include <chrono>

namespace evrelle::service {

QByteArray kept_signing_key(const QString& data_dir, bool rotate) {
    const QString path = QDir(data_dir).filePath(QStringLiteral("signing-key"));
    // The old file has to go first, because creation below leaves an existing file alone. A
    // missing file is no error, so asking for a rotation on a first start works too.
    if (rotate && QFile::exists(path) && !QFile::remove(path)) throw Error(os_error(QStringLiteral("Cannot replace"), path));
    // Of two services racing on a new folder exactly one key is kept, and both read that one.
    create_file_once(path, random_token() + '\n', 0600);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw Error(QStringLiteral("The signing key %1 cannot be read.").arg(path));
    const QByteArray key = QByteArray::fromBase64(file.readAll().trimmed(), QByteArray::Base64UrlEncoding);
    // Base64 decoding raises no error on a cut file, so the length is what shows it: 43 characters
    // give 32 bytes, while a file cut to 40 gives 30 and is refused.
    if (key.size() != 32) {
        throw Error(QStringLiteral("The signing key %1 is damaged; start once with --rotate-signing-key to make a new "
                                   "one (everyone signs in again).")
                        .arg(path));
    }
    // The mode given at creation does not touch a file that was already there, so the permissions
    // are narrowed on each start.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return key;
}

namespace {

// How soon an instance over a shared database signs with a key another instance rotated.
constexpr std::chrono::seconds KEY_REFRESH{2};

const char* const SIGNING_KEY = "signing_key";

}  // namespace

ServiceState::ServiceState(ServiceSettings settings) : settings_(std::move(settings)) {
    start_crypto();
    if (settings_.database.isEmpty()) {
        // The sessions end first: a key replaced without them would leave their refresh tokens working.
        if (settings_.rotate_signing_key) store().end_every_family();
        signing_key_ = kept_signing_key(settings_.data_dir, settings_.rotate_signing_key);
        return;
    }
    // Instances over one PostgreSQL database share the key through it.
    const QByteArray candidate = QByteArray::fromBase64(random_token(), QByteArray::Base64UrlEncoding).toBase64();
    if (settings_.rotate_signing_key) store().rotate_shared_key(SIGNING_KEY, candidate);
    // The value is read back instead of using the candidate, since another instance may have
    // stored its own first.
    signing_key_ = QByteArray::fromBase64(store().shared_value(SIGNING_KEY, candidate));
    // Started last, so the unlocked write to signing_key_ above cannot meet the thread's own.
    key_follower_ = std::thread([this] { follow_shared_key(); });
}

ServiceState::~ServiceState() {
    if (!key_follower_.joinable()) return;
    {
        // Setting the flag under the lock keeps the follower from testing it, missing the
        // notification and sleeping another round.
        std::lock_guard lock(follow_mutex_);
        ending_ = true;
    }
    follow_wake_.notify_all();
    key_follower_.join();
}

QByteArray ServiceState::signing_key() const {
    QMutexLocker lock(&key_mutex_);
    return signing_key_;
}

void ServiceState::follow_shared_key() {
    std::unique_ptr<db::Connection> connection;
    std::unique_lock lock(follow_mutex_);
    // wait_for gives false on a timeout, which means one more read, and true once ending_ is set,
    // which ends the loop.
    while (!follow_wake_.wait_for(lock, KEY_REFRESH, [this] { return ending_; })) {
        // The lock is let go during the query, so the destructor can set ending_ while the
        // database is slow.
        lock.unlock();
        try {
            if (!connection) connection = db::open(settings_.database);
            db::Statement query(*connection, "SELECT value FROM meta WHERE key = ?");
            query.bind(1, SIGNING_KEY);
            if (query.step()) {
                const QByteArray key = QByteArray::fromBase64(query.column(0).text().toLatin1());
                QMutexLocker key_lock(&key_mutex_);
                // A value of another length is ignored and the key in hand stays.
                if (key.size() == 32) signing_key_ = key;
            }
        } catch (const std::exception&) {
            // The database is away: the key in hand serves until it is back.
            connection.reset();
        }
        lock.lock();
    }
}

QString ServiceState::database_location() const {
    if (!settings_.database.isEmpty()) return settings_.database;
    return QDir(settings_.data_dir).filePath(QStringLiteral("service.sqlite"));
}

QString ServiceState::outbox_path() const { return QDir(settings_.data_dir).filePath(QStringLiteral("outbox")); }

Store& ServiceState::store() {
    const Qt::HANDLE thread = QThread::currentThreadId();
    {
        QMutexLocker lock(&mutex_);
        if (auto found = stores_.find(thread); found != stores_.end()) return **found;
    }
    // Opened outside the lock so that other threads can go on. Only the calling thread inserts
    // under its own id, so the gap cannot give it two stores.
    auto store = std::make_shared<Store>(database_location());
    QMutexLocker lock(&mutex_);
    return *stores_.insert(thread, std::move(store)).value();
}

std::int64_t ServiceState::now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

const QByteArray& ServiceState::decoy_hash() {
    {
        QMutexLocker lock(&mutex_);
        if (!decoy_hash_.isEmpty()) return decoy_hash_;
    }
    // Hashing is slow, so it runs unlocked. Two threads may both get here; the first result is
    // kept and never replaced, which keeps the returned reference valid.
    QByteArray hash = hash_password(random_token());
    QMutexLocker lock(&mutex_);
    if (decoy_hash_.isEmpty()) decoy_hash_ = hash;
    return decoy_hash_;
}

}  // namespace evrelle::service
