#pragma once

#include "common/json.h"

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QString>
#include <array>
#include <optional>
#include <vector>

// The pure parts of the writing-workspace background: goal progress, the cover crop, the
// page-shadow image and the preparation of a picture on the worker thread.
namespace evrelle::workspace {

// The blur radius, in frame pixels, of each of the eleven frames.
inline constexpr std::array<int, 11> RADII = {0, 2, 4, 6, 8, 12, 16, 24, 32, 48, 64};
// The first canvas colour, and the colour transparent parts of a picture are flattened onto.
inline const QString CANVAS = QStringLiteral("#e4e7e9");
// The one text of every failed picture job.
inline const QString IMAGE_ERROR = QStringLiteral(
    "Image could not be loaded. Choose a JPEG, PNG, WebP or BMP image within 40 megapixels and 100 MB.");
inline constexpr qint64 MAX_IMAGE_BYTES = 104'857'600;
inline constexpr int STORED_SIDE = 1920;
inline constexpr int FRAME_SIDE = 1024;

// One blurred frame as plain data, so it can cross from the worker.
struct Frame {
    int width = 0;
    int height = 0;
    QByteArray bytes;  // RGBA 8888, rows without padding
};

struct PreparedImage {
    QString name;  // the stored file's name in the images folder; empty when nothing was stored
    std::vector<Frame> frames;
};

// words / goal clamped to 0..1; nothing when either is not a number (or numeric text), the goal
// is not finite or not above 0, or the word count is not finite.
std::optional<double> progress_ratio(const Json& words, const Json& goal);

// The goal as the text that keys a celebrated goal.
QString goal_text(const Json& goal);

// The part of a source picture that covers a target of the given size without distortion,
// centred; empty when any size is 0 or less.
QRectF cover_crop(double source_width, double source_height, double target_width, double target_height);

// The 320 × 320 page shadow: a near and an ambient blur of a centred square, colour (20, 31, 38).
QImage shadow_image();

// Reads, checks, turns upright, shrinks and flattens the picture at `path`; with a `directory`
// (an import) stores it there as PNG under a new random name; then makes the eleven frames.
// Runs on the worker thread. Throws Error(IMAGE_ERROR) on any failure, having removed whatever it
// stored.
PreparedImage prepare_image(const QString& path, const std::optional<QString>& directory);

}  // namespace evrelle::workspace
