/*
 * Converts a record to a compressed payload with large entries split off, and back again. `pack`
 * leaves a hash and size in place of each split-off entry and returns the bytes beside the
 * payload; the caller has to keep both. `unpack` checks the digest, inflates and parses, fetches
 * the named bytes through the caller's lookup, and only then validates the record and compares its
 * id.
 */
#include "model/storage/history_payload.h"

#include "common/digest.h"
#include "common/error.h"
#include "common/ids.h"
#include "common/json_writer.h"

#include <algorithm>
#include <set>
#include <zlib.h>

namespace evrelle::model::history {

namespace {

QByteArray deflated(const QByteArray& data) {
    // The worst-case size, so a single call is enough. `size` holds the capacity going in and the
    // real length coming out, hence the truncation.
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
    // The extra byte tells a stream that ends exactly at the limit, which is accepted, from one
    // that goes on past it.
    const qint64 cap = MAX_UNPACKED_BYTES + 1;
    QByteArray out;
    qint64 produced = 0;
    int status = Z_OK;
    while (produced < cap) {
        // Grows only when full: a payload of 1000 bytes starts with 8096 bytes of room, then
        // 16192, doubling up to the cap.
        if (produced == out.size())
            out.resize(qsizetype(std::min<qint64>(cap, std::max<qint64>(qint64(out.size()) * 2, payload.size() * 4 + 4096))));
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
        // No further progress is possible, as with a stream cut short. The status is then not
        // Z_STREAM_END, so the check after the loop refuses it.
        if (status == Z_BUF_ERROR || (stream.avail_in == 0 && stream.avail_out > 0)) break;
    }
    inflateEnd(&stream);
    if (produced > MAX_UNPACKED_BYTES || status != Z_STREAM_END)
        throw Error("Historical version exceeds the safe size limit.");
    out.truncate(qsizetype(produced));
    return out;
}

}  // namespace

QString checksum_of(const QByteArray& data) { return QString::fromLatin1(sha256_hex(data)); }

bool is_resource_entry(const std::string& name, const QByteArray& bytes) {
    // Tested first, so a snapshot is no resource whatever its size.
    if (is_snapshot_entry(name)) return false;
    return name.rfind(IMAGE_EXTRA_PREFIX, 0) == 0 || bytes.size() >= RESOURCE_THRESHOLD_BYTES;
}

namespace {

// The payload form that names resources by their hash. Payloads without the key are of the
// older form, where every entry carries its bytes as Base64.
constexpr int RESOURCE_FORM = 2;
const char* const FORM_KEY = "form";
const char* const HASH_KEY = "sha256";
const char* const SIZE_KEY = "size";

const char* const UNREADABLE = "This historical version could not be read.";
const char* const DAMAGED = "This historical version failed its integrity check. Current writing is unchanged.";

bool is_sha256_hex(const std::string& text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// The bytes a reference of the resource form names, checked against it.
QByteArray resolved(const Json& reference, const ResourceLookup& resources) {
    // A missing member becomes null and fails the type checks below, so it is reported as
    // unreadable, not as damaged.
    const Json& hash = json_member(reference, HASH_KEY, null_json());
    const Json& size = json_member(reference, SIZE_KEY, null_json());
    if (!hash.is_string() || !is_sha256_hex(hash.get<std::string>()) || !size.is_number_unsigned())
        throw Error(UNREADABLE);
    // Checked before the lookup, so an excessive declared size never causes a fetch.
    if (size.get<quint64>() > quint64(MAX_UNPACKED_BYTES)) throw Error("Historical version exceeds the safe size limit.");
    // A resource that is missing, or whose bytes are not the ones named, makes the version
    // damaged like a payload that fails its checksum.
    std::optional<QByteArray> bytes =
        resources ? resources(QString::fromStdString(hash.get<std::string>())) : std::nullopt;
    if (!bytes || quint64(bytes->size()) != size.get<quint64>()) throw Error(DAMAGED);
    return std::move(*bytes);
}

// The record of a payload of the resource form: the Base64 entries read as in the older form,
// the references resolved, all in name order as the older form reads them.
ProjectRecord record_with_resources(Json&& value, const ResourceLookup& resources) {
    // What reaches `record_from_json` must look like the older form, so the marker goes here and
    // the reference objects are taken out below.
    value.erase(FORM_KEY);
    auto extra = value.find("extra");
    if (extra == value.end()) return record_from_json(std::move(value));
    if (!extra->is_object()) throw Error("Invalid project component data");
    std::vector<std::pair<std::string, QByteArray>> references;
    for (auto entry = extra->begin(); entry != extra->end();) {
        if (entry->is_object()) {
            // The name is copied and the bytes resolved before the erase, which destroys the entry
            // and returns the next one.
            references.emplace_back(entry.key(), resolved(*entry, resources));
            entry = extra->erase(entry);
        } else {
            ++entry;
        }
    }
    ProjectRecord project = record_from_json(std::move(value));
    if (references.empty()) return project;
    ExtraEntries merged;
    // Merges two name-ordered sequences: with references "a" and "d" and a Base64 entry "b", this
    // loop sets "a" then "b", and the loop after it adds "d".
    auto reference = references.begin();
    for (const auto& [name, bytes] : project.extra) {
        for (; reference != references.end() && reference->first < name; ++reference)
            merged.set(reference->first, std::move(reference->second));
        merged.set(name, bytes);
    }
    for (; reference != references.end(); ++reference) merged.set(reference->first, std::move(reference->second));
    project.extra = std::move(merged);
    return project;
}

}  // namespace

Packed pack(const ProjectRecord& project, const ResourceDigest& digest) {
    Packed packed;
    // Two entries with equal bytes each get a reference in `extra`, but their resource is returned
    // once.
    std::set<QString> named;
    Json extra = Json::object();
    for (const auto& [name, data] : project.extra) {
        if (is_snapshot_entry(name)) continue;
        if (!is_resource_entry(name, data)) {
            extra[name] = data.toBase64().toStdString();
            continue;
        }
        // A supplied digest is used unchecked here. It must be the lower-case SHA-256 of `data`,
        // since `resolved` refuses any other spelling.
        const QString hash = digest ? digest(name, data) : checksum_of(data);
        extra[name] = {{HASH_KEY, hash.toStdString()}, {SIZE_KEY, quint64(data.size())}};
        if (named.insert(hash).second) packed.resources.push_back({hash, data});
    }
    // The keys in code-point order, so the concatenation is the canonical form of the whole.
    QByteArray json;
    // A new top-level key has to be inserted at its sorted place in this sequence, as "form" sits
    // between "extra" and "manifest".
    json += "{\"blocks\":" + encoded(project.blocks);
    json += ",\"extra\":" + encoded(extra);
    json += ",\"" + QByteArray(FORM_KEY) + "\":" + QByteArray::number(RESOURCE_FORM);
    json += ",\"manifest\":" + encoded(project.manifest);
    json += ",\"notes\":" + encoded(project.notes);
    json += ",\"settings\":" + encoded(project.settings);
    json += ",\"tombstones\":" + encoded(project.tombstones);
    json += '}';
    packed.payload = deflated(json);
    return packed;
}

ProjectRecord unpack(const QByteArray& payload, const QString& digest, const QString& document_id,
                     const ResourceLookup& resources) {
    // The digest covers the compressed bytes, so a damaged payload is refused before zlib or the
    // parser sees it.
    if (checksum_of(payload) != digest) throw Error(DAMAGED);
    std::optional<Json> value = parse_json(inflated(payload), RECORD_JSON_DEPTH);
    if (!value || !value->is_object()) throw Error(UNREADABLE);
    auto form = value->find(FORM_KEY);
    // No marker means the older form; a marker other than 2 is refused rather than read by the
    // wrong rules.
    if (form != value->end() && *form != RESOURCE_FORM) throw Error(UNREADABLE);
    ProjectRecord project = form == value->end() ? record_from_json(std::move(*value))
                                                 : record_with_resources(std::move(*value), resources);
    validate(project);
    // The id is part of the payload, so a version cannot be moved to another document by changing
    // its key alone; it has to be packed again under the new id.
    if (normalized_uuid(json_text(project.manifest, std::string_view("projectId"))) != normalized_uuid(document_id))
        throw Error("This version belongs to a different document.");
    return project;
}

}  // namespace evrelle::model::history
