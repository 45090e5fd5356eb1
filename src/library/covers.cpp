/*
 * Decodes book covers from files or bytes and keeps the pictures in one mutex-guarded store shared
 * by all callers. Both public functions build a key from the source and the requested size, and
 * `remembered` runs the decoder only when that key is not found.
 */
#include "library/covers.h"

#include "common/base64.h"
#include "common/digest.h"
#include "common/images/pictures.h"
#include "library/kept_values.h"
#include "library/works.h"

#include <QDateTime>
#include <QFileInfo>
#include <functional>
#include <mutex>

namespace evrelle::library {

namespace {

// Cover files are the author's own pictures; anything larger is not a cover.
constexpr qint64 COVER_FILE_BYTES = 64LL * 1024 * 1024;
QImage remembered(const QString& key, const std::function<QImage()>& decode) {
    static std::mutex mutex;
    static KeptValues<QString, QImage> covers;
    {
        const std::lock_guard lock(mutex);
        if (const QImage* found = covers.find(key)) return *found;
    }
    // Decoded outside the lock: two threads asking at once for one cover both decode it.
    const QImage image = decode();
    const std::lock_guard lock(mutex);
    return covers.keep(key, image);
}

}  // namespace

QImage record_cover(const author_hub::AuthorProject& record, int reduce_to) {
    QImage image;
    if (!record.cover_path.isEmpty()) {
        const QFileInfo file(record.cover_path);
        // Size and time are part of the key so that a replaced file is decoded again, and
        // `reduce_to` so that an icon's reduced picture is never handed out as the full cover.
        const QString key = QStringLiteral("file|%1|%2|%3|%4")
                                .arg(record.cover_path, QString::number(file.size()),
                                     QString::number(file.lastModified().toMSecsSinceEpoch()), QString::number(reduce_to));
        image = remembered(key, [&] {
            const pictures::FileRules rules{COVER_FILE_BYTES, {"png", "jpeg", "webp", "bmp"}, reduce_to};
            return pictures::decode_file(record.cover_path, rules).image;
        });
    }
    const QString encoded = extra_text(record, "cover_bytes").trimmed();
    // Cover bytes take precedence over the file. Text that is not valid Base64 gives a null image
    // and does not fall back to the file's picture.
    if (!encoded.isEmpty()) {
        const std::optional<QByteArray> bytes = strict_base64(encoded.toLatin1());
        image = bytes ? fetched_cover(*bytes, reduce_to) : QImage();
    }
    return image;
}

QImage fetched_cover(const QByteArray& bytes, int reduce_to) {
    if (bytes.isEmpty()) return {};
    return remembered(QStringLiteral("bytes|%1|").arg(reduce_to) + QString::fromLatin1(sha256_hex(bytes)),
                      [&] { return pictures::decode_service_picture(bytes, reduce_to).image; });
}

}  // namespace evrelle::library
