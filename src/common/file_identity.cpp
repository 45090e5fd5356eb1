/*
 * Tells whether two names mean one file, by comparing resolved names and, where the platform has
 * them, device and inode numbers. same_path tries both, so names of files not yet saved can still
 * match.
 */
#include "common/file_identity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

namespace evrelle {

QString normalized_path(const QString& path) {
    if (path.isEmpty()) return {};
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // Climbs to the longest part that exists and collects the missing names in tail. If /a/link
    // points to /b, where draft is missing, /a/link/draft/x.txt becomes /b/draft/x.txt.
    QString head = absolute, tail;
    while (!head.isEmpty()) {
        const QString canonical = QFileInfo(head).canonicalFilePath();
        if (!canonical.isEmpty()) return tail.isEmpty() ? canonical : QDir::cleanPath(canonical + u'/' + tail);
        const QFileInfo info(head);
        // The root is its own parent; without this the loop would never end there.
        if (info.path() == head) break;
        tail = tail.isEmpty() ? info.fileName() : info.fileName() + u'/' + tail;
        head = info.path();
    }
    return absolute;
}

QString file_key(const QString& path) {
#if defined(Q_OS_UNIX)
    struct stat status {};
    // stat follows symbolic links, so a link has the key of its target.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &status) != 0 || status.st_ino == 0) return {};
    return QStringLiteral("%1:%2").arg(qulonglong(status.st_dev)).arg(qulonglong(status.st_ino));
#else
    Q_UNUSED(path);
    return {};
#endif
}

QString comparable_path(const QString& path) {
    QString resolved = normalized_path(path);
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
    const QString key = file_key(first);
    // Two missing files both have an empty key and must not pass as equal.
    return !key.isEmpty() && key == file_key(second);
#endif
}

bool same_path(const QString& first, const QString& second) {
    if (first.isEmpty() || second.isEmpty()) return false;
    return comparable_path(first) == comparable_path(second) || same_file(first, second);
}

}  // namespace evrelle
