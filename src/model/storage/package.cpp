// Reading and writing the package file: load, atomic save with backup, recovery copies, and the
// file identity rules. The record <-> entries mapping is in package_components.cpp.
#include "model/storage/package.h"

#include "common/atomic_file.h"
#include "common/digest.h"
#include "common/error.h"
#include "common/ids.h"
#include "common/json_writer.h"
#include "common/storage/zip.h"

#include <QCache>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace evrelle::model {

namespace {

std::function<void(detail::SaveStep)>& save_step_hook() {
    static std::function<void(detail::SaveStep)> hook;
    return hook;
}

void reached(detail::SaveStep step) {
    if (save_step_hook()) save_step_hook()(step);
}

std::function<void()>& first_part_hook() {
    static std::function<void()> hook;
    return hook;
}

// An open file descriptor, closed on every way out; `close` reports the close's own failure,
// which on some file systems is where a failed write shows.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    void close(const QString& path) {
        int fd = std::exchange(fd_, -1);
        if (fd >= 0 && ::close(fd) != 0) throw Error(os_error(QStringLiteral("Could not write"), path));
    }

private:
    int fd_;
};

// Creates a new file that must not exist yet (a symbolic link in its place counts as existing).
int create_exclusive(const QString& path, mode_t mode) {
    int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) throw Error(os_error(QStringLiteral("Could not create"), path));
    return fd;
}

void write_all(int fd, const char* data, size_t size, const QString& path) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw Error(os_error(QStringLiteral("Could not write"), path));
        data += n;
        size -= size_t(n);
    }
}

// Streams the bytes of `from` into the open `fd`, then forces them to disk.
void copy_into(const QString& from, int fd, const QString& to) {
    Descriptor source(::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC));
    if (source.get() < 0) throw Error(os_error(QStringLiteral("Could not read"), from));
    std::vector<char> buffer(1 << 20);
    for (;;) {
        ssize_t n = ::read(source.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw Error(os_error(QStringLiteral("Could not read"), from));
        if (n == 0) break;
        write_all(fd, buffer.data(), size_t(n), to);
    }
    sync_file_descriptor(fd, to);
}

// Removes the files a save or a copy created, whatever way the operation ends.
class Cleanup {
public:
    Cleanup() = default;
    Cleanup(const Cleanup&) = delete;
    Cleanup& operator=(const Cleanup&) = delete;
    ~Cleanup() {
        for (const QString& path : paths_) ::unlink(QFile::encodeName(path).constData());
    }
    void add(const QString& path) { paths_.push_back(path); }
    void release() { paths_.clear(); }

private:
    std::vector<QString> paths_;
};

// The last suffix of a file name as path libraries define it: a leading dot or a trailing one
// makes no suffix.
QString suffix_of(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 && dot < name.size() - 1 ? name.mid(dot) : QString();
}

QString file_name_of(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }

QString random_part() { return QString::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, u'0'); }

// The deflated streams of large entries (pictures, snapshots) as the last package read or written
// held them, by their bytes' digest: such an entry rarely changes between saves, and compressing
// it again costs a save of a book with photos most of its time. Bounded by the streams' bytes.
constexpr qsizetype STREAM_MEMO_MIN_BYTES = 64 * 1024;
constexpr qsizetype STREAM_MEMO_BYTES = 256 * 1024 * 1024;

struct StreamMemo {
    std::mutex mutex;
    QCache<QString, zip::Stream> streams{STREAM_MEMO_BYTES};
};

StreamMemo& stream_memo() {
    static StreamMemo memo;
    return memo;
}

QString memo_key(const QString& digest, quint64 size) { return digest + u':' + QString::number(size); }

std::optional<zip::Stream> remembered_stream(const QString& digest, quint64 size) {
    StreamMemo& memo = stream_memo();
    std::lock_guard lock(memo.mutex);
    if (const zip::Stream* known = memo.streams.object(memo_key(digest, size))) return *known;
    return std::nullopt;
}

void remember_stream(const QString& digest, const zip::Stream& stream) {
    StreamMemo& memo = stream_memo();
    std::lock_guard lock(memo.mutex);
    memo.streams.insert(memo_key(digest, stream.size), new zip::Stream(stream), std::max<qsizetype>(1, stream.data.size()));
}

}  // namespace

namespace detail {
void set_save_step_hook(std::function<void(SaveStep)> hook) { save_step_hook() = std::move(hook); }
void set_first_part_hook(std::function<void()> hook) { first_part_hook() = std::move(hook); }
}  // namespace detail

