/*
 * Keeps one text on disk in sealed form, where the first byte of the file tells which protection
 * backend opens it. Saving seals the text, writes it to a fresh temporary file beside the target
 * and then moves it into the target's place, retrying while the replace is refused. Loading reads
 * a bounded amount, picks the backend and insists on valid UTF-8. The retry depends on the errno
 * value carried by file errors, and the sweep depends on the form of the temporary names.
 */
#include "accounts/vault.h"

#include "accounts/account_error.h"
#include "accounts/protection.h"
#include "common/atomic_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QThread>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace evrelle::accounts {

namespace {

// A profile of the largest answer the client accepts fits many times over.
constexpr qsizetype MAX_VAULT_BYTES = 4 * 1024 * 1024;
constexpr int REPLACE_ATTEMPTS = 6;

[[noreturn]] void file_failure(const QString& what, const QString& path) {
    // Copied first, because the calls that build the message may overwrite errno.
    const int number = errno;
    throw VaultFileError(os_error(what, path), number);
}

// rename() swaps the target in one step but only within one filesystem, which holds because
// temporary_path() stays in the target's folder.
void rename_over(const QString& from, const QString& to) {
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        file_failure(QStringLiteral("Could not replace"), to);
    sync_directory(QFileInfo(to).absolutePath());
}

// The vault's folder and its parents; the folder itself is the user's alone.
void make_folder(const QString& folder) {
    const QFileInfo info(folder);
    if (!info.isDir()) {
        QDir().mkpath(info.absolutePath());
        // EEXIST is accepted because another process may create the folder after the check above.
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
            file_failure(QStringLiteral("Could not create folder"), folder);
    }
    // Runs for an existing folder too, so one made earlier with wider permissions is narrowed on
    // the next save.
    if (::chmod(QFile::encodeName(folder).constData(), 0700) != 0)
        file_failure(QStringLiteral("Could not protect folder"), folder);
}

}  // namespace

AccountVault::AccountVault(QString path, std::shared_ptr<ProtectionBackend> protection, ReplaceFile replace)
    : path(std::move(path)), protection_(std::move(protection)), replace_(std::move(replace)) {}

std::optional<QString> AccountVault::load() const {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (!file.exists()) return std::nullopt;
        throw VaultFileError(QStringLiteral("Could not read %1: %2").arg(path, file.errorString()), EACCES);
    }
    // Asks for one byte over the limit so that an oversized file shows itself: 4194304 bytes pass,
    // 4194305 are refused. A failed read comes back empty and is refused as well.
    const QByteArray sealed = file.read(MAX_VAULT_BYTES + 1);
    if (sealed.isEmpty() || sealed.size() > MAX_VAULT_BYTES) throw AccountError(QString::fromUtf8(VAULT_REFUSED_MESSAGE));
    // The first byte names the backend that sealed the file, which may not be this process's
    // choice (a session without its keyring reads a key-file vault and vice versa).
    std::shared_ptr<ProtectionBackend> opener = protection_;
    if (!opener || opener->format() != std::uint8_t(sealed[0])) opener = protection_for_format(std::uint8_t(sealed[0]));
    if (!opener) throw AccountError(QString::fromUtf8(VAULT_REFUSED_MESSAGE));
    const QByteArray plain = opener->unprotect(sealed, path);
    // Stateless makes a character cut off at the end an error instead of held-over state. The
    // conversion runs when the result is assigned to a QString, so hasError() means something only
    // after that line.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(plain);
    if (utf8.hasError()) throw AccountError(QString::fromUtf8(VAULT_REFUSED_MESSAGE));
    return text;
}

void AccountVault::save(const std::optional<QString>& text) const {
    if (!text) {
        // No text means delete, and a file that is already gone counts as success. An empty string
        // is still a text and is sealed and written.
        if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
            file_failure(QStringLiteral("Could not delete"), path);
        return;
    }
    make_folder(QFileInfo(path).absolutePath());
    const std::shared_ptr<ProtectionBackend> sealer = protection_ ? protection_ : default_protection();
    const QByteArray sealed = sealer->protect(text->toUtf8(), path);
    // The old vault stays untouched until the replace, so a failure while sealing or writing loses
    // nothing.
    TemporaryGuard temporary{temporary_path(path)};
    write_new_file(temporary.path, sealed, 0600);
    const ReplaceFile& replace = replace_ ? replace_ : ReplaceFile(rename_over);
    // Another process reading or replacing the file at the same moment may refuse the replace
    // for a while; a few growing waits ride that out.
    for (int attempt = 1;; ++attempt) {
        try {
            replace(temporary.path, path);
            temporary.renamed = true;
            return;
        } catch (const VaultFileError& error) {
            // Only these codes are worth waiting for; any other failure is thrown at once. A
            // custom replace function must throw VaultFileError with one of them to be retried.
            const bool refused = error.code == EACCES || error.code == EPERM || error.code == EBUSY;
            if (!refused || attempt == REPLACE_ATTEMPTS) throw;
            // Waits 20, 40, 60, 80 and 100 ms, 300 ms in all, blocking the calling thread; the
            // sixth refusal is thrown.
            QThread::msleep(20 * attempt);
        }
    }
}

// Swaps the last extension for the suffix in the same folder: "account.vault" with "-old.dat"
// gives "account-old.dat". The protection and the replace function are shared.
AccountVault AccountVault::sibling(const QString& suffix) const {
    const QFileInfo info(path);
    return AccountVault(info.dir().filePath(info.completeBaseName() + suffix), protection_, replace_);
}

// Gives names such as "account.", 32 lower-case hex digits and ".tmp". Changing this form means
// changing the pattern in sweep_stale_temporaries() too, or leftovers stay behind.
QString AccountVault::temporary_path(const QString& target) {
    const QFileInfo info(target);
    return info.dir().filePath(info.completeBaseName() + QLatin1Char('.') + QUuid::createUuid().toString(QUuid::Id128) +
                               QStringLiteral(".tmp"));
}

void AccountVault::sweep_stale_temporaries(const QString& target) {
    const QFileInfo info(target);
    const QDir folder = info.dir();
    if (!folder.exists()) return;
    static const QRegularExpression pattern(QStringLiteral("^\\.[0-9a-f]{32}\\.tmp$"));
    const QString stem = info.completeBaseName();
    // The 60 seconds spare the temporary of a save still under way in another process.
    const QDateTime stale = QDateTime::currentDateTimeUtc().addSecs(-60);
    for (const QFileInfo& entry : folder.entryInfoList({stem + QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden)) {
        // The wildcard alone is too wide: it also finds "account.backup.tmp", whose remainder
        // ".backup.tmp" fails the pattern and is kept.
        if (!pattern.match(entry.fileName().mid(stem.size())).hasMatch()) continue;
        if (entry.lastModified().toUTC() < stale) QFile::remove(entry.filePath());
    }
}

}  // namespace evrelle::accounts
