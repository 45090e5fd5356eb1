// The package reader against hostile archives: every failure is an Error with a message (which
// the program shows), never a crash or another exception. An archive's entries are also handed
// to the record reader directly, past the digests and CRCs that a mutated file almost never
// matches; and an input that is no archive becomes one entry of a sound record (its first byte
// picks which), so that mutations of JSON text reach the record reader at once. What reads back
// whole must survive the program's other forms of a record unchanged.
#include "common/digest.h"
#include "common/error.h"
#include "common/storage/zip.h"
#include "model/storage/history_payload.h"
#include "model/storage/package.h"
#include "require.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdint>
#include <functional>
#include <optional>
#include <map>
#include <cstdio>

using namespace evrelle;
using evrelle::fuzz::require;

namespace {

// A record that was read must pass the program's other readers too: their refusal is a fault.
void round_trips(const model::ProjectRecord& project) try {
    require(model::from_components(model::components(project)) == project, "components read back unchanged");
    require(model::record_from_json(model::record_to_json(project)) == project, "the tool form reads back unchanged");
    const model::history::Packed packed = model::history::pack(project);
    const QByteArray& payload = packed.payload;
    const model::ProjectRecord unpacked = model::history::unpack(
        payload, sha256_hex(payload), json_text(project.manifest, "projectId"),
        [&](const QString& hash) -> std::optional<QByteArray> {
            for (const auto& resource : packed.resources)
                if (resource.hash == hash) return resource.bytes;
            return std::nullopt;
        });
    // The history keeps other entries by name, in name order, and leaves out the package's own
    // snapshots.
    std::map<std::string, QByteArray> kept;
    for (const auto& [name, bytes] : project.extra)
        if (name.rfind("author-snapshots/", 0) != 0) kept.emplace(name, bytes);
    require(std::map<std::string, QByteArray>(unpacked.extra.begin(), unpacked.extra.end()) == kept &&
                unpacked.manifest == project.manifest && unpacked.settings == project.settings &&
                unpacked.blocks == project.blocks && unpacked.notes == project.notes &&
                unpacked.tombstones == project.tombstones,
            "a history payload reads back unchanged");
} catch (const Error& error) {
    std::fprintf(stderr, "%s\n", error.what());
    require(false, "a record that was read passes the other readers");
}

// The record `read` gives, or none when it fails with the reader's error.
std::optional<model::ProjectRecord> attempt(const std::function<model::ProjectRecord()>& read) {
    try {
        return read();
    } catch (const Error&) {
        return std::nullopt;
    }
}

const QString& input_path() {
    // A file system in memory where there is one: the reader takes a path.
    static QTemporaryDir folder(QFileInfo::exists(QStringLiteral("/dev/shm")) ? QStringLiteral("/dev/shm/evrelle-fuzz-XXXXXX")
                                                                         : QDir::tempPath() + QStringLiteral("/evrelle-fuzz-XXXXXX"));
    static const QString path = folder.filePath(QStringLiteral("input.pmq"));
    return path;
}

// A small sound record's entries.
const model::Components& sound_entries() {
    static const model::Components entries = [] {
        model::ProjectRecord project = model::new_project();
        project.blocks.push_back({{"id", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"}, {"type", "paragraph"},
                                  {"runs", Json::array({{{"text", "Once"}}})}});
        project.notes.push_back({{"id", "1b2c3d4e-5f6a-4b7c-8d9e-0f1a2b3c4d5e"}, {"text", "a note"}});
        return model::components(project);
    }();
    return entries;
}

void read_as_entry(const QByteArray& bytes) {
    model::Components entries = sound_entries();
    entries[size_t(quint8(bytes[0])) % entries.size()].second = bytes.mid(1);
    if (auto project = attempt([&] { return model::from_components(entries); })) round_trips(*project);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (!bytes.startsWith("PK")) {
        if (!bytes.isEmpty()) read_as_entry(bytes);
        return 0;
    }
    {
        QFile file(input_path());
        require(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size(), "the input is written");
    }
    if (auto project = attempt([] { return model::load(input_path()); })) round_trips(*project);
    const auto unchecked = attempt([&] {
        const evrelle::zip::Archive archive = evrelle::zip::Archive::open_memory(bytes);
        model::Components read;
        for (const evrelle::zip::Entry& entry : model::validate_archive(archive))
            if (entry.name != model::CHECKSUMS_ENTRY) read.emplace_back(entry.name, archive.read(entry));
        return model::from_components(read);
    });
    if (unchecked) round_trips(*unchecked);
    return 0;
}
