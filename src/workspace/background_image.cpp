/*
 * Turns a picture file into the blurred frames of a workspace background, and computes the goal
 * progress, crop and shadow that go with it. `prepare_image` decodes, shrinks and flattens the
 * picture, stores it as a PNG when given a folder, then builds frames from that same flattened
 * image. Its failures reach the caller as an Error with the one message IMAGE_ERROR. The other
 * public functions work from their arguments alone and keep no state.
 */
#include "workspace/background_image.h"

#include "common/atomic_file.h"
#include "common/error.h"
#include "common/images/kernels.h"
#include "common/images/pictures.h"
#include "common/json_writer.h"
#include "common/private_files.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QUuid>
#include <algorithm>
#include <cmath>

namespace evrelle::workspace {

namespace {

// Text counts when all of it is a number after trimming: " 500 " gives 500, while "500 words" or
// an empty string gives none. The text "nan" or "inf" also parses, so callers must test for finite
// values.
std::optional<double> to_real(const Json& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
    if (value.is_number()) return value.get<double>();
    if (value.is_string()) {
        bool ok = false;
        const double number = to_qstring(value.get<std::string>()).trimmed().toDouble(&ok);
        if (ok) return number;
    }
    return std::nullopt;
}

// Packs the rows without padding, so the pixel at x, y starts at byte (y * width + x) * 4.
Frame to_frame(const QImage& image) {
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    Frame frame{rgba.width(), rgba.height(), {}};
    const qsizetype row = qsizetype(rgba.width()) * 4;
    frame.bytes.resize(row * rgba.height());
    for (int y = 0; y < rgba.height(); ++y)
        std::copy_n(reinterpret_cast<const char*>(rgba.constScanLine(y)), row, frame.bytes.data() + row * y);
    return frame;
}

// Transparent areas take the canvas colour, since the result has no alpha to keep them.
QImage flatten(const QImage& picture) {
    QImage flat(picture.size(), QImage::Format_RGB32);
    flat.fill(QColor(CANVAS));
    QPainter painter(&flat);
    painter.drawImage(0, 0, picture);
    return flat;
}

QByteArray png_bytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image)) throw Error(IMAGE_ERROR);
    return bytes;
}

// Makes one frame for each entry of RADII, in that order. The picture is shrunk once before
// blurring, so the radii are measured in pixels of the small image.
std::vector<Frame> make_frames(const QImage& flat) {
    const QImage small = kernels::lanczos_resize(flat, kernels::fit_within(flat.size(), {FRAME_SIDE, FRAME_SIDE}));
    if (small.isNull()) throw Error(IMAGE_ERROR);
    std::vector<Frame> frames;
    for (int radius : RADII) {
        const QImage blurred = radius == 0 ? small : kernels::gaussian_blur(small, radius);
        // Colour fades as blur grows: radius 0 gives 0.95, 16 gives 0.75, and 32 or more stays at
        // 0.55.
        const double saturation = 0.95 - 0.4 * std::min(1.0, radius / 32.0);
        frames.push_back(to_frame(kernels::saturate(blurred, saturation)));
    }
    return frames;
}

}  // namespace

// 250 words of 1000 give 0.25, and 1200 of 1000 give 1. A zero, negative or unreadable goal gives
// none, which also keeps the division defined.
std::optional<double> progress_ratio(const Json& words, const Json& goal) {
    const std::optional<double> count = to_real(words);
    const std::optional<double> target = to_real(goal);
    if (!count || !target || !std::isfinite(*target) || !(*target > 0) || !std::isfinite(*count))
        return std::nullopt;
    return std::clamp(*count / *target, 0.0, 1.0);
}