namespace {

// The ids of the pictures a record value shows: every `image` member's `id`, and a master page
// picture's `imageId`.
void pictures_shown(const Json& value, std::set<std::string>& ids) {
    if (value.is_array()) {
        for (const Json& item : value) pictures_shown(item, ids);
        return;
    }
    if (!value.is_object()) return;
    for (const auto& [key, member] : value.items()) {
        if (key == "image" && member.is_object())
            if (const auto id = member.find("id"); id != member.end() && id->is_string()) ids.insert(id->get<std::string>());
        if (key == "imageId" && member.is_string()) ids.insert(member.get<std::string>());
        pictures_shown(member, ids);
    }
}

bool holds_text_box(const Json& block) {
    for (const Json& run : json_member(block, "runs", null_json()))
        if (run.is_object() && run.contains("textBox")) return true;
    return false;
}

ProjectRecord load_archive(const zip::Archive& archive) {
    const std::vector<zip::Entry> entries = validate_archive(archive);

    Components remaining;
    remaining.reserve(entries.size());
    std::optional<QByteArray> checksums;
    std::vector<std::pair<std::string, zip::Stream>> streams;
    for (const zip::Entry& entry : entries) {
        QByteArray bytes;
        if (entry.name != CHECKSUMS_ENTRY && entry.size >= quint64(STREAM_MEMO_MIN_BYTES)) {
            zip::Stream stream;
            bytes = archive.read(entry, stream);
            if (!stream.data.isEmpty()) streams.emplace_back(entry.name, std::move(stream));
        } else {
            bytes = archive.read(entry);
        }
        if (entry.name == CHECKSUMS_ENTRY) checksums = std::move(bytes);
        else remaining.emplace_back(entry.name, std::move(bytes));
    }

    check_load_memory(remaining, checksums ? &*checksums : nullptr);
    // Without a digest list every entry counts as undeclared and fails below.
    Json digests = Json::object();
    if (checksums) {
        std::optional<Json> parsed = parse_json(*checksums);
        if (!parsed || !parsed->is_object())
            throw Error(QStringLiteral("Integrity check failed: %1. Original file preserved.").arg(QLatin1String(CHECKSUMS_ENTRY)));
        digests = std::move(*parsed);
    }
    for (const auto& [name, bytes] : remaining) {
        auto listed = digests.find(name);
        if (listed == digests.end() || !listed->is_string() || listed->get_ref<const std::string&>() != sha256_hex(bytes).toStdString())
            throw Error(QStringLiteral("Integrity check failed: %1. Original file preserved.").arg(to_qstring(name)));
    }
    // Every entry is listed and names are distinct, so equal counts mean equal name sets.
    if (digests.size() != remaining.size()) throw Error("Project components are missing");
    for (const auto& [name, stream] : streams) remember_stream(to_qstring(digests[name].get<std::string>()), stream);
    return from_components(std::move(remaining));
}

}  // namespace

ProjectRecord load(const QString& path) { return load_archive(zip::Archive::open_file(path)); }

ProjectRecord load_package(const QByteArray& package) { return load_archive(zip::Archive::open_memory(package)); }

PackageEntries::PackageEntries(const QString& path)
    : archive_(zip::Archive::open_file(path)), entries_(validate_archive(archive_)), digests_(Json::object()) {
    for (size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].name, i);
    if (const auto checksums = index_.find(CHECKSUMS_ENTRY); checksums != index_.end()) {
        std::optional<Json> parsed = parse_json(archive_.read(entries_[checksums->second]));
        if (parsed && parsed->is_object()) digests_ = std::move(*parsed);
    }
}

std::optional<QByteArray> PackageEntries::read(const std::string& name) const {
    const auto found = index_.find(name);
    if (found == index_.end()) return std::nullopt;
    QByteArray bytes = archive_.read(entries_[found->second]);
    const Json& listed = json_member(digests_, name, null_json());
    if (!listed.is_string() || listed.get_ref<const std::string&>() != sha256_hex(bytes).toStdString())
        throw Error(QStringLiteral("Integrity check failed: %1. Original file preserved.").arg(to_qstring(name)));
    return bytes;
}

Json PackageEntries::object(const std::string& name) const {
    const std::optional<QByteArray> bytes = read(name);
    if (!bytes) throw Error(QStringLiteral("Project component missing: %1").arg(to_qstring(name)));
    std::optional<Json> value = parse_json(*bytes);
    if (!value || !value->is_object()) throw Error(QStringLiteral("Invalid project component: %1").arg(to_qstring(name)));
    return std::move(*value);
}

