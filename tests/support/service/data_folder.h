#pragma once
// A per-user data folder of its own for each test: the factory finds the vault and the local
// service's settings under it, never under the developer's own.

#include <QByteArray>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

namespace evrelle::testing {

class ScopedDataFolder {
public:
    ScopedDataFolder() : previous_(qgetenv("XDG_DATA_HOME")), had_(qEnvironmentVariableIsSet("XDG_DATA_HOME")) {
        qputenv("XDG_DATA_HOME", root_.path().toUtf8());
    }
    ~ScopedDataFolder() {
        if (had_) qputenv("XDG_DATA_HOME", previous_);
        else qunsetenv("XDG_DATA_HOME");
    }
    ScopedDataFolder(const ScopedDataFolder&) = delete;
    ScopedDataFolder& operator=(const ScopedDataFolder&) = delete;

    // The application's folder inside it ("Pagora" names).
    QString app_folder() const { return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation); }
    QString accounts_folder() const { return app_folder() + QStringLiteral("/accounts"); }

private:
    QTemporaryDir root_;
    QByteArray previous_;
    bool had_;
};

}  // namespace evrelle::testing
