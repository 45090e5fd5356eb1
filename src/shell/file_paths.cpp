/*
 * Decides whether two path strings mean the same file. The paths are first compared as normalised
 * text, and if the texts differ, the file system is asked whether both names reach one existing
 * file.
 */
#include "shell/file_paths.h"

#include <QDir>
#include <QFileInfo>
#include <sys/stat.h>

namespace evrelle::shell {

QString comparable_path(const QString& path) {
    const QFileInfo info(path);
    QString resolved = info.canonicalFilePath();
    // The canonical path is empty for a file that does not exist, so such a path is compared in
    // its cleaned absolute form.
    if (resolved.isEmpty()) resolved = QDir::cleanPath(info.absoluteFilePath());
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    // These file systems ignore letter case by default.
    resolved = resolved.toCaseFolded();
#endif
    return QDir::toNativeSeparators(resolved);
}

bool same_file(const QString& first, const QString& second) {
#if defined(Q_OS_WIN)
    // Canonical names already identify a file there; hard links are not followed.
    const QString a = QFileInfo(first).canonicalFilePath(), b = QFileInfo(second).canonicalFilePath();
    return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
#else
    struct stat a {}, b {};
    if (::stat(QFile::encodeName(first).constData(), &a) != 0) return false;
    if (::stat(QFile::encodeName(second).constData(), &b) != 0) return false;
    // Inode numbers are unique only within a device, so both must match; hard links to one file
    // pass.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
#endif
}

bool same_path(const QString& first, const QString& second) {
    if (first.isEmpty() || second.isEmpty()) return false;
    return comparable_path(first) == comparable_path(second) || same_file(first, second);
}

}  // namespace evrelle::shell
