#include "shell/workspace_preferences.h"

#include "common/atomic_file.h"
#include "common/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <exception>
#include <utility>

namespace evrelle::shell {
namespace {

constexpr qint64 kMaxFileSize = 1024 * 1024;
constexpr qsizetype kMaxCompletedGoals = 1000;

// What this run decided about each preferences file, so the check and its note happen once.
struct FileVerdict {
    bool writable = true;
};

QHash<QString, FileVerdict>& verdicts() {
    static QHash<QString, FileVerdict> map;
    return map;
}

QString& pending_note() {
    static QString note;
    return note;
}

// QSettings drops what it cannot parse at its next write, so every line must be one it keeps:
// blank, a comment, a whole section header or a key with "=".
bool lines_well_formed(const QByteArray& data) {
    if (data.contains('\0')) return false;
    if (QString::fromUtf8(data).toUtf8() != data) return false;
    for (QByteArray line : data.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#')) continue;
        if (line.startsWith('[')) {
            if (!line.endsWith(']') || line.indexOf(']') != line.size() - 1) return false;
            continue;
        }
        if (!line.contains('=') || line.startsWith('=')) return false;
    }
    return true;
}

bool file_usable(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile() || info.isSymLink() || !info.isReadable() || info.size() > kMaxFileSize) return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray data = file.read(kMaxFileSize + 1);
    if (data.size() > kMaxFileSize || !lines_well_formed(data)) return false;
    QSettings probe(path, QSettings::IniFormat);
    for (const QString& key : probe.allKeys()) (void)probe.value(key);
    return probe.status() == QSettings::NoError;
}

// Decides once per run whether the file may be used, setting a damaged one aside unchanged.
FileVerdict check_file(const QString& directory, const QString& path, bool folder_ok) {
    auto& known = verdicts();
    if (const auto it = known.constFind(path); it != known.constEnd()) return *it;
    FileVerdict verdict;
    if (!folder_ok) {
        verdict.writable = false;
        pending_note() = kPreferencesUnusableNote;
    } else if (QFileInfo(path).exists() || QFileInfo(path).isSymLink()) {
        if (!file_usable(path)) {
            const QString kept = path + QStringLiteral(".damaged");
            bool moved = false;
            try {
                if (QFileInfo(kept).exists()) QFile::remove(kept);
                moved = !QFileInfo(kept).exists() && QDir().rename(path, kept);
                if (moved) sync_directory(directory);
            } catch (const std::exception&) {
                // The rename itself happened; a folder that will not flush changes nothing here.
            }
            verdict.writable = moved;
            pending_note() = moved ? kPreferencesResetNote : kPreferencesUnusableNote;
        }
    }
    known.insert(path, verdict);
    return verdict;
}

bool is_asset_name(const QString& name) {
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{32}\\.png$"));
    return pattern.match(name).hasMatch();
}

}  // namespace

WorkspacePreferences::WorkspacePreferences(const QString& location)
    : directory_(QDir(location).filePath(QStringLiteral("workspace"))),
      assets_(QDir(directory_).filePath(QStringLiteral("images"))) {
    const QString path = QDir(directory_).filePath(QStringLiteral("preferences.ini"));
    // Without an application data folder (a bare window) the values live in memory only.
    if (location.isEmpty()) writable_ = false;
    else writable_ = check_file(directory_, path, make_private_folder(directory_) && QFileInfo(directory_).isDir()).writable;
    if (writable_) {
        settings_ = std::make_unique<QSettings>(path, QSettings::IniFormat);
    } else {
        // A private stand-in that vanishes with the object keeps the values in memory only.
        scratch_ = std::make_unique<QTemporaryDir>();
        settings_ = std::make_unique<QSettings>(scratch_->filePath(QStringLiteral("preferences.ini")),
                                                QSettings::IniFormat);
    }
    // A torn file would be worse than a lost write: never fall back to writing in place.
    settings_->setAtomicSyncRequired(true);
}

WorkspacePreferences::~WorkspacePreferences() {
    if (writable_) sync();
}

BackgroundValues WorkspacePreferences::values() const {
    BackgroundValues result;
    const QVariant mode = settings_->value(QStringLiteral("mode"));
    static const QStringList modes{QStringLiteral("goal"), QStringLiteral("blur"), QStringLiteral("clear"),
                                   QStringLiteral("none")};
    if (mode.typeId() == QMetaType::QString && modes.contains(mode.toString())) result.mode = mode.toString();
    const QVariant fallback = settings_->value(QStringLiteral("fallback"));
    if (fallback.typeId() == QMetaType::QString && modes.mid(1).contains(fallback.toString()))
        result.fallback = fallback.toString();
    result.intensity = std::clamp(read_integer(*settings_, QStringLiteral("intensity"), 38), 0, 65);
    const QVariant asset = settings_->value(QStringLiteral("asset"));
    if (asset.typeId() == QMetaType::QString) result.asset = asset.toString();
    else if (asset.typeId() == QMetaType::QStringList) result.asset = asset.toStringList().join(QLatin1Char(','));
    return result;
}

void WorkspacePreferences::save(const BackgroundValues& values) {
    settings_->setValue(QStringLiteral("mode"), values.mode);
    settings_->setValue(QStringLiteral("fallback"), values.fallback);
    settings_->setValue(QStringLiteral("intensity"), values.intensity);
    settings_->setValue(QStringLiteral("asset"), values.asset);
    sync();
}

std::optional<QString> WorkspacePreferences::asset_path(const QString& name) const {
    if (!is_asset_name(name)) return std::nullopt;
    return QDir(assets_).filePath(name);
}

bool WorkspacePreferences::mark_completed(const QString& key) {
    const QVariant stored = settings_->value(QStringLiteral("completedGoals"));
    QStringList goals;
    if (stored.typeId() == QMetaType::QStringList) goals = stored.toStringList();
    else if (stored.typeId() == QMetaType::QString) goals = QStringList{stored.toString()};
    if (goals.contains(key)) return false;
    goals.append(key);
    if (goals.size() > kMaxCompletedGoals) goals = goals.mid(goals.size() - kMaxCompletedGoals);
    settings_->setValue(QStringLiteral("completedGoals"), goals);
    sync();
    return true;
}

void WorkspacePreferences::sync() {
    settings_->sync();
    if (!writable_) return;
    // Made under the umask on its first write; every later write keeps the mode it finds.
    make_private_file(settings_->fileName());
    try {
        sync_directory(directory_);
    } catch (const std::exception&) {
        // Write errors are not the author's to handle; the values in memory stay in effect.
    }
}

QString WorkspacePreferences::take_note() {
    return std::exchange(pending_note(), QString());
}

int read_integer(const QSettings& settings, const QString& key, int fallback) {
    const QVariant value = settings.value(key);
    if (value.typeId() == QMetaType::Int) return value.toInt();
    if (value.typeId() != QMetaType::QString) return fallback;
    static const QRegularExpression integer(QStringLiteral("^[-+]?[0-9]+$"));
    const QString text = value.toString();
    if (!integer.match(text).hasMatch()) return fallback;
    bool ok = false;
    const int number = text.toInt(&ok);
    return ok ? number : fallback;
}

bool read_boolean(const QSettings& settings, const QString& key, bool fallback) {
    const QVariant value = settings.value(key);
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    if (value.typeId() != QMetaType::QString) return fallback;
    if (value.toString() == QLatin1String("true")) return true;
    if (value.toString() == QLatin1String("false")) return false;
    return fallback;
}

}  // namespace evrelle::shell
