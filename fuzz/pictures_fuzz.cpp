// The picture readers against hostile bytes: they never crash, and what they accept stays within
// the size limits, in a format the rules allow.
#include "common/images/pictures.h"
#include "require.h"

#include <QCoreApplication>
#include <QImage>
#include <cstdint>

using namespace evrelle;
using evrelle::fuzz::require;

namespace {

bool within_limits(const QImage& image) {
    return image.width() <= pictures::MAX_SIDE && image.height() <= pictures::MAX_SIDE &&
           qint64(image.width()) * image.height() <= pictures::MAX_PIXELS;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // The decoders of JPEG and WebP are plug-ins, found through the application.
    static QCoreApplication application(*argc, *argv);

    // The structure check of publication reads every chunk header and checksum of any bytes.
    const pictures::Structure structure = pictures::verify_structure(bytes);
    if (structure.sound && structure.format == "png")
        require(structure.size.isValid(), "a sound PNG states its size in a header read first");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const pictures::Decoded any = pictures::decode(bytes);
    require(any.ok() == !any.image.isNull(), "a decoded picture has pixels, a refused one none");
    if (any.ok()) require(within_limits(any.image), "a decoded picture is within the size limits");

    const pictures::FileRules rules{104'857'600, {"jpeg", "png", "webp", "bmp"}, 1920};
    const pictures::Decoded strict = pictures::decode_strict(bytes, rules);
    require(strict.ok() == !strict.image.isNull(), "a strictly decoded picture has pixels, a refused one none");
    if (strict.ok()) {
        require(within_limits(strict.image), "a strictly decoded picture is within the size limits");
        require(!bytes.startsWith("GIF") && !bytes.startsWith("II*") && !bytes.startsWith("MM"),
                "GIF and TIFF content is never decoded under the strict rules");
    }

    // The structure check of publication reads every chunk header and checksum of any bytes.
    const pictures::Structure structure = pictures::verify_structure(bytes);
    if (structure.sound && structure.format == "png")
        require(structure.size.isValid(), "a sound PNG states its size in a header read first");
    return 0;
}
