/*
 * Writes ZIP archives from plain structs and reads directory fields back without going through the
 * archive code under test. raw_zip fills two buffers in one pass, local entries and central
 * directory, then joins them and closes with the end records. CRC and compressed size are computed
 * from the real data, while names, flags, attributes and an overridden size go in unchecked, the
 * shared ones alike in both headers. raw_directory goes the other way, from the end record to the
 * directory and through its records.
 */
#pragma once
// Builds ZIP archives byte by byte, so tests can write what no well-behaved writer would:
// lying sizes, link and encryption bits, duplicate or hostile names. Also reads back the raw
// central-directory fields (flags, DOS time) of an archive.

#include "support/raw_deflate.h"

#include <QByteArray>
#include <QtEndian>
#include <optional>
#include <string>
#include <vector>
#include <zlib.h>

namespace evrelle::testing {

// Tests fill this by position, so the order of the fields is part of its use: {"a.xml", "<a/>",
// true, 400} is a deflated entry of 4 bytes that declares 400.
struct RawEntry {
    std::string name;
    QByteArray data;
    bool deflate = false;
    std::optional<quint32> declared_size;  // in place of the real uncompressed size
    // Bit 0 marks an entry as encrypted. Setting it changes only the headers; the data is written
    // as it would be without it.
    quint16 flags = 0;
    quint32 external_attributes = 0;
};

inline QByteArray raw_deflate(const QByteArray& data) { return raw_deflate(data, Z_DEFAULT_COMPRESSION); }

namespace raw_zip_detail {
// ZIP numbers are little-endian, so the low byte goes first: 20 becomes 14 00 in hex. Bits above
// the sixteenth are dropped.
inline void put16(QByteArray& out, quint32 v) {
    out.append(char(v & 0xff));
    out.append(char((v >> 8) & 0xff));
}
inline void put32(QByteArray& out, quint32 v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}
inline void put64(QByteArray& out, quint64 v) {
    put32(out, quint32(v));
    put32(out, quint32(v >> 32));
}
}  // namespace raw_zip_detail

// Entries as given; more than 65535 entries get a Zip64 end record.
inline QByteArray raw_zip(const std::vector<RawEntry>& entries) {
    using namespace raw_zip_detail;
    QByteArray out, directory;
    // Noon on 1 January 2024 in DOS form, fixed so that the bytes do not depend on the clock.
    const quint32 dos_time = (12u << 11), dos_date = ((2024u - 1980u) << 9) | (1u << 5) | 1u;
    for (const RawEntry& e : entries) {
        const QByteArray stored = e.deflate ? raw_deflate(e.data) : e.data;
        // ZIP defines the CRC over the uncompressed data, so it is taken from e.data and not from
        // the deflated bytes.
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(e.data.constData()), uInt(e.data.size())));
        const quint32 size = e.declared_size.value_or(quint32(e.data.size()));
        // Must be read before the local header is appended, since the directory has to point at
        // the header's first byte.
        const quint32 offset = quint32(out.size());
        const quint16 method = e.deflate ? 8 : 0;
        put32(out, 0x04034b50);
        put16(out, 20), put16(out, e.flags), put16(out, method), put16(out, dos_time), put16(out, dos_date);
        put32(out, crc), put32(out, quint32(stored.size())), put32(out, size);
        put16(out, quint32(e.name.size())), put16(out, 0);
        out.append(e.name.data(), qsizetype(e.name.size()));
        out.append(stored);

        put32(directory, 0x02014b50);
        // The 3 in the high byte names Unix as the maker, which gives the upper half of the
        // external attributes its meaning as a file mode.
        put16(directory, (3u << 8) | 20), put16(directory, 20), put16(directory, e.flags), put16(directory, method);
        put16(directory, dos_time), put16(directory, dos_date);
        put32(directory, crc), put32(directory, quint32(stored.size())), put32(directory, size);
        put16(directory, quint32(e.name.size())), put16(directory, 0), put16(directory, 0), put16(directory, 0), put16(directory, 0);
        put32(directory, e.external_attributes), put32(directory, offset);
        directory.append(e.name.data(), qsizetype(e.name.size()));
    }
    const quint64 directory_offset = quint64(out.size());
    out.append(directory);
    const quint64 count = entries.size();
    if (count > 0xffff) {
        const quint64 record_offset = quint64(out.size());
        // The 44 is the record's length without its first 12 bytes, the signature and this length
        // field: 56 - 12.
        put32(out, 0x06064b50), put64(out, 44), put16(out, 45), put16(out, 45), put32(out, 0), put32(out, 0);
        put64(out, count), put64(out, count), put64(out, quint64(directory.size())), put64(out, directory_offset);
        put32(out, 0x07064b50), put32(out, 0), put64(out, record_offset), put32(out, 1);
    }
    // 0xffff in the classic record tells readers to take the count from the Zip64 record.
    // Directory size and offset stay real 32-bit values, so the archive must remain below 4 GiB.
    const quint32 short_count = count > 0xffff ? 0xffff : quint32(count);
    put32(out, 0x06054b50), put16(out, 0), put16(out, 0), put16(out, short_count), put16(out, short_count);
    put32(out, quint32(directory.size())), put32(out, quint32(directory_offset)), put16(out, 0);
    return out;
}

// The raw central-directory fields of an archive without a Zip64 end record.
struct RawDirectoryRecord {
    std::string name;
    quint16 flags = 0;
    quint16 method = 0;
    quint16 dos_time = 0;
    quint16 dos_date = 0;
};

// Expects a complete archive, whose offsets and lengths are followed as they stand. Without an end
// record the result is empty.
inline std::vector<RawDirectoryRecord> raw_directory(const QByteArray& zip) {
    auto u16 = [&](qsizetype at) { return qFromLittleEndian<quint16>(zip.constData() + at); };
    auto u32 = [&](qsizetype at) { return qFromLittleEndian<quint32>(zip.constData() + at); };
    // Searched from the back because the end record comes last and the same four bytes may also
    // occur in entry data.
    const qsizetype end = zip.lastIndexOf(QByteArray("PK\x05\x06", 4));
    std::vector<RawDirectoryRecord> out;
    if (end < 0) return out;
    qsizetype at = qsizetype(u32(end + 16));
    for (quint16 i = 0, n = u16(end + 10); i < n; ++i) {
        RawDirectoryRecord r;
        r.flags = u16(at + 8), r.method = u16(at + 10), r.dos_time = u16(at + 12), r.dos_date = u16(at + 14);
        const quint16 name_length = u16(at + 28), extra = u16(at + 30), comment = u16(at + 32);
        r.name.assign(zip.constData() + at + 46, name_length);
        out.push_back(r);
        // A directory record has 46 fixed bytes before its variable fields. With a name of 5 bytes
        // and nothing else, the next one starts 51 bytes on.
        at += 46 + name_length + extra + comment;
    }
    return out;
}

}  // namespace evrelle::testing
