#include "common/images/pictures.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <zlib.h>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace evrelle::pictures {

namespace {

using Bytes = const unsigned char*;

quint32 big_endian32(Bytes p) { return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3]; }
quint32 little_endian32(Bytes p) { return quint32(p[3]) << 24 | quint32(p[2]) << 16 | quint32(p[1]) << 8 | p[0]; }

// One walk over the chunks of a PNG, reading lengths, names and checksums but no pixel data.
struct PngWalk {
    bool reached_end = false;  // the chunks follow each other up to IEND
    bool header_first = false; // the first chunk is a 13-byte IHDR
    bool checksums = true;     // every chunk seen carries its right CRC-32
    bool nothing_after = false;// IEND is the last chunk
    bool animated = false;     // an animation control chunk comes before the first IDAT
    QSize size;                // from IHDR
};

PngWalk walk_png(const QByteArray& bytes) {
    PngWalk walk;
    const auto* data = reinterpret_cast<Bytes>(bytes.constData());
    const qint64 size = bytes.size();
    bool image_data_seen = false;
    qint64 at = 8;
    while (at + 12 <= size) {
        const qint64 length = big_endian32(data + at);
        const Bytes name = data + at + 4;
        if (at == 8 && std::equal(name, name + 4, "IHDR") && length == 13 && at + 8 + 13 <= size) {
            walk.header_first = true;
            const quint32 width = big_endian32(data + at + 8), height = big_endian32(data + at + 12);
            walk.size = QSize(int(std::min<quint32>(width, INT_MAX)), int(std::min<quint32>(height, INT_MAX)));
        }
        if (at + 12 + length <= size) {
            const auto crc = quint32(crc32(crc32(0L, nullptr, 0), name, uInt(length + 4)));
            walk.checksums = walk.checksums && crc == big_endian32(data + at + 8 + length);
        } else {
            walk.checksums = false;
        }
        if (std::equal(name, name + 4, "IDAT")) image_data_seen = true;
        if (std::equal(name, name + 4, "acTL") && !image_data_seen) walk.animated = true;
        if (std::equal(name, name + 4, "IEND")) {
            walk.reached_end = true;
            walk.nothing_after = at + 12 + length == size;
            return walk;
        }
        at += 12 + length;
    }
    return walk;
}

// A PNG is whole when its chunks follow each other up to IEND.
bool png_complete(const QByteArray& bytes) { return walk_png(bytes).reached_end; }

// A JPEG is whole when its segments and entropy-coded scans run up to the end-of-image marker.
// The decoder itself fills a truncated picture with grey and reports nothing.
bool jpeg_complete(const QByteArray& bytes) {
    const auto* data = reinterpret_cast<Bytes>(bytes.constData());
    const qint64 size = bytes.size();
    qint64 at = 2;  // after start-of-image
    while (at < size) {
        if (data[at] != 0xFF) return false;
        while (at < size && data[at] == 0xFF) ++at;  // fill bytes
        if (at >= size) return false;
        const unsigned char marker = data[at++];
        if (marker == 0xD9) return true;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        if (at + 2 > size) return false;
        at += qint64(data[at]) << 8 | data[at + 1];
        if (marker != 0xDA) continue;
        // Entropy-coded data runs to the next marker that is neither a stuffed zero nor a restart.
        for (;;) {
            const void* found = at < size ? std::memchr(data + at, 0xFF, size_t(size - at)) : nullptr;
            if (!found) return false;
            at = static_cast<Bytes>(found) - data;
            if (at + 1 >= size) return false;
            const unsigned char next = data[at + 1];
            if (next != 0x00 && next != 0xFF && !(next >= 0xD0 && next <= 0xD7)) break;
            at += next == 0xFF ? 1 : 2;
        }
    }
    return false;
}

