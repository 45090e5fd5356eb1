#include "common/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace evrelle {

namespace {

QByteArray native(const QString& path) { return QFile::encodeName(path); }

// Takes group and other access away from what this account owns; a mode already private is not
// touched, so a read-only data folder on a shared disk is no reason to fail.
void take_others_access(const char* path, const struct stat& info, mode_t keep) {
    if (info.st_uid != ::geteuid() || (info.st_mode & 077) == 0) return;
    ::chmod(path, info.st_mode & keep);
}

int tighten_entry(const char* path, const struct stat* info, int kind, struct FTW*) {
    if (kind == FTW_D || kind == FTW_DP) {
        if (info->st_uid == ::geteuid() && (info->st_mode & 0777) != PRIVATE_FOLDER_MODE) ::chmod(path, PRIVATE_FOLDER_MODE);
    } else if (kind == FTW_F && S_ISREG(info->st_mode)) {
        take_others_access(path, *info, 0700);
    }
    return 0;  // one entry that cannot be changed does not stop the rest
}

}  // namespace

bool make_private_folder(const QString& folder) {
    QString at = QDir::cleanPath(QDir(folder).absolutePath());
    QStringList missing;
    struct stat info {};
    while (::stat(native(at).constData(), &info) != 0) {
        if (errno != ENOENT) return false;
        missing.prepend(at);
        const QString parent = QFileInfo(at).path();
        if (parent == at) return false;
        at = parent;
    }
    if (!S_ISDIR(info.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    if (missing.isEmpty()) {
        if (info.st_uid == ::geteuid() && (info.st_mode & 0777) != PRIVATE_FOLDER_MODE)
            ::chmod(native(at).constData(), PRIVATE_FOLDER_MODE);
        return true;
    }
    for (const QString& path : missing) {
        const QByteArray name = native(path);
        if (::mkdir(name.constData(), PRIVATE_FOLDER_MODE) != 0 && errno != EEXIST) return false;
        // The umask may have taken the owner's own bits too; the mode is the one asked for.
        if (::chmod(name.constData(), PRIVATE_FOLDER_MODE) != 0) return false;
    }
    return true;
}

void make_private_file(const QString& path) {
    const QByteArray name = native(path);
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0 || !S_ISREG(info.st_mode)) return;
    take_others_access(name.constData(), info, 0700);
}

bool create_private_file(const QString& path) {
    const QByteArray name = native(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, PRIVATE_FILE_MODE);
    if (fd < 0) {
        if (errno != EEXIST) return false;
        make_private_file(path);
        return true;
    }
    const bool changed = ::fchmod(fd, PRIVATE_FILE_MODE) == 0;
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return changed;
}

void tighten_private_tree(const QString& folder) {
    if (!QFileInfo(folder).isDir()) return;
    ::nftw(native(folder).constData(), tighten_entry, 16, FTW_PHYS);
}

}  // namespace evrelle
