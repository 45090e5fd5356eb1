/*
 * Keeps versions of manuscripts in an SQLite database as compressed JSON with a checksum, and
 * thins them out with age. In append, fingerprint tells whether the content changed, pack builds
 * the payload, unpack proves that it reads back, and then the row is inserted. read goes through
 * the same unpack, which checks the digest before anything is inflated or parsed. register_file
 * decides whether a file keeps its identity or becomes a document of its own. Each operation opens
 * its own connection; what the store object remembers between appends is guarded by two mutexes.
 */
#include "model/history_store.h"

#include "common/clock.h"
#include "common/digest.h"
#include "common/error.h"
#include "common/ids.h"
#include "common/json_writer.h"
#include "common/sqlite.h"
#include "model/word_pattern.h"
#include "model/workflow_hooks.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <cmath>
#include <set>
#include <unordered_map>
#include <zlib.h>

#if defined(Q_OS_UNIX)
#include <sys/stat.h>
#endif

namespace evrelle::model {

namespace {

// Extra entries under this prefix are left out by pack and forked, so a stored version does not
// carry snapshots inside it.
const char* const SNAPSHOT_PREFIX = "author-snapshots/";
// The settings that count as content. A missing one still enters the fingerprint as null, so
// adding a key here changes every fingerprint, and the next append of an unchanged manuscript
// stores a new version.
const char* const LAYOUT[] = {"width",  "height", "orientation", "top",      "bottom",
                              "inside", "outside", "gutter",     "mirrored", "font",
                              "fontSize", "tabWidth", "widowOrphanControl", "header", "footer",
                              "pageStart", "styles", "stylesVersion"};
// The rowid settles equal timestamps in favour of the row inserted later. append and consolidate
// both rely on the first row being the latest version.
const char* const NEWEST_FIRST = " ORDER BY created DESC, rowid DESC";

// Ages and bucket lengths in seconds; QUARTER is 90 days of 86400 seconds.
constexpr double HOUR = 3600, DAY = 86400, WEEK = 604800, QUARTER = 7776000;
// The least number of seconds between two consolidations that append starts for one document.
constexpr double CONSOLIDATION_INTERVAL = 3600;

using BlockTexts = std::unordered_map<std::string, QString>;

QString checksum_of(const QByteArray& data) { return QString::fromLatin1(sha256_hex(data)); }

// Searching backwards from position 0 can match only at the start, which makes this a prefix test.
bool is_snapshot_entry(const std::string& name) { return name.rfind(SNAPSHOT_PREFIX, 0) == 0; }

// The key of a manuscript in the store: its id in lower-case hyphenated form. An id that is not
// a UUID keys nothing, so reads find nothing and writes change nothing.
QString key_of(const QString& ident) { return normalized_uuid(ident).value_or(ident); }

// A record's key; a record without a usable id fails as validation would.
QString record_key(const ProjectRecord& project) {
    if (auto id = normalized_uuid(json_text(project.manifest, std::string_view("projectId")))) return *id;
    // validate is expected to throw with its own message; the error below covers a record it
    // accepts, so no caller goes on without a key.
    validate(project);
    throw Error("Invalid project identifier");
}

// A block whose runs are missing or not an array has no text and raises no error.
QString run_texts(const Json& block) {
    QString text;
    const Json& runs = json_member(block, "runs", null_json());
    if (!runs.is_array()) return text;
    for (const Json& run : runs) text += json_text(run, std::string_view("text"));
    return text;
}

QByteArray deflated(const QByteArray& data) {
    // compressBound gives the worst case, so compress2 has enough room. It then overwrites size
    // with the length actually used, to which the buffer is cut.
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    const int status = compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                                 reinterpret_cast<const Bytef*>(data.constData()), uLong(data.size()), 6);
    if (status != Z_OK) throw Error("The historical version could not be compressed.");
    out.truncate(qsizetype(size));
    return out;
}

// Inflates at most one byte past the limit, so an oversized or endless stream is refused without
// ever holding more than that in memory.
QByteArray inflated(const QByteArray& payload) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) throw Error("The historical version could not be decompressed.");
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(payload.constData()));
    stream.avail_in = uInt(payload.size());
    // The extra byte tells a stream of exactly the permitted size, which passes, from a longer
    // one, which is refused below.
    const qint64 cap = MAX_UNPACKED_BYTES + 1;
    QByteArray out;
    qint64 produced = 0;
    int status = Z_OK;
    while (produced < cap) {
        // The buffer starts at four times the payload plus 4096 bytes and doubles when full, up to
        // the cap. A payload of 1000 bytes starts with 8096 and then goes to 16192, if the cap
        // allows that much.
        if (produced == out.size())
            out.resize(qsizetype(std::min<qint64>(cap, std::max<qint64>(qint64(out.size()) * 2, payload.size() * 4 + 4096))));
        // zlib counts output space in an unsigned int, so one call is offered at most 1 GiB.
        const uInt room = uInt(std::min<qint64>(out.size() - produced, 1 << 30));
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        stream.avail_out = room;
        status = inflate(&stream, Z_NO_FLUSH);
        produced += room - stream.avail_out;
        if (status == Z_STREAM_END) break;
        if (status != Z_OK && status != Z_BUF_ERROR) {
            inflateEnd(&stream);
            throw Error("The historical version could not be decompressed.");
        }
        // No progress was possible, or the input ran out with output space left. The stream is cut
        // short, and another round would not bring its end.
        if (status == Z_BUF_ERROR || (stream.avail_in == 0 && stream.avail_out > 0)) break;
    }
    inflateEnd(&stream);
    // Only a stream that reached its own end within the limit passes.
    if (produced > MAX_UNPACKED_BYTES || status != Z_STREAM_END)
        throw Error("Historical version exceeds the safe size limit.");
    out.truncate(qsizetype(produced));
    return out;
}

