#pragma once

#include "common/file_error.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace evrelle::accounts {

class ProtectionBackend;

// A file operation of the vault that failed, with the system's error number so that a refused
// replace can be told from other failures.
class VaultFileError : public FileError {
public:
    using FileError::FileError;
};

// Moves `from` over `to` atomically; throws VaultFileError.
using ReplaceFile = std::function<void(const QString& from, const QString& to)>;

// One small file holding one text, sealed for the current user. Constructing one does no input
// or output; every load reads the file anew, so two vaults on one path always agree.
class AccountVault {
public:
    // Without a backend the process's default one seals new files; without a replace, rename(2).
    explicit AccountVault(QString path, std::shared_ptr<ProtectionBackend> protection = {}, ReplaceFile replace = {});

    // The stored text, or none when the file does not exist. Throws AccountError when the file
    // cannot be opened for this user, VaultFileError when it cannot be read.
    std::optional<QString> load() const;
    // Stores `text`; none deletes the file (an absent file is no error). The old file stays
    // whole until the new one replaces it; no temporary file outlives the call.
    void save(const std::optional<QString>& text) const;

    // The vault beside this one named by its stem and `suffix` ("-profile.dat" for the profile
    // cache), sealed the same way.
    AccountVault sibling(const QString& suffix) const;

    // The temporary name of a save of `target`: its extension replaced by ".", 32 hexadecimal
    // digits of a new random UUID and ".tmp".
    static QString temporary_path(const QString& target);
    // Removes temporary files of saves of `target` older than a minute: a process that died
    // between writing and replacing leaves them.
    static void sweep_stale_temporaries(const QString& target);

    QString path;

private:
    std::shared_ptr<ProtectionBackend> protection_;
    ReplaceFile replace_;
};

}  // namespace evrelle::accounts
