/*
 * Encodes a QImage as PNG bytes held in memory, with libdeflate supplying compression and
 * checksums. Pictures deeper than 8 bits a channel go to Qt's writer; the others are converted to
 * grey, RGB or RGBA bytes. Each row is then filtered five ways, and the cheapest result goes into
 * one buffer behind its filter number. That buffer is compressed whole before any output is
 * assembled, so a failed compression yields an empty result and not a partial file. The chunks
 * follow in the order PNG demands: header, profile and resolution, pixel data, end.
 */
#include "common/images/png_writer.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace evrelle::pictures {

namespace {

constexpr size_t IDAT_CHUNK = size_t(1) << 20;

// The values are PNG's own colour type codes and go into the header unchanged.
enum ColorType : std::uint8_t { GREY = 0, RGB = 2, RGBA = 6 };

// A format missing from this list is converted to 8 bits a channel, so a new deep format has to be
// added here to keep its precision.
bool deeper_than_8_bits(QImage::Format format) {
    switch (format) {
    case QImage::Format_BGR30:
    case QImage::Format_A2BGR30_Premultiplied:
    case QImage::Format_RGB30:
    case QImage::Format_A2RGB30_Premultiplied:
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied:
    case QImage::Format_Grayscale16:
    case QImage::Format_RGBX16FPx4:
    case QImage::Format_RGBA16FPx4:
    case QImage::Format_RGBA16FPx4_Premultiplied:
    case QImage::Format_RGBX32FPx4:
    case QImage::Format_RGBA32FPx4:
    case QImage::Format_RGBA32FPx4_Premultiplied:
        return true;
    default:
        return false;
    }
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(std::uint8_t(value >> 24));
    out.push_back(std::uint8_t(value >> 16));
    out.push_back(std::uint8_t(value >> 8));
    out.push_back(std::uint8_t(value));
}

// Writes length, type, data and CRC, the numbers with their high byte first. The length counts the
// data alone, while the CRC covers type and data. `type` is a four-letter literal whose fifth char
// is the terminating zero, left out by `type + 4`.
void put_chunk(QByteArray& png, const char (&type)[5], const std::uint8_t* data, size_t size) {
    std::vector<std::uint8_t> head;
    put_u32(head, std::uint32_t(size));
    head.insert(head.end(), type, type + 4);
    std::uint32_t crc = std::uint32_t(libdeflate_crc32(0, type, 4));
    // libdeflate answers a null buffer with the initial CRC, so an empty chunk must skip this call
    // or lose the CRC of its type.
    if (size) crc = std::uint32_t(libdeflate_crc32(crc, data, size));
    std::vector<std::uint8_t> tail;
    put_u32(tail, crc);
    png.append(reinterpret_cast<const char*>(head.data()), qsizetype(head.size()));
    if (size) png.append(reinterpret_cast<const char*>(data), qsizetype(size));
    png.append(reinterpret_cast<const char*>(tail.data()), qsizetype(tail.size()));
}

void put_chunk(QByteArray& png, const char (&type)[5], const std::vector<std::uint8_t>& data) {
    put_chunk(png, type, data.data(), data.size());
}

struct Compressor {
    explicit Compressor(int level) : handle(libdeflate_alloc_compressor(level)) {}
    libdeflate_compressor* handle;
    ~Compressor() {
        if (handle) libdeflate_free_compressor(handle);
    }
};

// A zlib stream of `size` bytes; empty when it cannot be made.
QByteArray zlib_stream(const std::uint8_t* data, size_t size, int level = FASTEST_DEFLATE_LEVEL) {
    Compressor compressor(level);
    if (!compressor.handle) return {};
    // The bound is the worst case for this size, so the stream fits even when the data does not
    // shrink; the excess is cut off afterwards.
    QByteArray out(qsizetype(libdeflate_zlib_compress_bound(compressor.handle, size)), Qt::Uninitialized);
    const size_t written = libdeflate_zlib_compress(compressor.handle, data, size, out.data(), size_t(out.size()));
    out.truncate(qsizetype(written));
    return out;
}

// How far a filtered row is from zero, as libpng measures it: each byte as a signed difference.
// A row holds at most 4 × 30,000 bytes of at most 128 each, well inside 32 bits; the narrow sum
// lets the compiler add many bytes at once.
std::uint32_t row_cost(const std::uint8_t* row, size_t size) {
    std::uint32_t sum = 0;
    for (size_t i = 0; i < size; ++i) {
        const std::uint8_t v = row[i];
        // Negation wraps within a byte: 255 stands for -1 and costs min(255, 1) = 1, while 128
        // costs the most, 128.
        sum += std::min<std::uint8_t>(v, std::uint8_t(-v));
    }
    return sum;
}

// The five filters of one row into `rows` (none, sub, up, average, Paeth), `previous` being the
// row above (zeros for the first).
void filter_row(const std::uint8_t* current, const std::uint8_t* previous, size_t size, size_t bpp,
                std::array<std::uint8_t*, 5>& rows) {
    std::memcpy(rows[0], current, size);
    // The first pixel has no left neighbour, so left and upper left count as 0: "sub" leaves the
    // byte as it is and "average" halves the one above.
    for (size_t i = 0; i < bpp; ++i) {
        const int up = previous[i];
        rows[1][i] = current[i];
        rows[2][i] = std::uint8_t(current[i] - up);
        rows[3][i] = std::uint8_t(current[i] - (up >> 1));
        rows[4][i] = std::uint8_t(current[i] - up);  // Paeth of (0, up, 0) is up
    }
    // Neighbours are taken from the unfiltered rows, never from `rows`, because a decoder predicts
    // from bytes it has already restored.
    for (size_t i = bpp; i < size; ++i) rows[1][i] = std::uint8_t(current[i] - current[i - bpp]);
    for (size_t i = bpp; i < size; ++i) rows[2][i] = std::uint8_t(current[i] - previous[i]);
    for (size_t i = bpp; i < size; ++i) rows[3][i] = std::uint8_t(current[i] - ((current[i - bpp] + previous[i]) >> 1));
    // In 16 bits (the differences of bytes fit), so that eight run side by side.
    for (size_t i = bpp; i < size; ++i) {
        const std::int16_t a = current[i - bpp], b = previous[i], c = previous[i - bpp];
        // With p = a + b - c, the distances from p to a, b and c reduce to these three. For a =
        // 10, b = 20, c = 12 they are 8, 2 and 6, so b is predicted.
        const std::int16_t pa = std::int16_t(std::abs(b - c)), pb = std::int16_t(std::abs(a - c)),
                           pc = std::int16_t(std::abs(a + b - 2 * c));
        // Ties go to a, then b, then c. PNG fixes this order, and a decoder that chose differently
        // would restore other bytes.
        const std::int16_t predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        rows[4][i] = std::uint8_t(current[i] - predicted);
    }
}

}  // namespace

