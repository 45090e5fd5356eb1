/*
 * Turns away a picture that is not a still PNG or JPEG of workable size, and reports the size and
 * media type of one that passes. The checks run from the probed format to the file's soundness,
 * and their order decides which sentence the author gets.
 */
#include "publishing/image_info.h"

#include "common/error.h"
#include "common/images/pictures.h"

namespace evrelle::publishing {

ImageInfo image_info(const std::optional<QByteArray>& data) {
    if (!data) throw Error("Image resource is missing.");
    const char* const corrupt = "Image resource is corrupt or unsafe to decode.";
    const pictures::Probe probe = pictures::probe(*data);
    if (probe.format.isEmpty()) throw Error(corrupt);
    if (probe.format != "png" && probe.format != "jpeg") throw Error("Use a still PNG or JPEG image for publication.");
    const pictures::Structure structure = pictures::verify_structure(*data);
    if (structure.format != probe.format) throw Error(corrupt);
    if (structure.animated) throw Error("Use a still PNG or JPEG image for publication.");
    // A PNG's size is read from its IHDR: the decoder will not even open one with a side of 0.
    const QSize size = probe.format == "png" ? structure.size : probe.size;
    if (!size.isValid()) throw Error(corrupt);
    if (size.width() <= 0 || size.height() <= 0) throw Error("Image dimensions are invalid.");
    // Widened before multiplying, since 50000 by 50000 would overflow an int; exactly 8000 by 5000
    // still passes.
    if (qint64(size.width()) * size.height() > MAX_PUBLICATION_PIXELS)
        throw Error("Image exceeds the safe publication decoding limit. Resize it to at most 40 megapixels.");
    // Comes last so that a size problem gets its own sentence.
    if (!probe.ok() || !structure.sound) throw Error(corrupt);
    return {size.width(), size.height(),
            probe.format == "png" ? QStringLiteral("image/png") : QStringLiteral("image/jpeg")};
}

}  // namespace evrelle::publishing
