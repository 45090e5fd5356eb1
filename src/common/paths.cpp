#include "common/paths.h"

#include <QCoreApplication>
#include <QDir>

namespace evrelle {

QString resource_root() {
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    return QDir::currentPath();
}

QString asset_path(const QString& relative) {
    return QDir(resource_root()).filePath(QStringLiteral("assets/") + relative);
}

}  // namespace evrelle
