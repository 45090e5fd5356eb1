#include "service/state.h"

#include "common/atomic_file.h"
#include "common/error.h"
#include "service/crypto.h"
#include "service/store.h"

#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QThread>
#include <chrono>

namespace evrelle::service {

QByteArray kept_signing_key(const QString& data_dir, bool rotate) {
    const QString path = QDir(data_dir).filePath(QStringLiteral("signing-key"));
    if (rotate && QFile::exists(path) && !QFile::remove(path)) throw Error(os_error(QStringLiteral("Cannot replace"), path));
    // Of two services racing on a new folder exactly one key is kept, and both read that one.
    create_file_once(path, random_token() + '\n', 0600);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw Error(QStringLiteral("The signing key %1 cannot be read.").arg(path));
    const QByteArray key = QByteArray::fromBase64(file.readAll().trimmed(), QByteArray::Base64UrlEncoding);
    if (key.size() != 32) {
        throw Error(QStringLiteral("The signing key %1 is damaged; start once with --rotate-signing-key to make a new "
                                   "one (everyone signs in again).")
                        .arg(path));
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return key;
}

ServiceState::ServiceState(ServiceSettings settings) : settings_(std::move(settings)) {
    start_crypto();
    if (settings_.database.isEmpty()) {
        signing_key_ = kept_signing_key(settings_.data_dir, settings_.rotate_signing_key);
    } else {
        // Instances over one PostgreSQL database share the key through it.
        const QByteArray candidate = QByteArray::fromBase64(random_token(), QByteArray::Base64UrlEncoding).toBase64();
        if (settings_.rotate_signing_key) store().replace_shared_value("signing_key", candidate);
        signing_key_ = QByteArray::fromBase64(store().shared_value("signing_key", candidate));
    }
}

ServiceState::~ServiceState() = default;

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
    QByteArray hash = hash_password(random_token());
    QMutexLocker lock(&mutex_);
    if (decoy_hash_.isEmpty()) decoy_hash_ = hash;
    return decoy_hash_;
}

}  // namespace evrelle::service
