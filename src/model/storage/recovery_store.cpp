#include "model/storage/recovery_store.h"

#include "common/clock.h"
#include "common/digest.h"
#include "common/error.h"
#include "common/ids.h"
#include "common/private_files.h"
#include "common/storage/sqlite.h"
#include "model/storage/package.h"

#include <QDir>
#include <QFileInfo>
#include <map>
#include <mutex>
#include <set>

namespace evrelle::model {

namespace {

const char* const CREATE_COMPONENTS = "CREATE TABLE IF NOT EXISTS components (name TEXT PRIMARY KEY, hash TEXT, data BLOB)";
const char* const CREATE_STATE = "CREATE TABLE IF NOT EXISTS state (key TEXT PRIMARY KEY, value TEXT)";


std::optional<QString> normalized_project_id(const ProjectRecord& project) {
    return normalized_uuid(json_text(project.manifest, std::string_view("projectId")));
}

void set_state(SQLite::Database& database, const char* key, const QString& value) {
    SQLite::Statement statement(database, "INSERT OR REPLACE INTO state (key, value) VALUES (?, ?)");
    statement.bind(1, key);
    sqlite::bind_text(statement, 2, value);
    statement.exec();
}

std::map<QString, QString> read_state(SQLite::Database& database) {
    std::map<QString, QString> state;
    SQLite::Statement query(database, "SELECT key, value FROM state");
    while (query.executeStep()) state[sqlite::text(query.getColumn(0))] = sqlite::text(query.getColumn(1));
    return state;
}

bool resolved(const std::map<QString, QString>& state) {
    auto it = state.find(QStringLiteral("resolved"));
    return it != state.end() && it->second == QLatin1String("1");
}

// Components in the order they were first stored, which keeps `extra` in its order.
Components read_components(SQLite::Database& database) {
    Components data;
    SQLite::Statement query(database, "SELECT name, data FROM components ORDER BY rowid");
    while (query.executeStep())
        data.emplace_back(query.getColumn(0).getString(), sqlite::blob(query.getColumn(1)));
    return data;
}

struct Slot {
    std::map<QString, QString> state;
    std::optional<Components> data;  // absent for a resolved slot, which is never read further
};

// The small state first, and the components only for an unresolved slot, in one read so that
// both come from the same checkpoint.
Slot read_slot(const QString& file) {
    SQLite::Database database = sqlite::open_read_only(file, RecoveryStore::BUSY_TIMEOUT_MS);
    return sqlite::read_transaction(database, [&] {
        // A slot whose first checkpoint is still being written has no tables yet: it holds nothing.
        if (database.execAndGet("SELECT count(*) FROM sqlite_master").getInt() == 0) return Slot{};
        Slot slot{read_state(database), std::nullopt};
        if (!resolved(slot.state)) slot.data = read_components(database);
        return slot;
    });
}

// A saved package supersedes the slot when it holds the same manuscript at the same revision, or
// at a later revision that was not modified before the slot's.
bool superseded_by(const ProjectRecord& saved, const ProjectRecord& slot) {
    if (normalized_project_id(saved) != normalized_project_id(slot)) return false;
    const Json& saved_revision_id = json_member(saved.manifest, "revisionId", null_json());
    if (!saved_revision_id.is_null() && saved_revision_id == json_member(slot.manifest, "revisionId", null_json()))
        return true;
    const auto saved_revision = json_number(json_member(saved.manifest, "revision", null_json()));
    const auto slot_revision = json_number(json_member(slot.manifest, "revision", null_json()));
    if (!saved_revision || !slot_revision || *saved_revision <= *slot_revision) return false;
    const Json& saved_modified = json_member(saved.manifest, "modified", null_json());
    const Json& slot_modified = json_member(slot.manifest, "modified", null_json());
    if (!saved_modified.is_string() || !slot_modified.is_string()) return false;
    return saved_modified.get_ref<const std::string&>() >= slot_modified.get_ref<const std::string&>();
}

}  // namespace

// Bytes that share their data with bytes kept here are the same bytes: a change would have
// detached them. Small components are hashed again, which costs less than keeping them.
struct RecoveryStore::Digests {
    static constexpr qsizetype KEPT_FROM = 64 * 1024;
    struct Known {
        QByteArray bytes;
        QByteArray digest;
    };
    std::mutex mutex;
    std::map<std::string, Known> known;

    QByteArray digest(const std::string& name, const QByteArray& bytes) {
        {
            const std::lock_guard lock(mutex);
            const auto it = known.find(name);
            if (it != known.end() && it->second.bytes.constData() == bytes.constData() && it->second.bytes.size() == bytes.size())
                return it->second.digest;
        }
        return sha256_hex(bytes);
    }

