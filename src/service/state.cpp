#include "service/state.h"

#include "service/crypto.h"
#include "service/store.h"

#include <QDir>
#include <QMutexLocker>
#include <QThread>
#include <chrono>

namespace evrelle::service {

ServiceState::ServiceState(ServiceSettings settings) : settings_(std::move(settings)) {
    start_crypto();
    signing_key_ = QByteArray::fromBase64(random_token(), QByteArray::Base64UrlEncoding);
    // Instances over one PostgreSQL database share the key through it.
    if (!settings_.database.isEmpty())
        signing_key_ = QByteArray::fromBase64(store().shared_value("signing_key", signing_key_.toBase64()));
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
