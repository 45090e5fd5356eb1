/*
 * Replaces and creates files in steps, so that a reader of the target name meets either the former
 * content or the complete new data. The data goes to a temporary name in the target's own folder
 * and is synced, then takes the target's name by rename or link, and last the folder is synced.
 * TemporaryGuard ties the temporary's removal to scope exit. write_new_file is the plain step
 * below this: it writes straight to the name it is given. Failed system calls become FileError
 * through errno, which must be read before another call can change it.
 */
#include "common/atomic_file.h"

#include "common/error.h"
#include "common/file_error.h"
#include "common/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace evrelle {

QString os_error(const QString& what, const QString& path) {
    return QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(errno)));
}

namespace {

// The last system error with its sentence; taken at once, before anything else can change errno.
[[noreturn]] void fail(const QString& what, const QString& path) {
    const int code = errno;
    throw FileError(os_error(what, path), code);
}

// A failed QFile call: the system's error number when it left one, else the closest the device's
// own error tells.
[[noreturn]] void fail_file(const QString& path, const QFileDevice& file) {
    int code = errno;
    if (code == 0) code = file.error() == QFileDevice::PermissionsError ? EACCES : EIO;
    throw FileError(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()), code);
}

}  // namespace

void sync_file_descriptor(int fd, const QString& path) {
    if (::fsync(fd) != 0) fail(QStringLiteral("Could not write"), path);
}

void sync_directory(const QString& directory) {
    // An empty folder name stands for the current folder.
    QByteArray native = QFile::encodeName(directory.isEmpty() ? QStringLiteral(".") : directory);
    int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail(QStringLiteral("Could not open folder"), directory);
    int rc = ::fsync(fd);
    // close may set errno itself, so the value left by fsync is carried across it for the test
    // below.
    int saved = errno;
    ::close(fd);
    errno = saved;
    // Some file systems cannot sync a folder; that is no reason to fail a completed write.
    if (rc != 0 && errno != EINVAL && errno != ENOTSUP)
        fail(QStringLiteral("Could not flush folder"), directory);
}

void replace_file(const QString& from, const QString& to) {
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        fail(QStringLiteral("Could not replace"), to);
    // The rename is certain to outlast a power loss only after the folder that holds the name is
    // flushed too.
    sync_directory(QFileInfo(to).absolutePath());
}

QString create_unique_file(const QString& folder, const QString& prefix, const QString& suffix) {
    const QDir directory(folder);
    // A name taken by another file is only a reason to draw again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Base 36 writes the 64-bit number as at most 13 digits and lower-case letters.
        const QString random = QString::number(QRandomGenerator::global()->generate64(), 36);
        const QString path = directory.filePath(prefix + random + suffix);
        QFile file(path);
        // Owner-only from its creation: the words are never readable by others, not even for a
        // moment; set again for a umask that takes the owner's own rights.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            // Removes the new file if fchmod fails. Setting renamed afterwards, though nothing was
            // renamed, leaves the file to the caller, who must then rename or remove it.
            TemporaryGuard made{path};
            if (::fchmod(file.handle(), PRIVATE_FILE_MODE) != 0) fail(QStringLiteral("Could not create"), path);
            made.renamed = true;
            return path;
        }
        // With no file of that name the open failed for another reason, such as a missing folder,
        // and another draw would fail too.
        if (!QFileInfo::exists(path)) {
            const int code = errno != 0 ? errno : EIO;
            throw FileError(QStringLiteral("Could not create %1: %2").arg(path, file.errorString()), code);
        }
    }
    throw Error(QStringLiteral("Could not create a new file in %1").arg(folder));
}

TemporaryGuard::~TemporaryGuard() {
    if (!renamed && !path.isEmpty()) QFile::remove(path);
}

QString export_temporary(const QString& target, const QString& suffix) {
    const QFileInfo info(target);
    // The target "/a/book.md" with the suffix ".tmp" gives a name like "/a/.book.md.k3x9.tmp".
    // Staying in the target's folder matters because rename cannot cross file systems.
    return create_unique_file(info.absolutePath(), QLatin1Char('.') + info.fileName() + QLatin1Char('.'), suffix);
}

void replace_with_new_file(const QString& path, const QByteArray& data, const QString& suffix,
                           const std::function<void()>& before_replace) {
    TemporaryGuard temporary{export_temporary(path, suffix)};
    QFile file(temporary.path);
    // Clears what earlier calls left, because fail_file takes a nonzero errno as the cause of this
    // failure.
    errno = 0;
    if (!file.open(QIODevice::WriteOnly)) fail_file(path, file);
    // flush hands QFile's buffer to the system; fsync below reaches only what has arrived there.
    if (file.write(data) != data.size() || !file.flush()) fail_file(path, file);
    sync_file_descriptor(file.handle(), temporary.path);
    file.close();
    // The data is on disk and the target still untouched here, so an exception only makes the
    // guard remove the temporary.
    if (before_replace) before_replace();
    replace_file(temporary.path, QFileInfo(path).absoluteFilePath());
    temporary.renamed = true;
}

void write_file_atomically(const QString& path, const QByteArray& data) {
    // QSaveFile writes under a temporary name and renames it in commit; leaving early by an
    // exception discards it.
    QSaveFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly)) fail_file(path, file);
    // The temporary file would otherwise take the replaced file's mode, or the umask's.
    if (::fchmod(int(file.handle()), PRIVATE_FILE_MODE) != 0) fail(QStringLiteral("Could not write"), path);
    if (file.write(data) != data.size() || !file.flush()) fail_file(path, file);
    // Synced before commit, so the target's name never points to data that is not yet on disk.
    sync_file_descriptor(int(file.handle()), path);
    if (!file.commit()) fail_file(path, file);
    sync_directory(QFileInfo(path).absolutePath());
}

void write_new_file(const QString& path, const QByteArray& data, int mode) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) fail(QStringLiteral("Could not write"), path);
    qsizetype total = 0;
    while (total < data.size()) {
        // write may take fewer bytes than offered: if 6 of 10 are taken, the next turn offers 4
        // from offset 6. EINTR means nothing was written, so the same part is offered again.
        const ssize_t wrote = ::write(fd, data.constData() + total, size_t(data.size() - total));
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            const int number = errno;
            ::close(fd);
            errno = number;
            fail(QStringLiteral("Could not write"), path);
        }
        total += wrote;
    }
    // The descriptor is a bare number that no destructor closes, so it is closed here before the
    // exception travels on.
    try {
        sync_file_descriptor(fd, path);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}

bool create_file_once(const QString& path, const QByteArray& data, int mode) {
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    // Set up before the write, so a partly written temporary is removed as well.
    TemporaryGuard temporary{QDir(folder).filePath(QLatin1Char('.') + info.fileName() + QLatin1Char('.') +
                                                   QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".tmp"))};
    write_new_file(temporary.path, data, mode);
    const QByteArray native = QFile::encodeName(temporary.path);
    // link refuses a name that exists, where rename would replace it; this is what lets one racer
    // win.
    if (::link(native.constData(), QFile::encodeName(path).constData()) != 0) {
        if (errno == EEXIST) return false;
        fail(QStringLiteral("Could not create"), path);
    }
    // renamed stays false even on success: the guard then drops the temporary name, and the data
    // lives on under `path`, the second link to the same file.
    sync_directory(folder);
    return true;
}

}  // namespace evrelle