QByteArray write_png(const QImage& source, int level) {
    if (source.isNull()) return {};
    // `level` has no effect on this path.
    if (deeper_than_8_bits(source.format())) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!source.save(&buffer, "PNG")) return {};
        return bytes;
    }
    ColorType type = RGB;
    QImage image;
    if (source.format() == QImage::Format_Grayscale8) {
        type = GREY;
        image = source;
    } else if (source.hasAlphaChannel()) {
        type = RGBA;
        // This format and RGB888 store their channels in memory in PNG's byte order on every
        // platform, so rows can be filtered without swapping.
        image = source.convertToFormat(QImage::Format_RGBA8888);
    } else {
        image = source.convertToFormat(QImage::Format_RGB888);
    }
    if (image.isNull()) return {};
    const size_t bpp = type == GREY ? 1 : type == RGB ? 3 : 4;
    const size_t width = size_t(image.width()), height = size_t(image.height());
    // QImage pads its lines to 4 bytes, so this can be less than the distance between lines: 5 RGB
    // pixels take 15 bytes in a line of 16. Rows are therefore fetched one by one through
    // `constScanLine`.
    const size_t stride = width * bpp;

    // One extra byte a row holds the filter number.
    QByteArray filtered(qsizetype((stride + 1) * height), Qt::Uninitialized);
    std::vector<std::uint8_t> scratch(stride * 5);
    std::array<std::uint8_t*, 5> rows{};
    for (size_t f = 0; f < 5; ++f) rows[f] = scratch.data() + f * stride;
    const std::vector<std::uint8_t> zeros(stride, 0);
    for (size_t y = 0; y < height; ++y) {
        const auto* current = image.constScanLine(int(y));
        const auto* previous = y ? image.constScanLine(int(y - 1)) : zeros.data();
        filter_row(current, previous, stride, bpp, rows);
        // Only a strictly lower cost replaces the choice, so a tie keeps the lower filter number.
        size_t best = 0;
        std::uint32_t best_cost = row_cost(rows[0], stride);
        for (size_t f = 1; f < 5; ++f)
            if (const std::uint32_t cost = row_cost(rows[f], stride); cost < best_cost) best = f, best_cost = cost;
        auto* out = reinterpret_cast<std::uint8_t*>(filtered.data()) + y * (stride + 1);
        out[0] = std::uint8_t(best);
        std::memcpy(out + 1, rows[best], stride);
    }
    const QByteArray data =
        zlib_stream(reinterpret_cast<const std::uint8_t*>(filtered.constData()), size_t(filtered.size()), level);
    // Releases the uncompressed rows before the output buffer is allocated, which lowers peak
    // memory.
    filtered = QByteArray();
    if (data.isEmpty()) return {};

    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    png.reserve(data.size() + 1024);
    std::vector<std::uint8_t> header;
    put_u32(header, std::uint32_t(width));
    put_u32(header, std::uint32_t(height));
    // Bit depth 8, the colour type, then deflate compression, the standard filter set and no
    // interlacing.
    header.insert(header.end(), {8, type, 0, 0, 0});
    put_chunk(png, "IHDR", header);
    // PNG requires the profile and the resolution ahead of the first IDAT. A profile that cannot
    // be exported or compressed is left out, and the picture is still written.
    if (const QColorSpace space = source.colorSpace(); space.isValid()) {
        const QByteArray profile = space.iccProfile();
        if (!profile.isEmpty()) {
            const QByteArray packed =
                zlib_stream(reinterpret_cast<const std::uint8_t*>(profile.constData()), size_t(profile.size()));
            if (!packed.isEmpty()) {
                static constexpr char NAME[] = "ICC profile";
                std::vector<std::uint8_t> chunk(NAME, NAME + sizeof NAME);  // with its terminating zero
                chunk.push_back(0);                                          // zlib compression
                chunk.insert(chunk.end(), packed.begin(), packed.end());
                put_chunk(png, "iCCP", chunk);
            }
        }
    }
    if (source.dotsPerMeterX() > 0 && source.dotsPerMeterY() > 0) {
        std::vector<std::uint8_t> resolution;
        put_u32(resolution, std::uint32_t(source.dotsPerMeterX()));
        put_u32(resolution, std::uint32_t(source.dotsPerMeterY()));
        resolution.push_back(1);  // per metre
        put_chunk(png, "pHYs", resolution);
    }
    const auto* stream = reinterpret_cast<const std::uint8_t*>(data.constData());
    // Decoders join the IDAT chunks into one stream, so the cuts may fall anywhere: 2.5 MiB
    // becomes chunks of 1, 1 and 0.5 MiB.
    for (size_t at = 0; at < size_t(data.size()); at += IDAT_CHUNK)
        put_chunk(png, "IDAT", stream + at, std::min(IDAT_CHUNK, size_t(data.size()) - at));
    put_chunk(png, "IEND", nullptr, 0);
    return png;
}

}  // namespace evrelle::pictures