// Strings come back without the quotes that `dump` would add; arrays and objects fall through to
// their JSON text.
QString goal_text(const Json& goal) {
    if (goal.is_string()) return to_qstring(goal.get<std::string>());
    if (goal.is_number_integer()) return QString::number(goal.get<long long>());
    if (goal.is_number_unsigned()) return QString::number(goal.get<unsigned long long>());
    if (goal.is_number_float()) return QString::fromStdString(format_double(goal.get<double>()));
    if (goal.is_boolean()) return goal.get<bool>() ? QStringLiteral("True") : QStringLiteral("False");
    if (goal.is_null()) return QStringLiteral("None");
    return to_qstring(goal.dump());
}

// The centred part of the source that fills the target without distortion. For 1600 by 900 into
// 800 by 800 the scale is the larger of 0.5 and 0.889, so the crop is 900 by 900 starting at x
// 350, y 0.
QRectF cover_crop(double source_width, double source_height, double target_width, double target_height) {
    if (source_width <= 0 || source_height <= 0 || target_width <= 0 || target_height <= 0) return {};
    const double scale = std::max(target_width / source_width, target_height / source_height);
    const double width = target_width / scale, height = target_height / scale;
    return {(source_width - width) / 2, (source_height - height) / 2, width, height};
}

QImage shadow_image() {
    QImage mask(320, 320, QImage::Format_Grayscale8);
    mask.fill(0);
    // A 128-pixel square with 96 pixels free on every side, which leaves the blur room to spread.
    for (int y = 96; y <= 223; ++y) std::fill_n(mask.scanLine(y) + 96, 128, uchar(255));
    const QImage near = kernels::gaussian_blur(mask, 4);
    const QImage ambient = kernels::gaussian_blur(mask, 28);
    QImage shadow(320, 320, QImage::Format_RGBA8888);
    for (int y = 0; y < 320; ++y) {
        const uchar* a = near.constScanLine(y);
        const uchar* b = ambient.constScanLine(y);
        uchar* out = shadow.scanLine(y);
        for (int x = 0; x < 320; ++x, out += 4) {
            // A tight and a wide shadow are added. Even a full mask in both gives 26 + 41 = 67 of
            // 255, so the result stays faint.
            const double alpha = std::nearbyint(a[x] * 0.1) + std::nearbyint(b[x] * 0.16);
            out[0] = 20, out[1] = 31, out[2] = 38;
            out[3] = uchar(std::min(255.0, alpha));
        }
    }
    return shadow;
}

PreparedImage prepare_image(const QString& path, const std::optional<QString>& directory) {
    const pictures::FileRules rules{MAX_IMAGE_BYTES, {"jpeg", "png", "webp", "bmp"}, STORED_SIDE};
    const pictures::Decoded decoded = pictures::decode_file(path, rules);
    if (!decoded.ok()) throw Error(IMAGE_ERROR);
    QImage picture = decoded.image;
    const QSize fitted = kernels::fit_within(picture.size(), {STORED_SIDE, STORED_SIDE});
    if (fitted != picture.size()) picture = kernels::lanczos_resize(picture, fitted);
    else picture = picture.convertToFormat(QImage::Format_RGBA8888);
    if (picture.isNull()) throw Error(IMAGE_ERROR);
    const QImage flat = flatten(picture);

    PreparedImage prepared;
    QString stored;
    // Without a folder nothing is written and the name stays empty; the frames are still made.
    if (directory) {
        try {
            if (!make_private_folder(*directory)) throw Error(IMAGE_ERROR);
            prepared.name = QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".png");
            stored = QDir(*directory).filePath(prepared.name);
            // The PNG is encoded in memory before the write begins, so a failed encoding leaves no
            // file.
            write_file_atomically(stored, png_bytes(flat));
        } catch (const std::exception&) {
            throw Error(IMAGE_ERROR);
        }
    }
    try {
        prepared.frames = make_frames(flat);
    } catch (...) {
        // The file is already on disk when the frames fail, and the caller never receives its
        // name, so it is removed here.
        if (!stored.isEmpty()) QFile::remove(stored);
        throw Error(IMAGE_ERROR);
    }
    return prepared;
}

}  // namespace evrelle::workspace
