#include "common/images/image_bytes.h"

#include "common/error.h"
#include "common/images/pictures.h"
#include "common/images/png_writer.h"

#include <QByteArrayView>
#include <QCache>
#include <QHashFunctions>
#include <QImage>
#include <algorithm>
#include <mutex>

namespace evrelle::pictures {

namespace {

// Encoded pictures, bounded by bytes: by a decoded picture's cache key, which changes whenever its
// pixels do, and by the bytes a manuscript stores. A stored entry keeps its stored bytes as the
// key; they are shared with the document holding them, so they cost memory only once it closes.
constexpr qsizetype ENCODED_CACHE_BYTES = 96 * 1024 * 1024;
constexpr qsizetype STORED_CACHE_BYTES = 192 * 1024 * 1024;

// Stored bytes as a cache key. Hashing whole photos on every look-up would cost a repeated capture
// much of its time, so the hash reads the size and both ends only; equal keys still compare every
// byte, unless they are the very same shared bytes.
struct StoredKey {
    QByteArray bytes;
    size_t hash = 0;

    explicit StoredKey(const QByteArray& stored) : bytes(stored) {
        constexpr qsizetype ENDS = 16 * 1024;
        const QByteArrayView view(stored);
        hash = qHashMulti(0, stored.size(), qHash(view.first(std::min(ENDS, view.size()))),
                          qHash(view.last(std::min(ENDS, view.size()))));
    }
    bool operator==(const StoredKey& other) const {
        return bytes.size() == other.bytes.size() &&
               (bytes.constData() == other.bytes.constData() || bytes == other.bytes);
    }
};

size_t qHash(const StoredKey& key, size_t seed = 0) { return key.hash ^ seed; }

// A stored picture's PNG bytes, and their Base64 text once a capture asked for it.
struct StoredPng {
    QByteArray png;
    QByteArray base64;
};

qsizetype cost_of(const StoredKey& key, const StoredPng& entry) {
    return std::max<qsizetype>(1, key.bytes.size() + entry.png.size() + entry.base64.size());
}

struct EncodedCache {
    std::mutex mutex;
    QCache<qint64, QByteArray> bytes{ENCODED_CACHE_BYTES};
    QCache<StoredKey, StoredPng> stored{STORED_CACHE_BYTES};
};

EncodedCache& encoded_cache() {
    static EncodedCache cache;
    return cache;
}

QByteArray encode(const QImage& image) {
    const char* const unprepared = "An image could not be prepared for publication.";
    if (image.isNull()) throw Error(unprepared);
    QByteArray bytes = write_png(image);
    if (bytes.isEmpty()) throw Error(unprepared);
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

std::optional<QByteArray> stored_image_bytes(const QByteArray& stored) {
    EncodedCache& cache = encoded_cache();
    const StoredKey key(stored);
    {
        std::lock_guard lock(cache.mutex);
        if (const StoredPng* known = cache.stored.object(key)) return known->png;
    }
    Decoded decoded = decode(stored);
    if (!decoded.ok()) return std::nullopt;
    QByteArray bytes = encode(decoded.image);
    std::lock_guard lock(cache.mutex);
    auto* entry = new StoredPng{bytes, {}};
    cache.stored.insert(key, entry, cost_of(key, *entry));
    return bytes;
}

std::optional<QByteArray> stored_image_base64(const QByteArray& stored) {
    EncodedCache& cache = encoded_cache();
    const StoredKey key(stored);
    {
        std::lock_guard lock(cache.mutex);
        if (const StoredPng* known = cache.stored.object(key); known && !known->base64.isEmpty()) return known->base64;
    }
    std::optional<QByteArray> png = stored_image_bytes(stored);
    if (!png) return std::nullopt;
    QByteArray base64 = png->toBase64();
    std::lock_guard lock(cache.mutex);
    auto* entry = new StoredPng{*png, base64};
    cache.stored.insert(key, entry, cost_of(key, *entry));
    return base64;
}

bool has_stored_image_bytes(const QByteArray& stored) {
    EncodedCache& cache = encoded_cache();
    const StoredKey key(stored);
    std::lock_guard lock(cache.mutex);
    return cache.stored.contains(key);
}

}  // namespace evrelle::pictures