Json load_manifest(const QString& path) { return PackageEntries(path).object("manifest.json"); }

namespace {

// The first part `load` hands over, or none. Throws Error when an entry it reads is missing or
// damaged, or the part is no valid record.
std::optional<ProjectRecord> first_part_of(const PackageEntries& package, size_t paragraphs) {
    const std::optional<QByteArray> order_bytes = package.read("document/order.json");
    const std::optional<Json> order = order_bytes ? parse_json(*order_bytes) : std::nullopt;
    if (!order || !order->is_array() || order->size() <= paragraphs) return std::nullopt;
    ProjectRecord part;
    part.manifest = package.object("manifest.json");
    part.settings = package.object("settings.json");
    // A file whose text boxes may repeat an id has them renamed by the whole read, at random.
    const Json& objects_version = json_member(part.settings, "layoutObjectsVersion", null_json());
    const bool box_ids_renamed = objects_version.is_null() || objects_version == false || objects_version == 0 ||
                                 objects_version == "";
    // The part never ends inside a table: the rest is poured after a paragraph of its own.
    constexpr size_t MOST_PAST_THE_COUNT = 2000;
    std::set<std::string> named;
    for (const Json& id : *order) {
        if (!id.is_string() || !named.insert(id.get<std::string>()).second) return std::nullopt;
        Json block = package.object("blocks/" + id.get<std::string>() + ".json");
        if (box_ids_renamed && holds_text_box(block)) return std::nullopt;
        const bool in_table = block.contains("tableCell");
        part.blocks.push_back(std::move(block));
        if (part.blocks.size() >= paragraphs && !in_table) break;
        if (part.blocks.size() > paragraphs + MOST_PAST_THE_COUNT) return std::nullopt;
    }
    if (part.blocks.size() >= order->size()) return std::nullopt;
    std::set<std::string> pictures;
    pictures_shown(part.blocks, pictures);
    pictures_shown(part.settings, pictures);
    for (const std::string& id : pictures)
        if (std::optional<QByteArray> bytes = package.read(IMAGE_EXTRA_PREFIX + id))
            part.extra.set(IMAGE_EXTRA_PREFIX + id, std::move(*bytes));
    validate(part);
    return part;
}

}  // namespace

ProjectRecord load(const QString& path, const std::function<void(ProjectRecord)>& first_part, size_t paragraphs) {
    const PackageEntries package(path);
    std::optional<ProjectRecord> part;
    try {
        part = first_part_of(package, paragraphs);
    } catch (const std::exception&) {
        // The whole read meets the fault and says what it is.
    }
    if (part) {
        first_part(std::move(*part));
        if (first_part_hook()) first_part_hook()();
    }
    return load_archive(package.archive());
}


namespace {

// A package as it was made, with what reading it back compares.
struct Built {
    QByteArray package;
    Components parts;
    QByteArray checksums;
    std::map<std::string, zip::Stream> copied;  // entries whose stored stream was reused as it stood
};

Built build(const ProjectRecord& project) {
    validate(project);
    Built built;
    built.parts = components(project);
    Json digests = Json::object();
    zip::Writer writer(std::time(nullptr));
    std::map<std::string, QString> large;  // entries compressed here, by name: their digests
    for (const auto& [name, bytes] : built.parts) {
        const QString digest = sha256_hex(bytes);
        digests[name] = digest.toStdString();
        if (bytes.size() >= STREAM_MEMO_MIN_BYTES) {
            // Unchanged since the package it came from: its stream is copied as it stands.
            if (std::optional<zip::Stream> known = remembered_stream(digest, quint64(bytes.size()))) {
                built.copied.emplace(name, *known);
                writer.add(name, std::move(*known));
                continue;
            }
            large.emplace(name, digest);
        }
        writer.add(name, bytes);
    }
    built.checksums = encoded(digests);
    writer.add(CHECKSUMS_ENTRY, built.checksums);
    std::vector<std::pair<std::string, zip::Stream>> made;
    built.package = writer.finish(&made);
    for (const auto& [name, stream] : made)
        if (auto digest = large.find(name); digest != large.end()) remember_stream(digest->second, stream);
    return built;
}

[[noreturn]] void integrity_failure(const std::string& name) {
    throw Error(QStringLiteral("Integrity check failed: %1. Original file preserved.").arg(to_qstring(name)));
}

}  // namespace

QByteArray package_bytes(const ProjectRecord& project) { return build(project).package; }

