#pragma once

#include "common/json.h"

#include <QByteArray>
#include <QString>
#include <vector>

// The reading edition's archive as Publish builds it, the service takes it and the author library
// reads it back: one bounded ZIP of stored entries with a manifest that hashes everything else.
namespace evrelle::reading_edition {

// The largest archive, and the largest single entry of one.
inline constexpr qsizetype MAX_PACKAGE = 12582912;
inline constexpr int MAX_FILES = 256;
inline constexpr qint64 MAX_COVER_PIXELS = 8000000;
inline constexpr int MAX_COVER_SIDE = 8192;
inline constexpr qsizetype MAX_COVER_BYTES = 4194304;

// The archive's canonical JSON: keys sorted by code point, "," and ":", non-ASCII as itself, only
// the quote, the backslash and controls escaped, integral doubles as integers. Throws
// JsonValueError for NaN or an infinity.
QByteArray canonical(const Json& value);

// Lower-case hexadecimal SHA-256.
QString sha(const QByteArray& data);

// Whether a work `type` must be offered free to read: the edition's builder refuses any other
// price for it, and the service's review of a listing flags one.
bool free_to_read_type(const QString& type);

// The publication's stable id: a version 5 UUID in the URL namespace over
// "evrelle:publication:" + the project id.
QString publication_id(const QString& project_id);

// One entry of a checked archive; `data` points into the archive's bytes.
struct StoredEntry {
    std::string name;
    quint16 method = 0;
    quint16 flags = 0;
    quint64 size = 0;
    QByteArray data;  // empty unless the entry is stored plainly
};

// Reads the archive's structure strictly within its bytes: the end record, the central directory
// and every local header, each bound checked before anything is allocated. A local header must
// agree with its central record (name, method, sizes, flags); zip64 records and data descriptors
// are refused, and a stored entry's CRC-32 must match. Throws Error with "The publication file is
// damaged or is not a Read edition." for anything else, and "Invalid publication file list." for
// more than MAX_FILES entries.
std::vector<StoredEntry> read_stored_entries(const QByteArray& archive);

// Checks an archive and returns its manifest, or throws Error with the sentence of the first check
// that fails. Touches no shared state: any thread may call it.
Json validate_package(const QByteArray& archive);

}  // namespace evrelle::reading_edition