bool complete(const QByteArray& format, const QByteArray& bytes) {
    const auto* data = reinterpret_cast<Bytes>(bytes.constData());
    if (format == "png") return png_complete(bytes);
    if (format == "jpeg") return jpeg_complete(bytes);
    if (format == "webp") return bytes.size() >= 12 && qint64(little_endian32(data + 4)) + 8 <= bytes.size();
    if (format == "gif") {
        qsizetype end = bytes.size();
        while (end > 0 && data[end - 1] == 0) --end;
        return end > 0 && data[end - 1] == 0x3B;
    }
    if (format == "bmp") return bytes.size() >= 6 && qint64(little_endian32(data + 2)) <= bytes.size();
    return true;  // TIFF: the decoder reports a short file itself
}

constexpr std::array<const char*, 6> RASTER_FORMATS = {"png", "jpeg", "webp", "gif", "bmp", "tiff"};

bool raster(const QByteArray& format) {
    return std::any_of(RASTER_FORMATS.begin(), RASTER_FORMATS.end(), [&](const char* name) { return format == name; });
}

// The decoder's own allocation limit would refuse pictures below our size limit (16-bit
// channels take 8 bytes a pixel).
void allow_largest_picture() {
    static const bool raised = [] {
        const int needed = int(MAX_PIXELS * 8 / (1024 * 1024)) + 1;
        if (QImageReader::allocationLimit() != 0 && QImageReader::allocationLimit() < needed)
            QImageReader::setAllocationLimit(needed);
        return true;
    }();
    (void)raised;
}

// A reader over bytes in memory, its decoder allowed the largest picture we accept.
struct BytesReader {
    QBuffer buffer;
    QImageReader reader;
    explicit BytesReader(const QByteArray& bytes) {
        allow_largest_picture();
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        reader.setDevice(&buffer);
    }
};

Probe probe_reader(QImageReader& reader, const QByteArray& bytes) {
    Probe result;
    const QByteArray format = reader.format().toLower();
    if (!raster(format)) return result;
    result.format = format;
    result.size = reader.size();
    if (!result.size.isValid() || result.size.isEmpty()) return result;
    if (result.size.width() > MAX_SIDE || result.size.height() > MAX_SIDE ||
        qint64(result.size.width()) * result.size.height() > MAX_PIXELS) {
        result.problem = Problem::too_large;
        return result;
    }
    if (!complete(format, bytes)) return result;
    reader.setAutoTransform(true);
    result.upright_size =
        reader.transformation() & QImageIOHandler::TransformationRotate90 ? result.size.transposed() : result.size;
    result.problem = Problem::none;
    return result;
}

// The format told by the first bytes, for the formats a strict reader accepts.
QByteArray sniff(const QByteArray& bytes) {
    if (bytes.startsWith("\xFF\xD8\xFF")) return "jpeg";
    if (bytes.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8))) return "png";
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP") return "webp";
    if (bytes.startsWith("BM")) return "bmp";
    return {};
}

// libjpeg decodes at 1/2, 1/4 or 1/8 of the size: the smallest of those that keeps both sides at
// least `reduce_to`, or the full size.
QSize jpeg_reduced_size(QSize size, int reduce_to) {
    if (reduce_to <= 0) return size;
    for (int denominator : {8, 4, 2}) {
        const QSize reduced((size.width() + denominator - 1) / denominator,
                            (size.height() + denominator - 1) / denominator);
        if (reduced.width() >= reduce_to && reduced.height() >= reduce_to) return reduced;
    }
    return size;
}

}  // namespace

std::optional<QByteArray> read_regular_file(const QString& path, qint64 max_bytes) {
#ifdef Q_OS_UNIX
    // Opened without blocking and checked on the open descriptor, so a pipe swapped in after a
    // look at the name is refused as well.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > max_bytes) {
        ::close(fd);
        return std::nullopt;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
#else
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > max_bytes) return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
#endif
    // The size may grow between the check and the read; never hold more than the limit.
    QByteArray bytes = file.read(max_bytes + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > max_bytes) return std::nullopt;
    return bytes;
}

Decoded decode_file(const QString& path, const FileRules& rules) {
    const std::optional<QByteArray> bytes = read_regular_file(path, rules.max_bytes);
    if (!bytes) return {};
    return decode_strict(*bytes, rules);
}

