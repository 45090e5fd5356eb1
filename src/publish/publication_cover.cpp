/*
 * Turns a cover file's bytes into a lossless PNG within fixed pixel, side and byte limits, or into
 * a refusal that can be shown to the author. prepare_cover looks for the bytes' digest among the
 * kept results, then checks the header's size, decodes and hands the picture to
 * publication_cover_bytes, which checks the size again because it can also be called directly. The
 * kept results are shared between threads under one mutex. Previews take a separate path that
 * neither reads nor fills them.
 */
#include "publish/publication_cover.h"

#include "common/digest.h"
#include "common/error.h"
#include "common/images/pictures.h"
#include "common/images/png_writer.h"
#include "common/text.h"

#include <deque>
#include <mutex>
#include <utility>

namespace evrelle::publish {

namespace {

// The conversion to ARGB32 lets a scan line be read as QRgb values whatever format came in. One
// pixel with alpha 254 is enough to answer false.
bool every_pixel_opaque(const QImage& image) {
    const QImage argb = image.format() == QImage::Format_ARGB32 ? image : image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(row[x]) != 255) return false;
        }
    }
    return true;
}

// The last few preparations by the source's digest; an 8-megapixel cover takes most of a second to
// compress.
constexpr std::size_t KEPT_PREPARATIONS = 4;
// libdeflate's levels: a middle one first, within about a tenth of the strongest's size at a fifth of
// its time; the strongest only for a cover the first leaves over the cap.
constexpr int COVER_DEFLATE_LEVEL = 6;
constexpr int STRONGEST_DEFLATE_LEVEL = 12;
// Guards `kept` for both the lookup and the insertion.
std::mutex kept_mutex;
std::deque<std::pair<QByteArray, CoverPreparation>> kept;

}  // namespace

// The product is taken in 64 bits so large sides cannot overflow an int. Both limits must hold:
// 9,000 × 100 is just 900,000 pixels, yet its longer side is refused.
std::optional<QString> cover_size_refusal(QSize size) {
    const qint64 pixels = qint64(size.width()) * size.height();
    if (pixels <= MAX_COVER_PIXELS && std::max(size.width(), size.height()) <= MAX_COVER_SIDE) return std::nullopt;
    return QStringLiteral("The cover is %1 × %2 pixels. Read covers must be at most 8 million pixels and 8,192 pixels "
                          "per side. Choose a smaller image on the Cover step.")
        .arg(grouped(size.width()), grouped(size.height()));
}

QByteArray publication_cover_bytes(const QImage& image) {
    if (image.isNull()) throw Error(COVER_MISSING);
    if (const std::optional<QString> refusal = cover_size_refusal(image.size())) throw Error(*refusal);
    QImage prepared = image;
    if (prepared.hasAlphaChannel() && every_pixel_opaque(prepared)) {
        prepared = prepared.convertToFormat(QImage::Format_RGB32);
    }
    // The toolkit's writer at zlib's level 9 took most of a minute of processor time on an
    // 8-megapixel photo.
    QByteArray png = pictures::write_png(prepared, COVER_DEFLATE_LEVEL);
    // The second pass starts again from the same pixels, so the result stays lossless and just
    // costs more time.
    if (png.size() > MAX_COVER_BYTES) png = pictures::write_png(prepared, STRONGEST_DEFLATE_LEVEL);
    if (png.isEmpty()) throw Error(COVER_MISSING);
    if (png.size() > MAX_COVER_BYTES) {
        throw Error(QStringLiteral("The prepared cover is %1 MiB after lossless compression; Read accepts at most 4 MiB. "
                                   "Choose a smaller cover on the Cover step. Evrelle has not resized or reduced the "
                                   "quality of your original image.")
                        .arg(QString::number(double(png.size()) / 1048576.0, 'f', 2)));
    }
    return png;
}

// The strict reader gets the first try because its rules carry `side`; bytes it turns down get a
// second try with the plain reader.
QImage cover_preview_image(const QByteArray& source, int side) {
    const pictures::FileRules rules{qint64(source.size()), {"png", "jpeg", "webp", "bmp"}, side};
    pictures::Decoded decoded = pictures::decode_strict(source, rules);
    if (!decoded.ok()) decoded = pictures::decode(source);
    return decoded.ok() ? decoded.image : QImage();
}

CoverPreparation prepare_cover(const QByteArray& source) {
    const QByteArray digest = sha256_hex(source);
    {
        // Held for the lookup alone, so a slow decode or compression does not block other callers.
        const std::lock_guard lock(kept_mutex);
        for (const auto& [key, preparation] : kept) {
            if (key == digest) return preparation;
        }
    }
    CoverPreparation result;
    const pictures::Probe probe = pictures::probe(source);
    if (probe.problem == pictures::Problem::too_large || probe.ok()) {
        // The upright size is used just for a good probe; a picture the probe calls too large is
        // judged by the plain header size.
        result.size = probe.ok() ? probe.upright_size : probe.size;
        if (const std::optional<QString> refusal = cover_size_refusal(result.size)) {
            result.outcome = CoverPreparation::Outcome::refused;
            result.message = *refusal;
        }
    }
    if (probe.ok() && result.message.isEmpty()) {
        const pictures::Decoded decoded = pictures::decode(source);
        if (decoded.ok()) {
            result.size = decoded.image.size();
            try {
                result.png = publication_cover_bytes(decoded.image);
                result.outcome = CoverPreparation::Outcome::prepared;
            } catch (const Error& error) {
                // A result over the byte cap arrives here as an exception and becomes a refusal
                // with its sentence.
                result.outcome = CoverPreparation::Outcome::refused;
                result.message = error.message();
            }
        }
    }
    const std::lock_guard lock(kept_mutex);
    // Refused and unreadable results are kept too, so the same bytes are not decoded again to fail
    // again. The oldest entry leaves when a fifth is added; a lookup does not renew an entry's
    // place.
    kept.emplace_back(digest, result);
    if (kept.size() > KEPT_PREPARATIONS) kept.pop_front();
    return result;
}

}  // namespace evrelle::publish