// Resolves links in the longest part of the path that exists; the rest is kept as written.
QString normalized_path(const QString& path) {
    if (path.isEmpty()) return {};
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString head = absolute, tail;
    while (!head.isEmpty()) {
        // canonicalFilePath is empty for a path that does not exist, so the loop moves one name at
        // a time from head to tail. If /a/link leads to /b and new.txt does not exist yet,
        // /a/link/new.txt becomes /b/new.txt.
        const QString canonical = QFileInfo(head).canonicalFilePath();
        if (!canonical.isEmpty()) return tail.isEmpty() ? canonical : QDir::cleanPath(canonical + u'/' + tail);
        const QFileInfo info(head);
        // The root is its own parent; without this test the loop would not end there.
        if (info.path() == head) break;
        tail = tail.isEmpty() ? info.fileName() : info.fileName() + u'/' + tail;
        head = info.path();
    }
    return absolute;
}

// Device and file number: equal for one file however it is moved or renamed on its volume.
QString file_key(const QString& normalized) {
#if defined(Q_OS_UNIX)
    struct stat status {};
    // An empty key means that the file's identity is unknown. register_file does not take two
    // empty keys for the same file.
    if (normalized.isEmpty() || ::stat(QFile::encodeName(normalized).constData(), &status) != 0 || status.st_ino == 0)
        return {};
    return QStringLiteral("%1:%2").arg(qulonglong(status.st_dev)).arg(qulonglong(status.st_ino));
#else
    Q_UNUSED(normalized);
    return {};
#endif
}

// A copy of the record with an identity of its own, carrying no other book's workflow.
ProjectRecord forked(const ProjectRecord& project) {
    ProjectRecord copy = project;
    // The copy starts a revision line of its own: new ids, no parent and revision 0. The versions
    // stored under the old id stay with the original.
    copy.manifest["projectId"] = uid().toStdString();
    copy.manifest["revisionId"] = uid().toStdString();
    copy.manifest["parentRevisionId"] = nullptr;
    copy.manifest["revision"] = 0;
    detach_workflow(copy);
    ExtraEntries kept;
    for (const auto& [name, data] : copy.extra)
        if (!is_snapshot_entry(name)) kept.set(name, data);
    copy.extra = std::move(kept);
    return copy;
}

