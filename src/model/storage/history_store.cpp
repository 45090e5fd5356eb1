#include "model/storage/history_store.h"

#include "common/private_files.h"
#include "model/storage/history_payload.h"

#include "common/clock.h"
#include "common/digest.h"
#include "common/error.h"
#include "common/file_identity.h"
#include "common/ids.h"
#include "common/json_writer.h"
#include "common/storage/sqlite.h"
#include "model/record/word_pattern.h"
#include "model/record/workflow_hooks.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <cmath>
#include <set>
#include <unordered_map>

namespace evrelle::model {

namespace {

const char* const NEWEST_FIRST = " ORDER BY created DESC, rowid DESC";

constexpr double HOUR = 3600, DAY = 86400, WEEK = 604800, QUARTER = 7776000;
constexpr double CONSOLIDATION_INTERVAL = 3600;

using history::run_texts;
using BlockTexts = std::unordered_map<std::string, QString>;

// The key of a manuscript in the store: its id in lower-case hyphenated form. An id that is not
// a UUID keys nothing, so reads find nothing and writes change nothing.
QString key_of(const QString& ident) { return normalized_uuid(ident).value_or(ident); }

// A record's key; a record without a usable id fails as validation would.
QString record_key(const ProjectRecord& project) {
    if (auto id = normalized_uuid(json_text(project.manifest, std::string_view("projectId")))) return *id;
    validate(project);
    throw Error("Invalid project identifier");
}

std::optional<ProjectRecord> verified(const QByteArray& payload, const QString& checksum, const QString& key,
                                      const history::ResourceLookup& resources) {
    try {
        return history::unpack(payload, checksum, key, resources);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Verified resource bytes by hash, kept while one operation reads several versions that share them.
using ResourceMemo = std::map<QString, QByteArray>;

// The resources a stored version names, read inside the caller's transaction. Only resources the
// version is linked to are found, and only bytes that match their hash are returned.
history::ResourceLookup stored_resources(SQLite::Database& database, const QString& version, ResourceMemo& memo) {
    return [&database, version, &memo](const QString& hash) -> std::optional<QByteArray> {
        SQLite::Statement query(database,
                                "SELECT length(r.data), r.data FROM resources r JOIN version_resources l "
                                "ON l.hash = r.hash WHERE l.version = ? AND r.hash = ?");
        sqlite::bind_text(query, 1, version);
        sqlite::bind_text(query, 2, hash);
        if (!query.executeStep()) return std::nullopt;
        if (auto known = memo.find(hash); known != memo.end()) return known->second;
        // The length is known without reading the bytes: an oversized row is never loaded.
        if (query.getColumn(0).getInt64() > history::MAX_UNPACKED_BYTES) return std::nullopt;
        QByteArray bytes = sqlite::blob(query.getColumn(1));
        if (history::checksum_of(bytes) != hash) return std::nullopt;
        memo.emplace(hash, bytes);
        return bytes;
    };
}

// How many of the resources a version is linked to are there. Their bytes are not read: that is
// for the reads that rebuild the record.
size_t linked_resources(SQLite::Database& database, const QString& version) {
    SQLite::Statement query(database, "SELECT count(*) FROM version_resources l JOIN resources r ON r.hash = l.hash "
                                      "WHERE l.version = ?");
    sqlite::bind_text(query, 1, version);
    query.executeStep();
    return size_t(query.getColumn(0).getInt64());
}

// The resources of a version not stored yet, as `pack` gave them.
history::ResourceLookup packed_resources(const std::vector<history::Resource>& resources) {
    return [&resources](const QString& hash) -> std::optional<QByteArray> {
        for (const auto& resource : resources)
            if (resource.hash == hash) return resource.bytes;
        return std::nullopt;
    };
}

// Whether two arrays are views of one shared buffer (copies taken by value share it too).
bool same_buffer(QByteArray first, QByteArray second) {
    return first.data_ptr().isSharedWith(second.data_ptr()) && first.constData() == second.constData() &&
           first.size() == second.size();
}

// Removes what no version refers to any more: links of versions that are gone (an older program
// deletes versions without knowing of links) and resources without links. Runs inside the
// transaction that removed versions, so no version is ever left naming a missing resource.
void sweep_resources(SQLite::Database& database) {
    database.exec("DELETE FROM version_resources WHERE NOT EXISTS "
                  "(SELECT 1 FROM versions v WHERE v.id = version_resources.version)");
    database.exec("DELETE FROM resources WHERE NOT EXISTS "
                  "(SELECT 1 FROM version_resources l WHERE l.hash = resources.hash)");
}

struct Latest {
    QString id;
    QString fingerprint;
    QString checksum;
    QByteArray payload;
    qint64 words = 0;
};

BlockTexts block_texts(const ProjectRecord& project) {
    BlockTexts texts;
    for (const Json& block : project.blocks) texts[block.value("id", std::string())] = run_texts(block);
    return texts;
}

// Words added and removed between two versions, block by block: a changed block counts all its
// old words as removed and all its new words as added.
std::pair<qint64, qint64> changed_words(const BlockTexts& before, const BlockTexts& after) {
    qint64 added = 0, removed = 0;
    for (const auto& [id, now_text] : after) {
        auto it = before.find(id);
        const QString old_text = it == before.end() ? QString() : it->second;
        if (old_text != now_text) {
            added += count_words(now_text);
            removed += count_words(old_text);
        }
    }
    for (const auto& [id, old_text] : before)
        if (!after.count(id)) removed += count_words(old_text);
    return {added, removed};
}

}  // namespace

// ---- The store -----------------------------------------------------------------------------------

HistoryStore::HistoryStore(const QString& folder, HistoryOptions options) : options_(std::move(options)) {
    const QString absolute = QDir(folder).absolutePath();
    if (!make_private_folder(absolute))
        throw Error(QStringLiteral("Unable to create the history folder %1").arg(QDir::toNativeSeparators(absolute)));
    database_path_ = QDir(absolute).filePath(QString::fromLatin1(FILE_NAME));
    sqlite::guarded([&] {
        SQLite::Database database = sqlite::open_writable(database_path_, options_.busy_timeout_ms, true, true);
        sqlite::write_transaction(database, [&] {
            database.exec("CREATE TABLE IF NOT EXISTS documents (id TEXT PRIMARY KEY, path TEXT, filekey TEXT, seen REAL)");
            database.exec(
                "CREATE TABLE IF NOT EXISTS versions (id TEXT PRIMARY KEY, document TEXT NOT NULL, created REAL NOT NULL, "
                "fingerprint TEXT NOT NULL, checksum TEXT NOT NULL, payload BLOB NOT NULL, words INTEGER, "
                "name TEXT DEFAULT '', note TEXT DEFAULT '', important INTEGER DEFAULT 0, "
                "added INTEGER DEFAULT 0, removed INTEGER DEFAULT 0)");
            database.exec("CREATE INDEX IF NOT EXISTS version_document ON versions (document, created)");
            // Pictures and other large entries, once per distinct content, and which versions
            // name them. A program that does not know these tables leaves them alone.
            database.exec("CREATE TABLE IF NOT EXISTS resources (hash TEXT PRIMARY KEY, size INTEGER NOT NULL, "
                          "data BLOB NOT NULL)");
            database.exec("CREATE TABLE IF NOT EXISTS version_resources (version TEXT NOT NULL, hash TEXT NOT NULL, "
                          "PRIMARY KEY (version, hash))");
            database.exec("CREATE INDEX IF NOT EXISTS version_resource_hash ON version_resources (hash)");
            // The files a manuscript was saved from before a Save As took it elsewhere: opened
            // again, such a file is an earlier state of the book, not a copy of it.
            database.exec("CREATE TABLE IF NOT EXISTS left_files (id TEXT NOT NULL, path TEXT NOT NULL, "
                          "PRIMARY KEY (id, path))");
        });
    });
}

double HistoryStore::current_time() const { return options_.clock ? options_.clock() : unix_now(); }

namespace {
SQLite::Database connect(const QString& path, int busy_timeout_ms) {
    // The database exists since construction; a file removed meanwhile is not recreated empty.
    return sqlite::open_writable(path, busy_timeout_ms, false, true);
}
}  // namespace

bool HistoryStore::register_file(ProjectRecord& project, const QString& path,
                                 const std::optional<QString>& previous_path, const BeforeFork& before_fork) {
    const QString key = record_key(project);
    const QString location = normalized_path(path);
    const QString location_key = file_key(location);

    // The stored place is read in one transaction and written in another: `before_fork` may ask
    // the author, and no lock may be held across that question.
    struct Stored {
        QString path, filekey;
    };
    const std::optional<Stored> stored = sqlite::guarded([&] {
        SQLite::Database database = connect(database_path_, options_.busy_timeout_ms);
        return sqlite::read_transaction(database, [&]() -> std::optional<Stored> {
            SQLite::Statement query(database, "SELECT path, filekey FROM documents WHERE id = ?");
            sqlite::bind_text(query, 1, key);
            if (!query.executeStep()) return std::nullopt;
            return Stored{sqlite::text(query.getColumn(0)), sqlite::text(query.getColumn(1))};
        });
    });

    // Only a copy is copied: the same manuscript is registered as it stands.
    std::optional<ProjectRecord> forked;
    bool saved_as = false;
    if (stored && !stored->path.isEmpty() && !location.isEmpty() && stored->path != location) {
        const bool moved = !location_key.isEmpty() && location_key == stored->filekey;
        saved_as = !moved && previous_path && normalized_path(*previous_path) == stored->path;
        if (!moved && !saved_as) {
            if (before_fork && !before_fork(project)) return false;
            forked = project;
            fork_identity(*forked);
        }
    }

    const QString result_key = record_key(forked ? *forked : project);
    const double seen = current_time();
    sqlite::guarded([&] {
        SQLite::Database database = connect(database_path_, options_.busy_timeout_ms);
        sqlite::write_transaction(database, [&] {
            SQLite::Statement insert(database,
                                     "INSERT OR REPLACE INTO documents (id, path, filekey, seen) VALUES (?, ?, ?, ?)");
            sqlite::bind_text(insert, 1, result_key);
            sqlite::bind_text(insert, 2, location);
            sqlite::bind_text(insert, 3, location_key);
            insert.bind(4, seen);
            insert.exec();
            if (saved_as) {
                SQLite::Statement left(database, "INSERT OR IGNORE INTO left_files (id, path) VALUES (?, ?)");
                sqlite::bind_text(left, 1, result_key);
                sqlite::bind_text(left, 2, stored->path);
                left.exec();
            }
            // A file the manuscript lives in again is no longer one it left.
            SQLite::Statement back(database, "DELETE FROM left_files WHERE id = ? AND path = ?");
            sqlite::bind_text(back, 1, result_key);
            sqlite::bind_text(back, 2, location);
            back.exec();
        });
    });
    if (forked) project = std::move(*forked);
    return true;
}

std::optional<QString> HistoryStore::left_for(const QString& ident, const QString& path) const {
    const QString location = normalized_path(path);
    if (location.isEmpty()) return std::nullopt;
    return sqlite::guarded([&] {
        SQLite::Database database = connect(database_path_, options_.busy_timeout_ms);
        return sqlite::read_transaction(database, [&]() -> std::optional<QString> {
            SQLite::Statement query(database, "SELECT d.path FROM left_files l JOIN documents d ON d.id = l.id "
                                              "WHERE l.id = ? AND l.path = ? AND d.path <> l.path");
            sqlite::bind_text(query, 1, key_of(ident));
            sqlite::bind_text(query, 2, location);
            if (!query.executeStep()) return std::nullopt;
            return sqlite::text(query.getColumn(0));
        });
    });
}

namespace {

void ensure_document_row(SQLite::Database& database, const QString& key, double stamp) {
    SQLite::Statement insert(database, "INSERT OR IGNORE INTO documents (id, path, filekey, seen) VALUES (?, '', '', ?)");
    sqlite::bind_text(insert, 1, key);
    insert.bind(2, stamp);
    insert.exec();
}

std::optional<Latest> latest_version(SQLite::Database& database, const QString& key) {
    SQLite::Statement query(database, std::string("SELECT id, fingerprint, checksum, payload, words FROM versions "
                                                  "WHERE document = ?") + NEWEST_FIRST + " LIMIT 1");
    sqlite::bind_text(query, 1, key);
    if (!query.executeStep()) return std::nullopt;
    return Latest{sqlite::text(query.getColumn(0)), sqlite::text(query.getColumn(1)), sqlite::text(query.getColumn(2)),
                  sqlite::blob(query.getColumn(3)), query.getColumn(4).getInt64()};
}

// A version row as it is inserted: what a listing shows, and what only the store keeps.
struct NewVersion : HistoryVersion {
    QString key;
    QString checksum;
    QByteArray payload;
    std::vector<history::Resource> resources;
};

void insert_version(SQLite::Database& database, const NewVersion& version) {
    SQLite::Statement insert(database,
                             "INSERT INTO versions (id, document, created, fingerprint, checksum, payload, words, "
                             "name, note, important, added, removed) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    sqlite::bind_text(insert, 1, version.id);
    sqlite::bind_text(insert, 2, version.key);
    insert.bind(3, version.created);
    sqlite::bind_text(insert, 4, version.fingerprint);
    sqlite::bind_text(insert, 5, version.checksum);
    sqlite::bind_blob(insert, 6, version.payload);
    insert.bind(7, static_cast<int64_t>(version.words));
    sqlite::bind_text(insert, 8, version.name);
    sqlite::bind_text(insert, 9, version.note);
    insert.bind(10, version.important ? 1 : 0);
    insert.bind(11, static_cast<int64_t>(version.added));
    insert.bind(12, static_cast<int64_t>(version.removed));
    insert.exec();
}

// Stores the resources a new version names that the database does not hold yet, and links the
// version to each. A stored resource whose bytes no longer match its hash is written again, so
// the new version is sound; one this object has checked before is trusted. Returns the hashes
// now known to be sound.
std::vector<QString> store_resources(SQLite::Database& database, const NewVersion& version,
                                     const std::function<bool(const QString&)>& trusted) {
    std::vector<QString> sound;
    SQLite::Statement find(database, "SELECT size FROM resources WHERE hash = ?");
    SQLite::Statement bytes(database, "SELECT data FROM resources WHERE hash = ?");
    SQLite::Statement write(database, "INSERT OR REPLACE INTO resources (hash, size, data) VALUES (?, ?, ?)");
    SQLite::Statement link(database, "INSERT OR IGNORE INTO version_resources (version, hash) VALUES (?, ?)");
    for (const history::Resource& resource : version.resources) {
        find.reset();
        sqlite::bind_text(find, 1, resource.hash);
        bool present = find.executeStep() && find.getColumn(0).getInt64() == resource.bytes.size();
        if (present && !trusted(resource.hash)) {
            bytes.reset();
            sqlite::bind_text(bytes, 1, resource.hash);
            present = bytes.executeStep() && sqlite::blob(bytes.getColumn(0)) == resource.bytes;
        }
        if (!present) {
            write.reset();
            sqlite::bind_text(write, 1, resource.hash);
            write.bind(2, static_cast<int64_t>(resource.bytes.size()));
            sqlite::bind_blob(write, 3, resource.bytes);
            write.exec();
        }
        link.reset();
        sqlite::bind_text(link, 1, version.id);
        sqlite::bind_text(link, 2, resource.hash);
        link.exec();
        sound.push_back(resource.hash);
    }
    return sound;
}

// A version is a milestone when it is named, the first, or changes at least a fifth of the
// manuscript's words (500 at least).
bool is_important(const QString& name, bool first, qint64 words, qint64 changed) {
    const qint64 threshold = std::max<qint64>(500, qint64(std::floor(0.2 * double(std::max<qint64>(words, 1)))));
    return !name.isEmpty() || first || changed >= threshold;
}

}  // namespace

std::shared_ptr<const std::unordered_map<std::string, QString>> HistoryStore::known_basis(const QString& key,
                                                                                         const QString& version,
                                                                                         const QString& checksum,
                                                                                         const QByteArray& payload,
                                                                                         size_t linked) const {
    std::shared_ptr<const BlockTexts> texts;
    {
        std::lock_guard lock(basis_mutex_);
        auto it = bases_.find(key);
        if (it == bases_.end() || it->second.version != version || it->second.checksum != checksum ||
            it->second.resources != linked)
            return nullptr;
        texts = it->second.texts;
    }
    return history::checksum_of(payload) == checksum ? texts : nullptr;
}

void HistoryStore::remember_basis(const QString& key, Basis basis) {
    std::lock_guard lock(basis_mutex_);
    bases_[key] = std::move(basis);
}

history::ResourceDigest HistoryStore::resource_digest(const QString& key) {
    return [this, key](const std::string& name, const QByteArray& bytes) {
        {
            std::lock_guard lock(resource_mutex_);
            const auto& known = digests_[key];
            // Bytes that still share the buffer hashed before cannot have changed: a write would
            // have detached them.
            if (auto it = known.find(name); it != known.end() && same_buffer(it->second.bytes, bytes))
                return it->second.hash;
        }
        const QString hash = history::checksum_of(bytes);
        std::lock_guard lock(resource_mutex_);
        digests_[key][name] = {hash, bytes};
        return hash;
    };
}

bool HistoryStore::is_trusted(const QString& hash) const {
    std::lock_guard lock(resource_mutex_);
    return trusted_.count(hash) > 0;
}

void HistoryStore::trust(const std::vector<QString>& hashes) {
    std::lock_guard lock(resource_mutex_);
    trusted_.insert(hashes.begin(), hashes.end());
}

void HistoryStore::consolidate_when_due(const QString& key, double stamp) {
    double last = 0;
    {
        std::lock_guard lock(consolidation_mutex_);
        if (auto it = last_consolidation_.find(key); it != last_consolidation_.end()) last = it->second;
    }
    if (stamp - last < CONSOLIDATION_INTERVAL) return;
    consolidate(key, stamp);
    std::lock_guard lock(consolidation_mutex_);
    last_consolidation_[key] = stamp;
}

std::optional<QString> HistoryStore::append(const ProjectRecord& project, const QString& name, const QString& note,
                                            bool force, std::optional<double> timestamp) {
    const QString key = record_key(project);
    const QString print = history::fingerprint(project);
    const double stamp = timestamp.value_or(current_time());
    const bool has_notes = project.notes.is_array() && !project.notes.empty();
    std::optional<qint64> word_count;
    auto words = [&] {
        if (!word_count) word_count = count_words(history::text(project));
        return *word_count;
    };

    std::optional<Basis> stored;
    std::vector<QString> sound;
    std::optional<QString> result = sqlite::guarded([&] {
        SQLite::Database database = connect(database_path_, options_.busy_timeout_ms);
        return sqlite::write_transaction(database, [&]() -> std::optional<QString> {
            ensure_document_row(database, key, stamp);
            const std::optional<Latest> latest = latest_version(database, key);

            // The block texts of the version this object wrote last, when that version is still
            // the latest and its payload still has the digest it was verified with: unpacking it
            // again would give the same record, so it is neither inflated nor parsed again.
            std::shared_ptr<const BlockTexts> basis;
            if (latest)
                basis = known_basis(key, latest->id, latest->checksum, latest->payload, linked_resources(database, latest->id));

            // Unchanged content stores nothing, unless the latest version is damaged: then a sound
            // successor is stored.
            ResourceMemo memo;
            auto previous_resources = [&] { return stored_resources(database, latest->id, memo); };
            std::optional<ProjectRecord> previous;
            bool previous_tried = false;
            if (latest && !force && latest->fingerprint == print) {
                if (basis) return latest->id;
                previous = verified(latest->payload, latest->checksum, key, previous_resources());
                previous_tried = true;
                if (previous) return latest->id;
            }
            if (!latest && words() == 0 && !has_notes && !force) return std::nullopt;

            NewVersion version;
            version.id = uid();
            version.created = stamp;
            version.key = key;
            version.fingerprint = print;
            history::Packed packed = history::pack(project, resource_digest(key));
            version.payload = std::move(packed.payload);
            version.resources = std::move(packed.resources);
            version.checksum = history::checksum_of(version.payload);
            // Never store what cannot be read back.
            history::unpack(version.payload, version.checksum, key, packed_resources(version.resources));
            version.words = words();
            version.name = name.trimmed();
            version.note = note.trimmed();

            auto texts = std::make_shared<const BlockTexts>(block_texts(project));
            if (latest) {
                if (!basis) {
                    if (!previous_tried)
                        previous = verified(latest->payload, latest->checksum, key, previous_resources());
                    if (previous) basis = std::make_shared<const BlockTexts>(block_texts(*previous));
                }
                if (basis) {
                    std::tie(version.added, version.removed) = changed_words(*basis, *texts);
                } else {
                    version.added = std::max<qint64>(0, words() - latest->words);
                    version.removed = std::max<qint64>(0, latest->words - words());
                }
            }
            version.important = is_important(name, !latest, words(), version.added + version.removed);
            insert_version(database, version);
            sound = store_resources(database, version, [this](const QString& hash) { return is_trusted(hash); });
            stored = Basis{version.id, version.checksum, std::move(texts), version.resources.size()};
            return version.id;
        });
    });

    if (stored) {
        // Only after the commit: a rolled-back version must never serve as a basis.
        remember_basis(key, std::move(*stored));
        trust(sound);
        consolidate_when_due(key, stamp);
    }
    return result;
}

size_t HistoryStore::inherit(const QString& from, const QString& to) {
    const QString source = key_of(from), target = key_of(to);
    if (source == target) return 0;
    std::vector<QString> sound;
    const size_t copied = sqlite::guarded([&] {
        SQLite::Database database = connect(database_path_, options_.busy_timeout_ms);
        return sqlite::write_transaction(database, [&]() -> size_t {
            if (latest_version(database, target)) return 0;
            SQLite::Statement query(database,
                                    "SELECT id, created, fingerprint, checksum, payload, words, name, note, important, "
                                    "added, removed FROM versions WHERE document = ? ORDER BY created, rowid");
            sqlite::bind_text(query, 1, source);
            size_t count = 0;
            ResourceMemo memo;
            while (query.executeStep()) {
                const QString old_id = sqlite::text(query.getColumn(0));
                // Each payload names its manuscript, so every version is packed again under the
                // copy's id; a damaged one is left behind rather than copied unreadable.
                std::optional<ProjectRecord> record =
                    verified(sqlite::blob(query.getColumn(4)), sqlite::text(query.getColumn(3)), source,
                             stored_resources(database, old_id, memo));
                if (!record) continue;
                record->manifest["projectId"] = target.toStdString();
                NewVersion version;
                version.id = uid();
                version.key = target;
                version.created = query.getColumn(1).getDouble();
                version.fingerprint = sqlite::text(query.getColumn(2));
                history::Packed packed = history::pack(*record);
                version.payload = std::move(packed.payload);
                version.resources = std::move(packed.resources);
                version.checksum = history::checksum_of(version.payload);
                history::unpack(version.payload, version.checksum, target, packed_resources(version.resources));
                version.words = query.getColumn(5).getInt64();
                version.name = sqlite::text(query.getColumn(6));
                version.note = sqlite::text(query.getColumn(7));
                version.important = query.getColumn(8).getInt() != 0;
                version.added = query.getColumn(9).getInt64();
                version.removed = query.getColumn(10).getInt64();
                if (count == 0) ensure_document_row(database, target, version.created);
                insert_version(database, version);
                const std::vector<QString> stored =
                    store_resources(database, version, [this](const QString& hash) { return is_trusted(hash); });
                sound.insert(sound.end(), stored.begin(), stored.end());
                ++count;
            }
            return count;
        });
    });
    trust(sound);
    return copied;
}

std::vector<HistoryVersion> HistoryStore::listing(const QString& ident) const {
    return sqlite::guarded([&] {
        SQLite::Database database = connect(database_path_, options_.busy_timeout_ms);
        return sqlite::read_transaction(database, [&] {
            std::vector<HistoryVersion> versions;
            SQLite::Statement query(database,
                                    std::string("SELECT id, created, words, name, note, important, added, removed, "
                                                "fingerprint FROM versions WHERE document = ?") + NEWEST_FIRST);
            sqlite::bind_text(query, 1, key_of(ident));
            while (query.executeStep())
                versions.push_back({sqlite::text(query.getColumn(0)), query.getColumn(1).getDouble(),
                                    query.getColumn(2).getInt64(), sqlite::text(query.getColumn(3)),
                                    sqlite::text(query.getColumn(4)), query.getColumn(5).getInt() != 0,
                                    query.getColumn(6).getInt64(), query.getColumn(7).getInt64(),
                                    sqlite::text(query.getColumn(8))});
            return versions;
        });
    });
}

ProjectRecord HistoryStore::read(const QString& ident, const QString& version) const {
    const QString key = key_of(ident);
    return sqlite::guarded([&] {
        SQLite::Database database = connect(database_path_, options_.busy_timeout_ms);
        // The payload and the resources it names are read in one transaction, so a version
        // deleted meanwhile is either read whole or not found.
        return sqlite::read_transaction(database, [&] {
            SQLite::Statement query(database, "SELECT payload, checksum FROM versions WHERE document = ? AND id = ?");
            sqlite::bind_text(query, 1, key);
            sqlite::bind_text(query, 2, version);
            if (!query.executeStep()) throw Error("This version is no longer available.");
            const QByteArray payload = sqlite::blob(query.getColumn(0));
            const QString checksum = sqlite::text(query.getColumn(1));
            ResourceMemo memo;
            return history::unpack(payload, checksum, key, stored_resources(database, version, memo));
        });
    });
}

void HistoryStore::name(const QString& ident, const QString& version, const QString& name, const QString& note) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) throw Error("Enter a name for this milestone.");
    sqlite::guarded([&] {
        SQLite::Database database = connect(database_path_, options_.busy_timeout_ms);
        sqlite::write_transaction(database, [&] {
            SQLite::Statement update(database, "UPDATE versions SET name = ?, note = ? WHERE document = ? AND id = ?");
            sqlite::bind_text(update, 1, trimmed);
            sqlite::bind_text(update, 2, note.trimmed());
            sqlite::bind_text(update, 3, key_of(ident));
            sqlite::bind_text(update, 4, version);
            update.exec();
        });
    });
}

void HistoryStore::delete_version(const QString& ident, const QString& version) {
    sqlite::guarded([&] {
        SQLite::Database database = connect(database_path_, options_.busy_timeout_ms);
        sqlite::write_transaction(database, [&] {
            SQLite::Statement remove(database, "DELETE FROM versions WHERE document = ? AND id = ?");
            sqlite::bind_text(remove, 1, key_of(ident));
            sqlite::bind_text(remove, 2, version);
            remove.exec();
            sweep_resources(database);
        });
    });
}

std::vector<HistoryDocument> HistoryStore::catalog() const {
    return sqlite::guarded([&] {
        SQLite::Database database = connect(database_path_, options_.busy_timeout_ms);
        return sqlite::read_transaction(database, [&] {
            std::vector<HistoryDocument> documents;
            SQLite::Statement query(database,
                                    "SELECT v.document, COALESCE(d.path, ''), count(*), sum(length(v.payload)) + "
                                    "COALESCE((SELECT sum(r.size) FROM resources r WHERE r.hash IN (SELECT l.hash FROM "
                                    "version_resources l JOIN versions w ON w.id = l.version WHERE w.document = "
                                    "v.document)), 0), max(v.created) AS newest FROM versions v "
                                    "LEFT JOIN documents d ON d.id = v.document GROUP BY v.document ORDER BY newest DESC");
            while (query.executeStep())
                documents.push_back({sqlite::text(query.getColumn(0)), sqlite::text(query.getColumn(1)),
                                     query.getColumn(2).getInt64(), query.getColumn(3).getInt64(),
                                     query.getColumn(4).getDouble()});
            return documents;
        });
    });
}

void HistoryStore::forget(const QString& ident) {
    sqlite::guarded([&] {
        SQLite::Database database = connect(database_path_, options_.busy_timeout_ms);
        sqlite::write_transaction(database, [&] {
            SQLite::Statement remove(database, "DELETE FROM versions WHERE document = ?");
            sqlite::bind_text(remove, 1, key_of(ident));
            remove.exec();
            sweep_resources(database);
        });
    });
}

void HistoryStore::let_go(const QString& ident) {
    const QString key = key_of(ident);
    {
        std::lock_guard lock(basis_mutex_);
        bases_.erase(key);
    }
    std::lock_guard lock(resource_mutex_);
    digests_.erase(key);
}

void HistoryStore::consolidate(const QString& ident, std::optional<double> stamp) {
    const QString key = key_of(ident);
    const double moment = stamp.value_or(current_time());
    sqlite::guarded([&] {
        SQLite::Database database = connect(database_path_, options_.busy_timeout_ms);
        sqlite::write_transaction(database, [&] {
            struct Row {
                QString id;
                double created;
                bool named, important;
            };
            std::vector<Row> rows;
            {
                SQLite::Statement query(database, std::string("SELECT id, created, name, important FROM versions "
                                                              "WHERE document = ?") + NEWEST_FIRST);
                sqlite::bind_text(query, 1, key);
                while (query.executeStep())
                    rows.push_back({sqlite::text(query.getColumn(0)), query.getColumn(1).getDouble(),
                                    !sqlite::text(query.getColumn(2)).isEmpty(), query.getColumn(3).getInt() != 0});
            }
            SQLite::Statement fetch(database, "SELECT payload, checksum FROM versions WHERE id = ?");
            SQLite::Statement remove(database, "DELETE FROM versions WHERE id = ?");
            std::set<std::pair<double, double>> claimed;
            ResourceMemo memo;  // versions in a row mostly share their pictures: each is checked once
            for (size_t i = 0; i < rows.size(); ++i) {
                const Row& row = rows[i];
                const double age = moment - row.created;
                if (i == 0 || i + 1 == rows.size() || row.named || age < DAY) continue;
                const double length = age < WEEK ? HOUR : age < QUARTER ? DAY : row.important ? DAY : WEEK;
                const std::pair bucket{length, std::floor(row.created / length)};
                if (claimed.count(bucket)) {
                    remove.reset();
                    sqlite::bind_text(remove, 1, row.id);
                    remove.exec();
                    continue;
                }
                // Only a version that verifies may stand for its bucket; a damaged one leaves the
                // bucket open for an older version.
                fetch.reset();
                sqlite::bind_text(fetch, 1, row.id);
                if (!fetch.executeStep()) continue;
                const QByteArray payload = sqlite::blob(fetch.getColumn(0));
                const QString checksum = sqlite::text(fetch.getColumn(1));
                if (verified(payload, checksum, key, stored_resources(database, row.id, memo))) claimed.insert(bucket);
            }
            // Also removes what a crash or an older program left unreferenced.
            sweep_resources(database);
        });
    });
}

}  // namespace evrelle::model
