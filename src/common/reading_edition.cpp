/*
 * Computes the hashes and ids of a publication and checks a finished archive down to its manifest.
 * The ZIP is parsed here by hand: read_stored_entries proves the structure and hands out views
 * into the caller's bytes, and validate_package then judges names, manifest, digests and version
 * on top of it. Later checks lean on earlier ones, so their order matters as much as their
 * content. No state is kept between calls; failures leave as Error carrying one of a few fixed
 * sentences.
 */
#include "common/reading_edition.h"

#include "common/digest.h"
#include "common/error.h"
#include "common/payload_hash.h"

#include <QUuid>
#include <QtEndian>
#include <set>
#include <zlib.h>

namespace evrelle::reading_edition {

namespace {

const char* const DAMAGED = "The publication file is damaged or is not a Read edition.";
const char* const FILE_LIST = "Invalid publication file list.";
const char* const UNSUPPORTED_ENTRY = "Unsupported publication entry.";
const char* const UNSUPPORTED_FORMAT = "Unsupported publication format.";

// Manifests nest a few levels; anything much deeper is no manifest of ours.
constexpr int MANIFEST_DEPTH = 32;

// Signatures as little-endian numbers: 0x04034b50 lies in the file as "PK" followed by the bytes 3
// and 4.
constexpr quint32 LOCAL_HEADER = 0x04034b50;
constexpr quint32 CENTRAL_HEADER = 0x02014b50;
constexpr quint32 END_RECORD = 0x06054b50;
constexpr quint32 ZIP64_LOCATOR = 0x07064b50;
// The fixed part of each record; names, extra fields and comments of variable length come after
// it.
constexpr qsizetype LOCAL_SIZE = 30;
constexpr qsizetype CENTRAL_SIZE = 46;
constexpr qsizetype END_SIZE = 22;
constexpr quint16 ENCRYPTED = 0x0001;
constexpr quint16 DATA_DESCRIPTOR = 0x0008;

// Little-endian reads at offsets the caller has already bound checked.
class Bytes {
public:
    // Keeps a reference and a raw pointer, so the array must outlive this object and stay
    // unmodified meanwhile.
    explicit Bytes(const QByteArray& data) : data_(data), at_(reinterpret_cast<const uchar*>(data.constData())) {}
    qsizetype size() const { return data_.size(); }
    quint16 u16(qsizetype offset) const { return qFromLittleEndian<quint16>(at_ + offset); }
    quint32 u32(qsizetype offset) const { return qFromLittleEndian<quint32>(at_ + offset); }
    std::string text(qsizetype offset, qsizetype length) const {
        return std::string(data_.constData() + offset, size_t(length));
    }
    // Shares the archive's memory without copying, which is why StoredEntry::data is valid only as
    // long as those bytes are.
    QByteArray view(qsizetype offset, qsizetype length) const {
        return QByteArray::fromRawData(data_.constData() + offset, length);
    }

private:
    const QByteArray& data_;
    const uchar* at_;
};

[[noreturn]] void damaged() { throw Error(DAMAGED); }

// The end record: the last signature whose comment reaches exactly the end of the bytes.
qsizetype end_record(const Bytes& bytes) {
    if (bytes.size() < END_SIZE) damaged();
    // A comment length is 16 bits, so the record starts at most 22 + 65535 bytes before the end:
    // for 100000 bytes the search stops at 34443.
    const qsizetype lowest = std::max<qsizetype>(0, bytes.size() - END_SIZE - 0xFFFF);
    for (qsizetype at = bytes.size() - END_SIZE; at >= lowest; --at) {
        if (bytes.u32(at) == END_RECORD && at + END_SIZE + bytes.u16(at + 20) == bytes.size()) return at;
    }
    damaged();
}

// Letters, digits and four punctuation marks pass, which excludes backslashes, colons and NUL.
// ".." is refused anywhere, so "a..b" fails too.
bool safe_entry_name(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.find("..") != std::string::npos) return false;
    for (const char character : name) {
        const bool allowed = (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
                             (character >= '0' && character <= '9') || character == '_' || character == '.' ||
                             character == '/' || character == '-';
        if (!allowed) return false;
    }
    return true;
}

// Works on its own copy. The version cannot cover itself, and leaving out createdAt lets two
// builds of the same content share one version.
Json without_version(Json manifest) {
    manifest.erase("version");
    manifest.erase("createdAt");
    return manifest;
}

// The manifest's version over its canonical form; a manifest that cannot be written canonically
// (a NaN read from outside) matches no version.
QString manifest_version(const Json& manifest) {
    try {
        return sha(canonical(without_version(manifest)));
    } catch (const Error&) {
        return {};
    }
}

}  // namespace

// The same bytes the beta protocol hashes.
QByteArray canonical(const Json& value) { return payload_bytes(value); }

QString sha(const QByteArray& data) { return QString::fromLatin1(sha256_hex(data)); }

bool free_to_read_type(const QString& type) {
    return type == u"flash_fiction" || type == u"essay" || type == u"letter" || type == u"poetry";
}

QString publication_id(const QString& project_id) {
    static const QUuid URL_NAMESPACE(QStringLiteral("6ba7b811-9dad-11d1-80b4-00c04fd430c8"));
    // The prefix is part of the hashed name; changing it would give each project a different id.
    return QUuid::createUuidV5(URL_NAMESPACE, QStringLiteral("evrelle:publication:") + project_id)
        .toString(QUuid::WithoutBraces);
}

// Entries that are compressed or encrypted are not refused here: they come back with empty data,
// and the caller decides by method and flags.
std::vector<StoredEntry> read_stored_entries(const QByteArray& archive) {
    const Bytes bytes(archive);
    const qsizetype end = end_record(bytes);
    // Split or zip64 archives are nothing our builder makes.
    if (end >= 20 && bytes.u32(end - 20) == ZIP64_LOCATOR) damaged();
    const quint16 this_disk = bytes.u16(end + 4);
    const quint16 directory_disk = bytes.u16(end + 6);
    const quint16 on_disk = bytes.u16(end + 8);
    const quint16 count = bytes.u16(end + 10);
    const quint32 directory_size = bytes.u32(end + 12);
    const quint32 directory_offset = bytes.u32(end + 16);
    // In ZIP, a field filled with ones says that the real value is in a zip64 record.
    if (this_disk != 0 || directory_disk != 0 || on_disk != count || count == 0xFFFF ||
        directory_size == 0xFFFFFFFF || directory_offset == 0xFFFFFFFF) {
        damaged();
    }
    // Added in 64 bits, because 0xFFFFFFFE + 4 would wrap to 2 in 32 bits and pass.
    if (qint64(directory_offset) + qint64(directory_size) > end) damaged();
    if (count > MAX_FILES) throw Error(FILE_LIST);

    std::vector<StoredEntry> entries;
    entries.reserve(count);
    const qsizetype directory_end = qsizetype(directory_offset) + qsizetype(directory_size);
    qsizetype at = directory_offset;
    for (int index = 0; index < count; ++index) {
        // The fixed 46 bytes must fit before a field is read from them.
        if (at + CENTRAL_SIZE > directory_end || bytes.u32(at) != CENTRAL_HEADER) damaged();
        const quint16 flags = bytes.u16(at + 8);
        const quint16 method = bytes.u16(at + 10);
        const quint32 crc = bytes.u32(at + 16);
        const quint32 compressed = bytes.u32(at + 20);
        const quint32 size = bytes.u32(at + 24);
        const quint16 name_length = bytes.u16(at + 28);
        // With a 13-byte name and neither extra field nor comment, the record is 46 + 13 = 59
        // bytes long.
        const qsizetype record_end = at + CENTRAL_SIZE + name_length + bytes.u16(at + 30) + bytes.u16(at + 32);
        const quint16 start_disk = bytes.u16(at + 34);
        const quint32 local = bytes.u32(at + 42);
        if (record_end > directory_end || start_disk != 0 || (flags & DATA_DESCRIPTOR) != 0 ||
            compressed == 0xFFFFFFFF || size == 0xFFFFFFFF || local == 0xFFFFFFFF) {
            damaged();
        }
        StoredEntry entry;
        entry.name = bytes.text(at + CENTRAL_SIZE, name_length);
        entry.method = method;
        entry.flags = flags;
        entry.size = size;

        // The local header must say what the central record says, and the data must lie before
        // the central directory.
        const qsizetype header = local;
        if (header + LOCAL_SIZE > qsizetype(directory_offset) || bytes.u32(header) != LOCAL_HEADER) damaged();
        const quint16 local_name = bytes.u16(header + 26);
        // The extra length comes from the local header, since a local extra field may differ from
        // the central one.
        const qsizetype data_start = header + LOCAL_SIZE + local_name + bytes.u16(header + 28);
        // The order counts: the data bound also covers the name, so it has to come before the name
        // is read for comparison.
        if (bytes.u16(header + 6) != flags || bytes.u16(header + 8) != method || bytes.u32(header + 18) != compressed ||
            bytes.u32(header + 22) != size || local_name != name_length ||
            data_start + qsizetype(compressed) > qsizetype(directory_offset) ||
            bytes.text(header + LOCAL_SIZE, local_name) != entry.name) {
            damaged();
        }
        if (method == 0 && (flags & ENCRYPTED) == 0) {
            // Stored data is not transformed, so both sizes must agree.
            if (compressed != size) damaged();
            entry.data = bytes.view(data_start, compressed);
            const auto* data = reinterpret_cast<const Bytef*>(entry.data.constData());
            if (quint32(crc32_z(crc32_z(0, nullptr, 0), data, size_t(compressed))) != crc) damaged();
        }
        entries.push_back(std::move(entry));
        at = record_end;
    }
    // The counted records must fill the directory exactly; leftover bytes are refused.
    if (at != directory_end) damaged();
    return entries;
}

Json validate_package(const QByteArray& archive) {
    if (archive.size() > MAX_PACKAGE) throw Error("The private test edition exceeds the 12 MiB package limit.");
    const std::vector<StoredEntry> entries = read_stored_entries(archive);

    std::set<std::string> names;
    for (const StoredEntry& entry : entries) {
        // Must be caught here, because the set comparison below cannot see a name that occurs
        // twice.
        if (!names.insert(entry.name).second) throw Error(FILE_LIST);
    }
    const StoredEntry* manifest_entry = nullptr;
    for (const StoredEntry& entry : entries) {
        // Past this loop each entry is stored plainly, so its data holds its real bytes and can be
        // parsed or hashed.
        if (entry.method != 0 || (entry.flags & ENCRYPTED) != 0 || entry.size > quint64(MAX_PACKAGE) ||
            !safe_entry_name(entry.name)) {
            throw Error(UNSUPPORTED_ENTRY);
        }
        if (entry.name == "manifest.json") manifest_entry = &entry;
    }

    if (!manifest_entry) throw Error(UNSUPPORTED_FORMAT);
    const std::optional<Json> parsed = parse_json(manifest_entry->data, MANIFEST_DEPTH);
    // The code below indexes these keys on a const object, so their presence is settled first.
    if (!parsed || !parsed->is_object() || !parsed->contains("files") || !(*parsed)["files"].is_object() ||
        !parsed->contains("contentSha256") || !parsed->contains("version")) {
        throw Error(UNSUPPORTED_FORMAT);
    }
    const Json& manifest = *parsed;
    const std::optional<double> format_version = json_number(manifest.value("formatVersion", Json()));
    // An empty optional is unequal to 1.0, so a missing or non-numeric formatVersion is refused as
    // well.
    if (format_version != 1.0 || json_text(manifest, "visibility") != QLatin1String("test") ||
        json_text(manifest, "availability") != QLatin1String("private")) {
        throw Error(UNSUPPORTED_FORMAT);
    }

    const Json& files = manifest["files"];
    // The manifest cannot list its own hash, so its name is added by hand. Equality then rejects
    // both unlisted entries and listed files that are absent.
    std::set<std::string> listed{"manifest.json"};
    for (auto it = files.begin(); it != files.end(); ++it) listed.insert(it.key());
    if (listed != names) throw Error("Unexpected files in publication.");

    for (const StoredEntry& entry : entries) {
        if (&entry == manifest_entry) continue;
        // The set comparison guarantees that this key exists.
        const Json& digest = files[entry.name];
        if (!digest.is_string() || json_text(digest) != sha(entry.data)) throw Error("Publication checksum mismatch.");
    }
    // Looking in the manifest is enough, as its list is already known to match the archive.
    for (const char* required : {"cover.png", "content.html", "content.json"}) {
        if (!files.contains(required)) throw Error("Publication is incomplete.");
    }
    if (manifest["contentSha256"] != files["content.html"]) throw Error("Publication content checksum mismatch.");
    // The version covers the file digests too, so it changes with any file's content.
    if (!manifest["version"].is_string() || json_text(manifest["version"]) != manifest_version(manifest)) {
        throw Error("Publication version mismatch.");
    }
    return manifest;
}

}  // namespace evrelle::reading_edition
