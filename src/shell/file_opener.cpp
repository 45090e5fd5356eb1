#include "shell/file_opener.h"

#include <QDesktopServices>
#include <QUrl>

namespace evrelle::shell {

std::optional<QString> FileOpener::open(const QString& path) {
    // A file URL, never a command line: the name cannot change what is run.
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(path))) return std::nullopt;
    return QStringLiteral("No application to open this file could be started.");
}

}  // namespace evrelle::shell