struct Latest {
    QString id;
    QString fingerprint;
    QString checksum;
    QByteArray payload;
    qint64 words = 0;
};

// Turns every failure of unpack into an empty result, for callers that can go on without the
// version, as append and consolidate do.
std::optional<ProjectRecord> verified(const QByteArray& payload, const QString& checksum, const QString& key) {
    try {
        return unpack(payload, checksum, key);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

BlockTexts block_texts(const ProjectRecord& project) {
    BlockTexts texts;
    // Texts are keyed by block id and not by position, so a block that is moved but not edited
    // counts as unchanged.
    for (const Json& block : project.blocks) texts[block.value("id", std::string())] = run_texts(block);
    return texts;
}

// Words added and removed between two versions, block by block: a changed block counts all its
// old words as removed and all its new words as added.
std::pair<qint64, qint64> changed_words(const BlockTexts& before, const BlockTexts& after) {
    qint64 added = 0, removed = 0;
    // Replacing one word in a paragraph of ten gives 10 added and 10 removed. A block that is new
    // in this version has an empty old text, so all its words are added.
    for (const auto& [id, now_text] : after) {
        auto it = before.find(id);
        const QString old_text = it == before.end() ? QString() : it->second;
        if (old_text != now_text) {
            added += count_words(now_text);
            removed += count_words(old_text);
        }
    }
    // Blocks that disappeared are not met by the loop above, so their words are counted as removed
    // here.
    for (const auto& [id, old_text] : before)
        if (!after.count(id)) removed += count_words(old_text);
    return {added, removed};
}

// Appends canonical JSON of a value to the hash without building the whole text first.
void hash_encoded(QCryptographicHash& hash, const Json& value) { hash.addData(encoded(value)); }

}  // namespace

// ---- Payloads ------------------------------------------------------------------------------------

Json manuscript(const ProjectRecord& project) {
    // The view of a record that defines its content. Block keys that are missing stay out, whereas
    // missing settings, title, author and mode appear as null. fingerprint writes the same view by
    // hand, so a change here has to be made there as well.
    Json blocks = Json::array();
    for (const Json& block : project.blocks) {
        Json view = Json::object();
        if (block.is_object())
            for (const char* key : {"type", "runs", "paragraph", "list"})
                if (auto it = block.find(key); it != block.end()) view[key] = *it;
        blocks.push_back(std::move(view));
    }
    Json settings = Json::object();
    for (const char* key : LAYOUT) settings[key] = json_member(project.settings, key, null_json());
    return {{"blocks", std::move(blocks)},
            {"settings", std::move(settings)},
            {"title", json_member(project.manifest, "title", null_json())},
            {"author", json_member(project.manifest, "author", null_json())},
            {"mode", json_member(project.manifest, "documentType", null_json())}};
}

// Block ids, notes and revision numbers are not part of the hash, so a record that differs only in
// those counts as unchanged.
QString fingerprint(const ProjectRecord& project) {
    // The bytes of encoded(manuscript(project)), written piece by piece: the view's keys and each
    // block's kept keys are emitted in code-point order, so no copy of the blocks is made.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData("{\"author\":");
    hash_encoded(hash, json_member(project.manifest, "author", null_json()));
    hash.addData(",\"blocks\":[");
    bool first_block = true;
    for (const Json& block : project.blocks) {
        hash.addData(first_block ? "{" : ",{");
        first_block = false;
        if (block.is_object()) {
            bool first_key = true;
            // These are the four keys manuscript keeps, here in sorted order because they are
            // written straight to the hash. Another order would give another fingerprint for the
            // same text.
            for (const char* key : {"list", "paragraph", "runs", "type"}) {
                auto it = block.find(key);
                if (it == block.end()) continue;
                hash.addData(QByteArray(first_key ? "\"" : ",\"") + key + "\":");
                first_key = false;
                hash_encoded(hash, *it);
            }
        }
        hash.addData("}");
    }
    hash.addData("],\"mode\":");
    hash_encoded(hash, json_member(project.manifest, "documentType", null_json()));
    Json settings = Json::object();
    for (const char* key : LAYOUT) settings[key] = json_member(project.settings, key, null_json());
    hash.addData(",\"settings\":");
    hash_encoded(hash, settings);
    hash.addData(",\"title\":");
    hash_encoded(hash, json_member(project.manifest, "title", null_json()));
    hash.addData("}");
    return QString::fromLatin1(hash.result().toHex());
}

// The words recorded for a version are counted on this text, so blocks of types other than
// paragraph do not add to them.
QString text(const ProjectRecord& project) {
    QStringList paragraphs;
    for (const Json& block : project.blocks)
        if (json_text(block, std::string_view("type")) == QLatin1String("paragraph")) paragraphs.append(run_texts(block));
    return paragraphs.join(u'\n');
}

QByteArray pack(const ProjectRecord& project) {
    Json extra = Json::object();
    // Entries are raw bytes, which a JSON string cannot hold as they are, hence Base64.
    for (const auto& [name, data] : project.extra)
        if (!is_snapshot_entry(name)) extra[name] = data.toBase64().toStdString();
    // The keys in code-point order, so the concatenation is the canonical form of the whole.
    QByteArray json;
    json += "{\"blocks\":" + encoded(project.blocks);
    json += ",\"extra\":" + encoded(extra);
    json += ",\"manifest\":" + encoded(project.manifest);
    json += ",\"notes\":" + encoded(project.notes);
    json += ",\"settings\":" + encoded(project.settings);
    json += ",\"tombstones\":" + encoded(project.tombstones);
    json += '}';
    return deflated(json);
}

// The steps go from the cheapest doubt to the costliest: digest, bounded inflation, depth-limited
// parsing, validation and finally the owner. Any failure throws, and the caller's current record
// is not touched.
ProjectRecord unpack(const QByteArray& payload, const QString& digest, const QString& document_id) {
    if (checksum_of(payload) != digest)
        throw Error("This historical version failed its integrity check. Current writing is unchanged.");
    std::optional<Json> value = parse_json(inflated(payload), RECORD_JSON_DEPTH);
    if (!value || !value->is_object()) throw Error("This historical version could not be read.");
    ProjectRecord project = record_from_json(std::move(*value));
    validate(project);
    // Both ids are normalized first, so letter case cannot make a document's own version look
    // foreign.
    if (normalized_uuid(json_text(project.manifest, std::string_view("projectId"))) != normalized_uuid(document_id))
        throw Error("This version belongs to a different document.");
    return project;
}

// ---- The store -----------------------------------------------------------------------------------

HistoryStore::HistoryStore(const QString& folder, HistoryOptions options) : options_(std::move(options)) {
    // Creates the folder and the database if needed. Opening an existing store keeps its rows,
    // since every statement below is conditional.
    const QString absolute = QDir(folder).absolutePath();
    if (!QDir().mkpath(absolute))
        throw Error(QStringLiteral("Unable to create the history folder %1").arg(QDir::toNativeSeparators(absolute)));
    database_path_ = QDir(absolute).filePath(QString::fromLatin1(FILE_NAME));
    sqlite::guarded([&] {
        SQLite::Database database = sqlite::open_writable(database_path_, options_.busy_timeout_ms, true, true);
        sqlite::write_transaction(database, [&] {
            // A document's last known place. register_file fills it in, while append may add a row
            // with empty places.
            database.exec("CREATE TABLE IF NOT EXISTS documents (id TEXT PRIMARY KEY, path TEXT, filekey TEXT, seen REAL)");
            // SQLite leaves an existing table as it is, so a column added to this statement would
            // not reach stores that already have the table.
            database.exec(
                "CREATE TABLE IF NOT EXISTS versions (id TEXT PRIMARY KEY, document TEXT NOT NULL, created REAL NOT NULL, "
                "fingerprint TEXT NOT NULL, checksum TEXT NOT NULL, payload BLOB NOT NULL, words INTEGER, "
                "name TEXT DEFAULT '', note TEXT DEFAULT '', important INTEGER DEFAULT 0, "
                "added INTEGER DEFAULT 0, removed INTEGER DEFAULT 0)");
            // Serves the lookups by document in order of creation, which append makes for each
            // version.
            database.exec("CREATE INDEX IF NOT EXISTS version_document ON versions (document, created)");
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

// Returns the record to go on with: the same one, a fork with a new id, or nothing when
// before_fork declines. In the last case the stored place is left unchanged.
std::optional<ProjectRecord> HistoryStore::register_file(const ProjectRecord& project, const QString& path,
                                                         const std::optional<QString>& previous_path,
                                                         const BeforeFork& before_fork) {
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
            // A document without a row has no earlier place to conflict with, so it keeps its id.
            if (!query.executeStep()) return std::nullopt;
            return Stored{sqlite::text(query.getColumn(0)), sqlite::text(query.getColumn(1))};
        });
    });

    ProjectRecord result = project;
    // Two different, known places for one id mean a move, a save under another name or a copy. An
    // empty path on either side settles nothing and does not lead to a fork.
    if (stored && !stored->path.isEmpty() && !location.isEmpty() && stored->path != location) {
        // Where file_key gives nothing, a move cannot be recognized here, and previous_path
        // remains as the way to keep the id.
        const bool moved = !location_key.isEmpty() && location_key == stored->filekey;
        const bool saved_as = previous_path && normalized_path(*previous_path) == stored->path;
        if (!moved && !saved_as) {
            if (before_fork && !before_fork(project)) return std::nullopt;
            // Without a callback the fork happens unasked. The original's row still points to the
            // old file, so that file keeps its id.
            result = forked(project);
        }
    }

    const QString result_key = record_key(result);
    const double seen = current_time();
    sqlite::guarded([&] {
        SQLite::Database database = connect(database_path_, options_.busy_timeout_ms);
        sqlite::write_transaction(database, [&] {
            // Replaces the whole row of this id. For a fork the id is new, so the original's row
            // is not affected.
            SQLite::Statement insert(database,
                                     "INSERT OR REPLACE INTO documents (id, path, filekey, seen) VALUES (?, ?, ?, ?)");
            sqlite::bind_text(insert, 1, result_key);
            sqlite::bind_text(insert, 2, location);
            sqlite::bind_text(insert, 3, location_key);
            insert.bind(4, seen);
            insert.exec();
        });
    });
    return result;
}

// Returns the id of the stored version, the id of the latest one if the content is unchanged, or
// nothing for a first version with nothing in it. The comparison and the insert share one write
// transaction, so another writer cannot slip a version in between.
std::optional<QString> HistoryStore::append(const ProjectRecord& project, const QString& name, const QString& note,
                                            bool force, std::optional<double> timestamp) {
    const QString key = record_key(project);
    const QString print = fingerprint(project);
    const double stamp = timestamp.value_or(current_time());
    const bool has_notes = project.notes.is_array() && !project.notes.empty();
    std::optional<qint64> word_count;
    // Counting walks the whole text, so it is done on first use and kept. An unchanged manuscript
    // may return without any count.
    auto words = [&] {
        if (!word_count) word_count = count_words(text(project));
        return *word_count;
    };

    // The block texts of the version this store object wrote last, when that version is still the
    // latest and its payload still has the digest it was verified with: unpacking it again would
    // give the same record, so it is neither inflated nor parsed again.
    std::shared_ptr<const BlockTexts> basis;
    auto known = [&](const Latest& latest) -> std::shared_ptr<const BlockTexts> {
        std::shared_ptr<const BlockTexts> texts;
        {
            // The lock covers just the lookup. The shared pointer keeps the texts alive after it
            // is released, so the digest of a large payload is computed without holding up other
            // threads.
            std::lock_guard lock(basis_mutex_);
            auto it = bases_.find(key);
            // Another store object or process may have added a version, or the latest may have
            // been deleted. Comparing the id with the row just read drops such an outdated basis.
            if (it == bases_.end() || it->second.version != latest.id || it->second.checksum != latest.checksum)
                return nullptr;
            texts = it->second.texts;
        }
        // The payload is hashed again because the stored bytes may have been damaged since this
        // object wrote them.
        return checksum_of(latest.payload) == latest.checksum ? texts : nullptr;
    };

    // Set inside the transaction and used after it. stored_texts stays null unless a version was
    // inserted.
    std::shared_ptr<const BlockTexts> stored_texts;
    QString stored_checksum;
    std::optional<QString> result = sqlite::guarded([&] {
        SQLite::Database database = connect(database_path_, options_.busy_timeout_ms);
        return sqlite::write_transaction(database, [&]() -> std::optional<QString> {
            {
                // Leaves a row written by register_file alone, so the known path and file key
                // survive.
                SQLite::Statement insert(database,
                                         "INSERT OR IGNORE INTO documents (id, path, filekey, seen) VALUES (?, '', '', ?)");
                sqlite::bind_text(insert, 1, key);
                insert.bind(2, stamp);
                insert.exec();
            }
            std::optional<Latest> latest;
            {
                SQLite::Statement query(database,
                                        std::string("SELECT id, fingerprint, checksum, payload, words FROM versions "
                                                    "WHERE document = ?") + NEWEST_FIRST + " LIMIT 1");
                sqlite::bind_text(query, 1, key);
                if (query.executeStep())
                    latest = Latest{sqlite::text(query.getColumn(0)), sqlite::text(query.getColumn(1)),
                                    sqlite::text(query.getColumn(2)), sqlite::blob(query.getColumn(3)),
                                    query.getColumn(4).getInt64()};
            }

            // Unchanged content stores nothing, unless the latest version is damaged: then a sound
            // successor is stored.
            std::optional<ProjectRecord> previous;
            bool previous_tried = false;
            if (latest) basis = known(*latest);
            if (latest && !force && latest->fingerprint == print) {
                if (basis) return latest->id;
                // Without a remembered basis, the stored payload has to prove itself before its id
                // may stand for the current content.
                previous = verified(latest->payload, latest->checksum, key);
                previous_tried = true;
                if (previous) return latest->id;
            }
            // A new document without words or notes starts no history, unless forced. Once a
            // version exists, emptying the manuscript is stored like any other change.
            if (!latest && words() == 0 && !has_notes && !force) return std::nullopt;

            const QByteArray payload = pack(project);
            const QString checksum = checksum_of(payload);
            // The result is discarded: this checks that the payload can be restored. If it cannot,
            // unpack throws before the version row is inserted.
            unpack(payload, checksum, key);

            auto texts = std::make_shared<const BlockTexts>(block_texts(project));
            qint64 added = 0, removed = 0;
            // A first version keeps both figures at 0 and is marked important further down.
            if (latest) {
                if (!basis) {
                    if (!previous_tried) previous = verified(latest->payload, latest->checksum, key);
                    if (previous) basis = std::make_shared<const BlockTexts>(block_texts(*previous));
                }
                if (basis) {
                    std::tie(added, removed) = changed_words(*basis, *texts);
                } else {
                    // The latest version cannot be read, so only its recorded word count is left
                    // to compare. Going from 1000 to 1200 words gives 200 added and 0 removed;
                    // rewriting without a change in length gives 0 and 0.
                    added = std::max<qint64>(0, words() - latest->words);
                    removed = std::max<qint64>(0, latest->words - words());
                }
            }
            // A fifth of the current words, but at least 500: 1000 words need a change of 500, and
            // 10000 words need 2000.
            const qint64 threshold =
                std::max<qint64>(500, qint64(std::floor(0.2 * double(std::max<qint64>(words(), 1)))));
            // The flag matters in consolidate, where important versions older than 90 days are
            // thinned by day instead of by week.
            const bool important = !name.isEmpty() || !latest || added + removed >= threshold;

            const QString id = uid();
            SQLite::Statement insert(database,
                                     "INSERT INTO versions (id, document, created, fingerprint, checksum, payload, words, "
                                     "name, note, important, added, removed) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
            sqlite::bind_text(insert, 1, id);
            sqlite::bind_text(insert, 2, key);
            insert.bind(3, stamp);
            sqlite::bind_text(insert, 4, print);
            sqlite::bind_text(insert, 5, checksum);
            sqlite::bind_blob(insert, 6, payload);
            insert.bind(7, static_cast<int64_t>(words()));
            sqlite::bind_text(insert, 8, name.trimmed());
            sqlite::bind_text(insert, 9, note.trimmed());
            insert.bind(10, important ? 1 : 0);
            insert.bind(11, static_cast<int64_t>(added));
            insert.bind(12, static_cast<int64_t>(removed));
            insert.exec();
            stored_texts = std::move(texts);
            stored_checksum = checksum;
            return id;
        });
    });

    // A version was inserted and committed, so the result holds its id.
    if (stored_texts) {
        {
            // Only after the commit: a rolled-back version must never serve as a basis.
            std::lock_guard lock(basis_mutex_);
            bases_[key] = Basis{*result, stored_checksum, stored_texts};
        }
        // With no entry yet, 0 stands for long ago, so with ordinary clock times the first version
        // this store object adds to a document also starts a consolidation.
        double last = 0;
        {
            std::lock_guard lock(consolidation_mutex_);
            if (auto it = last_consolidation_.find(key); it != last_consolidation_.end()) last = it->second;
        }
        // Runs after the commit and without the mutex, because consolidate opens a transaction of
        // its own. The time is noted once it has returned, so a pass that throws does not count as
        // done.
        if (stamp - last >= CONSOLIDATION_INTERVAL) {
            consolidate(key, stamp);
            std::lock_guard lock(consolidation_mutex_);
            last_consolidation_[key] = stamp;
        }
    }
    return result;
}

// Leaves payloads unread, so a damaged version is still listed and is found out by read. An
// unknown document gives an empty list.
std::vector<HistoryVersion> HistoryStore::listing(const QString& ident) const {
    return sqlite::guarded([&] {
        SQLite::Database database = connect(database_path_, options_.busy_timeout_ms);
        return sqlite::read_transaction(database, [&] {
            std::vector<HistoryVersion> versions;
            SQLite::Statement query(database,
                                    std::string("SELECT id, created, words, name, note, important, added, removed "
                                                "FROM versions WHERE document = ?") + NEWEST_FIRST);
            sqlite::bind_text(query, 1, key_of(ident));
            while (query.executeStep())
                versions.push_back({sqlite::text(query.getColumn(0)), query.getColumn(1).getDouble(),
                                    query.getColumn(2).getInt64(), sqlite::text(query.getColumn(3)),
                                    sqlite::text(query.getColumn(4)), query.getColumn(5).getInt() != 0,
                                    query.getColumn(6).getInt64(), query.getColumn(7).getInt64()});
            return versions;
        });
    });
}

// The bytes are fetched in the transaction and unpacked after it, so the database is not held
// during inflation and validation. The query asks for document and version together, so the id of
// another document's version finds nothing and throws.
ProjectRecord HistoryStore::read(const QString& ident, const QString& version) const {
    const QString key = key_of(ident);
    auto found = sqlite::guarded([&] {
        SQLite::Database database = connect(database_path_, options_.busy_timeout_ms);
        return sqlite::read_transaction(database, [&]() -> std::optional<std::pair<QByteArray, QString>> {
            SQLite::Statement query(database, "SELECT payload, checksum FROM versions WHERE document = ? AND id = ?");
            sqlite::bind_text(query, 1, key);
            sqlite::bind_text(query, 2, version);
            if (!query.executeStep()) return std::nullopt;
            return std::pair{sqlite::blob(query.getColumn(0)), sqlite::text(query.getColumn(1))};
        });
    });
    if (!found) throw Error("This version is no longer available.");
    return unpack(found->first, found->second, key);
}

// A named version is exempt from consolidation, whatever its age or importance. Spaces alone are
// refused as a name, and a version that no longer exists is passed over without an error.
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

// Removing the latest version needs no change to the remembered basis, because append compares
// that basis with the id of the version it finds.
void HistoryStore::delete_version(const QString& ident, const QString& version) {
    sqlite::guarded([&] {
        SQLite::Database database = connect(database_path_, options_.busy_timeout_ms);
        sqlite::write_transaction(database, [&] {
            SQLite::Statement remove(database, "DELETE FROM versions WHERE document = ? AND id = ?");
            sqlite::bind_text(remove, 1, key_of(ident));
            sqlite::bind_text(remove, 2, version);
            remove.exec();
        });
    });
}

// Starts from the versions, so a document without any is not listed, and one without a places row
// appears with an empty path. The size is the sum of the compressed payloads.
std::vector<HistoryDocument> HistoryStore::catalog() const {
    return sqlite::guarded([&] {
        SQLite::Database database = connect(database_path_, options_.busy_timeout_ms);
        return sqlite::read_transaction(database, [&] {
            std::vector<HistoryDocument> documents;
            SQLite::Statement query(database,
                                    "SELECT v.document, COALESCE(d.path, ''), count(*), sum(length(v.payload)), "
                                    "max(v.created) AS newest FROM versions v LEFT JOIN documents d ON d.id = v.document "
                                    "GROUP BY v.document ORDER BY newest DESC");
            while (query.executeStep())
                documents.push_back({sqlite::text(query.getColumn(0)), sqlite::text(query.getColumn(1)),
                                     query.getColumn(2).getInt64(), query.getColumn(3).getInt64(),
                                     query.getColumn(4).getDouble()});
            return documents;
        });
    });
}

// Deletes the versions but keeps the document's row, so register_file still knows where the file
// belongs.
void HistoryStore::forget(const QString& ident) {
    sqlite::guarded([&] {
        SQLite::Database database = connect(database_path_, options_.busy_timeout_ms);
        sqlite::write_transaction(database, [&] {
            SQLite::Statement remove(database, "DELETE FROM versions WHERE document = ?");
            sqlite::bind_text(remove, 1, key_of(ident));
            remove.exec();
        });
    });
}

// Walks from newest to oldest and keeps the first sound version in each time bucket, deleting the
// later ones it meets there. Both the age and the buckets depend on the moment of the call, so
// versions thin out further as they grow older.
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
            // Bucket length and number together, so that hour 2 and day 2 are different buckets.
            std::set<std::pair<double, double>> claimed;
            for (size_t i = 0; i < rows.size(); ++i) {
                const Row& row = rows[i];
                const double age = moment - row.created;
                // The newest, the oldest, named versions and those less than a day old stay
                // without claiming a bucket, so another version from the same hour or day may stay
                // beside them.
                if (i == 0 || i + 1 == rows.size() || row.named || age < DAY) continue;
                // A version 3 days old is thinned by hour and one 30 days old by day. At 100 days
                // an important one still goes by day, any other by week.
                const double length = age < WEEK ? HOUR : age < QUARTER ? DAY : row.important ? DAY : WEEK;
                // Buckets are fixed stretches of the clock and do not shift with the call. With
                // hourly length, versions created at 7200 and 10799 both fall into number 2, so
                // the one at 10799 stays and the one at 7200 goes.
                const std::pair bucket{length, std::floor(row.created / length)};
                if (claimed.count(bucket)) {
                    // A prepared statement that has run must be reset before it takes new values.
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
                // A version that fails to verify is not deleted at this point, and the next older
                // one gets its chance at the bucket.
                if (verified(payload, checksum, key)) claimed.insert(bucket);
            }
        });
    });
}

}  // namespace evrelle::model
