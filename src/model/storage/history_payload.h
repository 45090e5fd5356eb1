#pragma once

#include "common/json.h"
#include "model/record/content_view.h"
#include "model/record/project.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// What a stored version of the revision history is made of, and its payload codec.
namespace evrelle::model::history {

inline constexpr qint64 MAX_UNPACKED_BYTES = 268435456;
// Entries at least this large are kept apart from the payload like pictures, stored once per
// distinct content however many versions carry them.
inline constexpr qint64 RESOURCE_THRESHOLD_BYTES = 65536;

// Whether an `extra` entry is kept apart from the payload as a resource: every picture and any
// other entry of at least RESOURCE_THRESHOLD_BYTES. Snapshots are never stored at all.
bool is_resource_entry(const std::string& name, const QByteArray& bytes);

// The bytes of one entry kept apart from the payload, named by the hexadecimal SHA-256 of them.
struct Resource {
    QString hash;
    QByteArray bytes;
};

// A version as it is stored: the payload, and the distinct resources it names.
struct Packed {
    QByteArray payload;
    std::vector<Resource> resources;
};

// The hexadecimal SHA-256 of an entry's bytes; the store may remember what it computed before.
using ResourceDigest = std::function<QString(const std::string& name, const QByteArray& bytes)>;
// The bytes of a resource after checking them against their hash, or nullopt when the resource
// is missing, too large or does not match.
using ResourceLookup = std::function<std::optional<QByteArray>(const QString& hash)>;

// The whole record without snapshot entries as canonical JSON in one zlib stream. Resource
// entries are named by their hash (and kept in `resources`); the other entries are Base64 texts.
// The payload carries its form, so a reader tells it from the older form where every entry
// carried its bytes.
Packed pack(const ProjectRecord& project, const ResourceDigest& digest = {});
// The verified, validated record of a payload: its digest, its size once inflated, every
// resource it names and its manuscript identity are checked. Payloads of the older form need no
// lookup. Throws Error.
ProjectRecord unpack(const QByteArray& payload, const QString& digest, const QString& document_id,
                     const ResourceLookup& resources = {});

// The hexadecimal SHA-256 a payload is stored with.
QString checksum_of(const QByteArray& payload);

}  // namespace evrelle::model::history
