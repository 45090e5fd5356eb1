#pragma once
// The check every picture passes before the Format engine relies on it: a still PNG or JPEG of
// a sane size whose file is sound. Reads headers and structure only; never decodes pixels.
#include <QByteArray>
#include <QString>
#include <optional>

namespace evrelle::publishing {

inline constexpr qint64 MAX_PUBLICATION_PIXELS = 40'000'000;

struct ImageInfo {
    int width = 0;
    int height = 0;
    QString media_type;  // "image/png" or "image/jpeg"
    bool operator==(const ImageInfo&) const = default;
};

// Throws Error with the sentence for the author when the picture is refused; absent data is
// "Image resource is missing.".
ImageInfo image_info(const std::optional<QByteArray>& data);

}  // namespace evrelle::publishing
