#pragma once

#include <QImage>
#include <QString>

// The author's own pictures for the avatar and the welcome banner, without widgets.
namespace evrelle::author_hub {

inline constexpr const char* TOO_LARGE = "Choose an image smaller than 40 megapixels.";
inline constexpr const char* UNREADABLE = "This image could not be opened.";
inline constexpr const char* NOT_SAVED = "Could not save the image.";

// A chosen picture turned upright, or the sentence that refuses it. The size comes from the
// header first, so a file claiming more than 40 megapixels is refused before any pixel is decoded.
struct ChosenPicture {
    QImage image;
    QString problem;
};
ChosenPicture read_author_picture(const QString& path);

// The avatar as the profile stores it: fitted into 512 px and then into 256 px (smaller pictures
// enlarged), JPEG at quality 85, as a "data:image/jpeg;base64," URL.
QString avatar_data_url(const QImage& image);

// Writes the banner unscaled as PNG, replacing `path` only once the new file is whole. Throws
// Error "Could not save the image." and leaves the old file as it was.
void write_banner(const QString& path, const QImage& image);

}  // namespace evrelle::author_hub