    // Keeps the large components of the checkpoint just written, and only those.
    void keep(std::map<std::string, Known> written) {
        const std::lock_guard lock(mutex);
        known = std::move(written);
    }
};

RecoveryStore::RecoveryStore(const QString& folder)
    : folder_(QDir(folder).absolutePath()), digests_(std::make_shared<Digests>()) {
    if (!make_private_folder(folder_))
        throw Error(QStringLiteral("Unable to create the recovery folder %1").arg(QDir::toNativeSeparators(folder_)));
}

QString RecoveryStore::path(const QString& project_id) const {
    const auto id = normalized_uuid(project_id);
    if (!id) throw Error("Invalid project identifier");
    return QDir(folder_).filePath(*id + QStringLiteral(".sqlite"));
}

void RecoveryStore::checkpoint(const ProjectRecord& project, const std::optional<QString>& manual_path) {
    const QString file = path(json_text(project.manifest, std::string_view("projectId")));
    const Components data = components(project);
    std::map<std::string, Digests::Known> large;
    sqlite::guarded([&] {
        SQLite::Database database = sqlite::open_writable(file, BUSY_TIMEOUT_MS, true, true);
        sqlite::write_transaction(database, [&] {
            database.exec(CREATE_COMPONENTS);
            database.exec(CREATE_STATE);
            std::map<std::string, QByteArray> stored;
            {
                SQLite::Statement query(database, "SELECT name, hash FROM components");
                while (query.executeStep()) stored[query.getColumn(0).getString()] = sqlite::blob(query.getColumn(1));
            }
            // An upsert keeps a row's place, so entries keep their order across checkpoints.
            SQLite::Statement upsert(database,
                                     "INSERT INTO components (name, hash, data) VALUES (?, ?, ?) "
                                     "ON CONFLICT(name) DO UPDATE SET hash = excluded.hash, data = excluded.data");
            std::set<std::string> names;
            for (const auto& [name, bytes] : data) {
                names.insert(name);
                const QByteArray hash = digests_->digest(name, bytes);
                if (bytes.size() >= Digests::KEPT_FROM) large[name] = {bytes, hash};
                auto it = stored.find(name);
                if (it != stored.end() && it->second == hash) continue;
                upsert.reset();
                upsert.bind(1, name);
                upsert.bind(2, hash.toStdString());
                // `data` outlives the statement's run: SQLite need not copy a book's pictures first.
                upsert.bindNoCopy(3, bytes.constData(), int(bytes.size()));
                upsert.exec();
            }
            SQLite::Statement remove(database, "DELETE FROM components WHERE name = ?");
            for (const auto& [name, hash] : stored) {
                if (names.count(name)) continue;
                remove.reset();
                remove.bind(1, name);
                remove.exec();
            }
            set_state(database, "manualPath", manual_path.value_or(QString()));
            set_state(database, "modified", now());
            set_state(database, "resolved", QStringLiteral("0"));
        });
    });
    digests_->keep(std::move(large));
}

void RecoveryStore::clear(const QString& project_id) {
    const QString file = path(project_id);
    if (!QFileInfo::exists(file)) return;
    sqlite::guarded([&] {
        // Without OPEN_CREATE: a slot removed meanwhile is not brought back empty.
        SQLite::Database database = sqlite::open_writable(file, BUSY_TIMEOUT_MS, false, true);
        sqlite::write_transaction(database, [&] {
            database.exec(CREATE_STATE);
            set_state(database, "resolved", QStringLiteral("1"));
        });
    });
}

std::optional<ProjectRecord> RecoveryStore::unresolved(const QString& project_id) const {
    const QString file = path(project_id);
    if (!QFileInfo::exists(file)) return std::nullopt;
    return sqlite::guarded([&]() -> std::optional<ProjectRecord> {
        Slot slot = read_slot(file);
        if (!slot.data) return std::nullopt;
        ProjectRecord project = from_components(std::move(*slot.data));
        if (normalized_project_id(project) != normalized_uuid(project_id)) throw Error("Recovery identity mismatch");
        return project;
    });
}

std::vector<RecoveryCandidate> RecoveryStore::candidates() {
    std::vector<RecoveryCandidate> found;
    const QDir folder(folder_);
    const QStringList names = folder.entryList({QStringLiteral("*.sqlite")}, QDir::Files | QDir::Hidden | QDir::CaseSensitive, QDir::Name);
    for (const QString& name : names) {
        const QString file = folder.filePath(name);
        try {
            Slot slot = sqlite::guarded([&] { return read_slot(file); });
            if (!slot.data) continue;
            ProjectRecord project = from_components(std::move(*slot.data));
            auto it = slot.state.find(QStringLiteral("manualPath"));
            const QString manual_path = it == slot.state.end() ? QString() : it->second;
            if (!manual_path.isEmpty() && QFileInfo::exists(manual_path)) {
                std::optional<ProjectRecord> saved;
                try {
                    saved = load(manual_path);
                } catch (const std::exception&) {
                    // An unreadable saved file cannot supersede the slot; the slot is offered.
                }
                if (saved && superseded_by(*saved, project)) {
                    try {
                        clear(json_text(project.manifest, std::string_view("projectId")));
                    } catch (const std::exception&) {
                        // Skipped all the same: the saved file holds this writing.
                    }
                    continue;
                }
            }
            found.push_back({std::move(project), manual_path, std::nullopt});
        } catch (const Error& failure) {
            found.push_back({std::nullopt, file, failure.message()});
        } catch (const std::exception& failure) {
            found.push_back({std::nullopt, file, QString::fromUtf8(failure.what())});
        }
    }
    return found;
}

}  // namespace evrelle::model