VerifiedPackage verified_package(const ProjectRecord& project) {
    Built built = build(project);
    std::map<std::string, const QByteArray*> expected;
    long long total = 0;
    for (const auto& [name, bytes] : built.parts) {
        expected.emplace(name, &bytes);
        total += bytes.size();
    }
    expected.emplace(CHECKSUMS_ENTRY, &built.checksums);

    const zip::Archive archive = zip::Archive::open_memory(built.package);
    const std::vector<zip::Entry> entries = validate_archive(archive);
    for (const zip::Entry& entry : entries) {
        const auto wanted = expected.find(entry.name);
        if (wanted == expected.end()) integrity_failure(entry.name);
        if (const auto copied = built.copied.find(entry.name); copied != built.copied.end()) {
            // The stream was inflated and checked against its digest when it was first read or
            // made; the same stored bytes under the same CRC and size are the same entry.
            if (!archive.holds(entry, copied->second)) integrity_failure(entry.name);
        } else if (archive.read(entry) != *wanted->second) {
            integrity_failure(entry.name);
        }
        expected.erase(wanted);
    }
    if (!expected.empty()) throw Error("Project components are missing");
    return {std::move(built.package), total};
}

void safe_save(const QString& path, const ProjectRecord& project, const std::function<void()>& before_replace) {
    const QFileInfo target(path);
    const QString folder = target.absolutePath();
    const QString temporary = folder + QStringLiteral("/.") + target.fileName() + u'.' + random_part() + QStringLiteral(".tmp");
    const QString temporary_backup = temporary + QStringLiteral(".bak");
    Cleanup cleanup;

    {
        // Let go once written: reading the file back holds a whole book of its own.
        const QByteArray package = package_bytes(project);
        Descriptor file(create_exclusive(temporary, S_IRUSR | S_IWUSR));
        cleanup.add(temporary);
        write_all(file.get(), package.constData(), size_t(package.size()), temporary);
        sync_file_descriptor(file.get(), temporary);
        file.close(temporary);
    }
    reached(detail::SaveStep::TEMPORARY_WRITTEN);

    // What the next open will see must pass the whole read path before it replaces anything.
    load(temporary);
    reached(detail::SaveStep::TEMPORARY_VERIFIED);

    struct stat existing;
    if (::stat(QFile::encodeName(path).constData(), &existing) == 0) {
        {
            Descriptor copy(create_exclusive(temporary_backup, S_IRUSR | S_IWUSR));
            cleanup.add(temporary_backup);
            copy_into(path, copy.get(), temporary_backup);
            copy.close(temporary_backup);
        }
        reached(detail::SaveStep::BACKUP_WRITTEN);
        replace_file(temporary_backup, path + QStringLiteral(".bak"));
        reached(detail::SaveStep::BACKUP_REPLACED);
    } else if (errno != ENOENT) {
        throw Error(os_error(QStringLiteral("Could not read"), path));
    }

    if (before_replace) before_replace();
    replace_file(temporary, path);
    cleanup.release();
    reached(detail::SaveStep::TARGET_REPLACED);
}

QString recovery_copy(const QString& path) {
    const QString backup = path + QStringLiteral(".bak");
    load(backup);

    const QString name = file_name_of(path);
    const QString extension = suffix_of(name);
    const QString stem = name.left(name.size() - extension.size());
    const QString copy = path.left(path.size() - name.size()) + stem + QStringLiteral(".recovered-") + uid() + extension;

    Cleanup cleanup;
    {
        // Exclusive: a file already at that name is never overwritten, and never deleted below.
        Descriptor file(create_exclusive(copy, 0666));
        cleanup.add(copy);
        copy_into(backup, file.get(), copy);
        file.close(copy);
    }
    sync_directory(QFileInfo(copy).absolutePath());
    load(copy);
    cleanup.release();
    return copy;
}

bool is_legacy(const QString& path) {
    return !path.isEmpty() && suffix_of(file_name_of(path)).toLower() == QLatin1String(LEGACY_DOCUMENT_EXTENSION);
}

QString native_save_path(const QString& path) {
    const QString extension = suffix_of(file_name_of(path)).toLower();
    if (extension == QLatin1String(NATIVE_DOCUMENT_EXTENSION)) return path;
    if (extension == QLatin1String(LEGACY_DOCUMENT_EXTENSION))
        return path.left(path.size() - extension.size()) + QLatin1String(NATIVE_DOCUMENT_EXTENSION);
    return path + QLatin1String(NATIVE_DOCUMENT_EXTENSION);
}

}  // namespace evrelle::model
