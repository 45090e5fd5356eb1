#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>

namespace evrelle::shell {

// The background options of the writing workspace, already sanitised.
struct BackgroundValues {
    QString mode = QStringLiteral("none");
    QString fallback = QStringLiteral("blur");
    int intensity = 38;
    QString asset;
};

// The computer's own choices ("workspace/preferences.ini" in the application data folder): the
// background keys, the celebrated goals and, through `settings`, the view and appearance keys.
// The file is outside input: a damaged one is set aside once per run and read as defaults.
class WorkspacePreferences {
public:
    explicit WorkspacePreferences(const QString& location);
    ~WorkspacePreferences();
    WorkspacePreferences(const WorkspacePreferences&) = delete;
    WorkspacePreferences& operator=(const WorkspacePreferences&) = delete;

    BackgroundValues values() const;
    void save(const BackgroundValues& values);
    std::optional<QString> asset_path(const QString& name) const;
    bool mark_completed(const QString& key);

    QSettings& settings() { return *settings_; }
    const QString& directory() const { return directory_; }
    const QString& assets() const { return assets_; }
    // False when the file could be neither read nor set aside, or its folder not made: the
    // values then live in memory only and nothing reaches the disk in this run.
    bool writable() const { return writable_; }

    // Writes pending keys and forces the folder to disk; errors stay silent by design.
    void sync();

    // The note about a damaged or unusable file, once per run: empty after the first call.
    static QString take_note();

private:
    QString directory_;
    QString assets_;
    bool writable_ = true;
    std::unique_ptr<QTemporaryDir> scratch_;  // holds the in-memory stand-in when not writable
    std::unique_ptr<QSettings> settings_;
};

// Outside text read strictly: integers only from integer text, booleans only from "true" or
// "false"; anything else is the default.
int read_integer(const QSettings& settings, const QString& key, int fallback);
bool read_boolean(const QSettings& settings, const QString& key, bool fallback);

inline const QString kPreferencesResetNote = QStringLiteral(
    "Preferences could not be read and were reset. The old file was kept as preferences.ini.damaged.");
inline const QString kPreferencesUnusableNote =
    QStringLiteral("Preferences could not be read or stored; Evrelle uses its defaults for this session.");

}  // namespace evrelle::shell
