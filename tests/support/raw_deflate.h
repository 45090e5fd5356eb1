/*
 * Compresses bytes in one go into a deflate stream without zlib's header and trailer, and computes
 * the CRC-32 that a ZIP entry stores for its uncompressed data.
 */
#pragma once

#include <QByteArray>
#include <zlib.h>

namespace evrelle::testing {

// A raw deflate stream at `level`, as another program's ZIP writer might have made it.
inline QByteArray raw_deflate(const QByteArray& bytes, int level) {
    z_stream stream{};
    // Negative window bits are how zlib is asked for a raw stream.
    deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, MAX_MEM_LEVEL, Z_DEFAULT_STRATEGY);
    // deflateBound needs the initialised stream and gives an upper limit on the size, so a single
    // Z_FINISH call has room for everything; truncate then cuts the buffer to the bytes written.
    QByteArray out(qsizetype(deflateBound(&stream, uLong(bytes.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.truncate(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

inline quint32 crc32_of(const QByteArray& bytes) {
    return quint32(crc32(0, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size())));
}

}  // namespace evrelle::testing
