/*
 * Locates the shipped data and the folder file dialogs open in. The last chosen folder lives in a
 * static that remember_dialog_choice sets and dialog_folder reads, so it is forgotten when the
 * program ends.
 */
#include "common/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace evrelle {

namespace {

QString& last_dialog_folder() {
    static QString folder;
    return folder;
}

}  // namespace

QString resource_root() {
    // applicationDirPath needs the application object; until that exists the current folder stands
    // in.
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    return QDir::currentPath();
}

QString asset_path(const QString& relative) {
    return QDir(resource_root()).filePath(QStringLiteral("assets/") + relative);
}

QString dialog_folder() {
    // A folder removed since it was used is passed over.
    if (const QString& last = last_dialog_folder(); !last.isEmpty() && QFileInfo(last).isDir()) return last;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The system may name a documents folder that does not exist.
    if (!documents.isEmpty() && QFileInfo(documents).isDir()) return documents;
    return QDir::homePath();
}

void remember_dialog_choice(const QString& path) {
    if (path.isEmpty()) return;
    last_dialog_folder() = QFileInfo(path).absolutePath();
}

}  // namespace evrelle
