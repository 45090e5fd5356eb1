#include "common/images/image_bytes.h"

#include "common/error.h"

#include <QBuffer>
#include <QCache>
#include <QImage>
#include <algorithm>
#include <mutex>

namespace evrelle::pictures {

namespace {

// Encoded pictures by their cache key, which changes whenever the pixels do: a picture reached by
// a capture, a fingerprint and a publication in turn is encoded once. Bounded by bytes.
constexpr qsizetype ENCODED_CACHE_BYTES = 96 * 1024 * 1024;

struct EncodedCache {
    std::mutex mutex;
    QCache<qint64, QByteArray> bytes{ENCODED_CACHE_BYTES};
};

EncodedCache& encoded_cache() {
    static EncodedCache cache;
    return cache;
}

QByteArray encode(const QImage& image) {
    const char* const unprepared = "An image could not be prepared for publication.";
    if (image.isNull()) throw Error(unprepared);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG") || bytes.isEmpty()) throw Error(unprepared);
    return bytes;
}

}  // namespace

QByteArray image_bytes(const QImage& image) {
    if (image.isNull()) return encode(image);
    EncodedCache& cache = encoded_cache();
    const qint64 key = image.cacheKey();
    {
        std::lock_guard lock(cache.mutex);
        if (const QByteArray* known = cache.bytes.object(key)) return *known;
    }
    // Encoded outside the lock: two threads may both encode a new picture, never wait on each other.
    QByteArray bytes = encode(image);
    std::lock_guard lock(cache.mutex);
    cache.bytes.insert(key, new QByteArray(bytes), std::max<qsizetype>(1, bytes.size()));
    return bytes;
}

bool has_image_bytes(const QImage& image) {
    EncodedCache& cache = encoded_cache();
    std::lock_guard lock(cache.mutex);
    return cache.bytes.contains(image.cacheKey());
}

}  // namespace evrelle::pictures
