#include "shell/file_opener.h"

#include "model/record/links.h"

#include <QDesktopServices>
#include <QUrl>

namespace evrelle::shell {

std::optional<QString> FileOpener::open(const QString& path) {
    // A file URL, never a command line: the name cannot change what is run.
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(path))) return std::nullopt;
    return QStringLiteral("No application to open this file could be started.");
}

bool FileOpener::opens_exports() const {
#ifdef Q_OS_WIN
    return true;
#else
    return false;
#endif
}

std::optional<QString> FileOpener::open_url(const QUrl& url) {
    // Only these schemes: a link from a document must never start a program or open a file.
    if (!model::links::may_open(url)) return QStringLiteral("Evrelle opens only web and mail addresses.");
    if (QDesktopServices::openUrl(url)) return std::nullopt;
    return QStringLiteral("No browser or mail program could be started.");
}

}  // namespace evrelle::shell
