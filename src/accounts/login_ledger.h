#pragma once

#include <QString>
#include <map>
#include <mutex>

namespace evrelle::accounts {

// The process-wide lock over every write a client makes to a login vault, and per vault the
// count of login changes (sign-ins and sign-outs): a client remembers the count it loaded the
// login under, so a job that outlived a sign-out can tell and drops what it would store.
class LoginLedger {
public:
    static LoginLedger& instance();

    std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex_); }
    // The count for `vault_path`; call under the lock.
    quint64 generation(const QString& vault_path) const;
    // Records a login change and gives the new count; call under the lock.
    quint64 advance(const QString& vault_path);

private:
    std::mutex mutex_;
    std::map<QString, quint64> generations_;
};

}  // namespace evrelle::accounts