Decoded decode_strict(const QByteArray& bytes, const FileRules& rules) {
    const QByteArray format = sniff(bytes);
    if (format.isEmpty() || !rules.formats.contains(format)) return {};
    allow_largest_picture();
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return {};
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    const Probe checked = probe_reader(reader, bytes);
    if (!checked.ok()) return {checked.problem, {}};
    if (format == "jpeg") {
        const QSize reduced = jpeg_reduced_size(checked.size, rules.reduce_to);
        if (reduced != checked.size) reader.setScaledSize(reduced);
    }
    Decoded result;
    if (!reader.read(&result.image) || result.image.isNull()) return {};
    result.problem = Problem::none;
    return result;
}

Decoded decode_service_picture(const QByteArray& bytes, int reduce_to) {
    const Probe checked = probe(bytes);
    if (!checked.ok()) return {checked.problem, {}};
    if (checked.size.width() > MAX_SERVICE_SIDE || checked.size.height() > MAX_SERVICE_SIDE) {
        return {Problem::too_large, {}};
    }
    const FileRules rules{bytes.size(), {"png", "jpeg", "webp", "bmp"}, reduce_to};
    return decode_strict(bytes, rules);
}

Probe probe(const QByteArray& bytes) {
    BytesReader read(bytes);
    return probe_reader(read.reader, bytes);
}

Decoded decode(const QByteArray& bytes, QSize at_least) {
    BytesReader read(bytes);
    QImageReader& reader = read.reader;
    const Probe checked = probe_reader(reader, bytes);
    if (!checked.ok()) return {checked.problem, {}};
    if (at_least.isValid() && !at_least.isEmpty() && checked.format == "jpeg") {
        // The reduction applies before the orientation tag turns the picture upright.
        const QSize stored = checked.upright_size == checked.size ? at_least : at_least.transposed();
        for (int denominator : {8, 4, 2}) {
            const QSize reduced((checked.size.width() + denominator - 1) / denominator,
                                (checked.size.height() + denominator - 1) / denominator);
            if (reduced.width() >= stored.width() && reduced.height() >= stored.height()) {
                reader.setScaledSize(reduced);
                break;
            }
        }
    }
    Decoded result;
    if (!reader.read(&result.image) || result.image.isNull()) return {};
    result.problem = Problem::none;
    return result;
}

Decoded decode_within_limits(const QByteArray& bytes) {
    BytesReader read(bytes);
    QImageReader& reader = read.reader;
    const Probe checked = probe_reader(reader, bytes);
    if (checked.problem == Problem::none) return decode(bytes);
    if (checked.problem != Problem::too_large || !complete(checked.format, bytes)) return {};
    const QSize size = checked.size;
    const double scale = std::min({double(MAX_SIDE) / size.width(), double(MAX_SIDE) / size.height(),
                                   std::sqrt(double(MAX_PIXELS) / (double(size.width()) * size.height()))});
    const QSize fitted(std::max(1, int(std::floor(size.width() * scale))), std::max(1, int(std::floor(size.height() * scale))));
    reader.setAutoTransform(true);
    reader.setScaledSize(fitted);
    Decoded result;
    // A decoder that cannot scale while decoding needs the whole picture, and its allocation limit
    // refuses one this large.
    if (!reader.read(&result.image) || result.image.isNull()) return {Problem::too_large, {}};
    result.problem = Problem::none;
    return result;
}

Structure verify_structure(const QByteArray& bytes) {
    Structure result;
    if (bytes.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8))) {
        const PngWalk walk = walk_png(bytes);
        result.format = "png";
        result.size = walk.size;
        result.animated = walk.animated;
        result.sound = walk.header_first && walk.checksums && walk.reached_end && walk.nothing_after;
    } else if (bytes.startsWith("\xFF\xD8\xFF")) {
        result.format = "jpeg";
        result.sound = jpeg_complete(bytes);
    }
    return result;
}

}  // namespace evrelle::pictures
