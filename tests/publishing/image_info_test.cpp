/*
 * Checks which image bytes may be published and which message turns the others away. Helpers build
 * or damage PNG and JPEG bytes in memory, and outcome() folds a call of image_info into one
 * string, either size and media type or the error text, so one table can compare accepted and
 * refused input alike. Later tests set the structure check against the decoder, pass hand-made
 * palettes through both, and sweep a folder of pictures that must be refused. Messages are
 * compared whole, so rewording one in the library means changing it here too.
 */
#include "common/images/pictures.h"
#include "fixtures/pictures.h"
#include "publishing/image_info.h"
#include "support/test_support.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

using namespace evrelle;
using namespace evrelle::publishing;

namespace {

const QString STILL_ONLY = "Use a still PNG or JPEG image for publication.";
const QString CORRUPT = "Image resource is corrupt or unsafe to decode.";
const QString TOO_LARGE = "Image exceeds the safe publication decoding limit. Resize it to at most 40 megapixels.";

// The chunks of a PNG after its signature, with `chunk` put in before the first IDAT.
QByteArray with_chunk_before_data(const QByteArray& png, const QByteArray& chunk) {
    // indexOf finds the chunk's type letters, which follow a four-byte length, so stepping back 4
    // lands on the start of the chunk. The PNG must contain an IDAT.
    const qsizetype idat = png.indexOf("IDAT") - 4;
    return png.left(idat) + chunk + png.mid(idat);
}

// A JPEG whose frame header states another size: the structure stays sound.
QByteArray jpeg_stating(QSize size) {
    QByteArray jpeg = evrelle::testing::picture_bytes({16, 16}, "JPEG", 80);
    // FF C0 marks a baseline frame. Two marker bytes, two of length and one of precision put the
    // height at offset 5 and the width at 7, high byte first: a height of 6000 is written as 17
    // 70.
    const qsizetype frame = jpeg.indexOf("\xFF\xC0");
    jpeg[frame + 5] = char(size.height() >> 8);
    jpeg[frame + 6] = char(size.height());
    jpeg[frame + 7] = char(size.width() >> 8);
    jpeg[frame + 8] = char(size.width());
    return jpeg;
}

// PNG stores its integers high byte first. The length 4 is passed explicitly so that zero bytes
// are kept.
QByteArray be32(quint32 v) {
    const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(bytes, 4);
}

// The lambda fills result only when image_info returns. If it throws, error_of hands back the
// message and that becomes the outcome.
QString outcome(const std::optional<QByteArray>& data) {
    QString result;
    const QString error = evrelle::testing::error_of([&] {
        const ImageInfo info = image_info(data);
        result = QStringLiteral("%1 %2 %3").arg(info.width).arg(info.height).arg(info.media_type);
    });
    return error == QLatin1String("(no error)") ? result : error;
}

// A 99 x 101 palette PNG of `depth` bits a pixel, written by hand: the toolkit's writer only makes
// 8-bit palettes.
QByteArray palette_png(int depth) {
    const int width = 99, height = 101, colours = 1 << depth;
    QByteArray palette, rows;
    for (int i = 0; i < colours; ++i) {
        palette += char(i);
        palette += char(255 - i);
        // The product wraps in a byte from i = 7 on (259 becomes 3), but the first channel still
        // keeps all entries distinct.
        palette += char(i * 37);
    }
    // Rounds up to whole bytes. At 4 bits a row needs 396 bits, so 50 bytes, and at 2 bits 198
    // bits, so 25; both end in unused padding bits.
    const int row_bytes = (width * depth + 7) / 8;
    for (int y = 0; y < height; ++y) {
        QByteArray row(row_bytes, '\0');
        for (int x = 0; x < width; ++x) {
            const int bit = x * depth;
            // The leftmost pixel takes the highest bits of a byte. At 2 bits, x = 5 starts at bit
            // 10, so it lands in byte 1 shifted left by 8 - 2 - 2 = 4.
            row[bit / 8] = char(row[bit / 8] | (((x + y) % colours) << (8 - depth - bit % 8)));
        }
        rows += '\0' + row;  // no filter
    }
    QByteArray header = be32(width) + be32(height) + char(depth);
    // Colour type 3 means palette; the three zeros are the compression method, the filter method
    // and no interlacing.
    header += QByteArray("\x03\x00\x00\x00", 4);
    // qCompress puts a four-byte length before the zlib stream. IDAT holds the bare stream, hence
    // mid(4).
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + evrelle::testing::png_chunk("IHDR", header) +
           evrelle::testing::png_chunk("PLTE", palette) + evrelle::testing::png_chunk("IDAT", qCompress(rows).mid(4)) +
           evrelle::testing::png_chunk("IEND", {});
}

}  // namespace

TEST(ImageInfo, AcceptsStillPngAndJpegAndRefusesTheRestInOrder) {
    const QByteArray png = evrelle::testing::picture_bytes({40, 20});
    const QByteArray jpeg = evrelle::testing::picture_bytes({30, 10}, "JPEG", 90);
    // The acTL chunk states 2 frames and 0 plays, which means looping without end.
    const QByteArray animated = with_chunk_before_data(png, evrelle::testing::png_chunk("acTL", be32(2) + be32(0)));
    QByteArray bad_crc = png;
    // Offset 6 lies past the four type letters, in the chunk's data. Flipping one bit there leaves
    // every length intact, but the stored checksum no longer matches.
    bad_crc[bad_crc.indexOf("IDAT") + 6] = char(bad_crc[bad_crc.indexOf("IDAT") + 6] ^ 0x01);
    const QByteArray gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00,\x00\x00\x00\x00"
                         "\x01\x00\x01\x00\x00\x02\x02D\x01\x00;", 35);
    // The first 8 bytes are the signature, so the text chunk lands ahead of IHDR.
    const QByteArray header_second =
        png.left(8) + evrelle::testing::png_chunk("tEXt", "a\0b") + png.mid(8);
    struct Case {
        const char* name;
        std::optional<QByteArray> data;
        QString expected;
    };
    // The limit counts pixels: 6667 x 6000 is 40,002,000 and just too many, while 6000 x 6000 is
    // 36 million and passes. 30001 x 10 is far below that count but is refused for its side alone.
    // The 12 bytes cut from the PNG's end are the whole IEND chunk: length, type and checksum,
    // with no data.
    const Case cases[] = {
        {"png", png, "40 20 image/png"},
        {"jpeg", jpeg, "30 10 image/jpeg"},
        {"absent", std::nullopt, "Image resource is missing."},
        {"empty bytes", QByteArray(), CORRUPT},
        {"text", QByteArray("not a picture"), CORRUPT},
        {"animated png", animated, STILL_ONLY},
        {"webp", evrelle::testing::picture_bytes({8, 8}, "WEBP"), STILL_ONLY},
        {"gif", gif, STILL_ONLY},
        {"bmp", evrelle::testing::picture_bytes({8, 8}, "BMP"), STILL_ONLY},
        {"png cut in the middle", png.left(png.size() / 2), CORRUPT},
        {"png without its end", png.left(png.size() - 12), CORRUPT},
        {"png with a damaged checksum", bad_crc, CORRUPT},
        {"png whose header is not first", header_second, CORRUPT},
        {"png with bytes after its end", png + "tail", CORRUPT},
        {"png stating no width", evrelle::testing::png_claiming(0, 10), "Image dimensions are invalid."},
        {"png over the limit", evrelle::testing::png_claiming(6667, 6000), TOO_LARGE},
        {"png over the side limit of the reader", evrelle::testing::png_claiming(30001, 10), CORRUPT},
        {"jpeg of 7000 x 6000", jpeg_stating({7000, 6000}), TOO_LARGE},
        {"jpeg of 6000 x 6000", jpeg_stating({6000, 6000}), "6000 6000 image/jpeg"},
        {"jpeg cut short", jpeg.left(jpeg.size() - 30), CORRUPT},
    };
    for (const Case& c : cases) EXPECT_EQ(outcome(c.data), c.expected) << c.name;
}

// Insertion keeps taking what the decoder reads; publication asks more of the file.
TEST(ImageInfo, StructureCheckIsStricterThanTheDecoder) {
    const QByteArray png = evrelle::testing::picture_bytes({40, 20});
    const QByteArray animated = with_chunk_before_data(png, evrelle::testing::png_chunk("acTL", be32(2) + be32(0)));
    EXPECT_TRUE(pictures::decode(animated).ok());
    const pictures::Structure structure = pictures::verify_structure(animated);
    // Animated and sound are separate answers: an animated PNG can be well formed, and image_info
    // still refuses it with its own message.
    EXPECT_TRUE(structure.animated);
    EXPECT_TRUE(structure.sound);
    EXPECT_EQ(structure.size, QSize(40, 20));
    EXPECT_FALSE(pictures::verify_structure(png + "tail").sound);
    EXPECT_TRUE(pictures::decode(png + "tail").ok());
    // An acTL after the image data animates nothing.
    const qsizetype end = png.size() - 12;
    EXPECT_FALSE(pictures::verify_structure(png.left(end) + evrelle::testing::png_chunk("acTL", be32(2) + be32(0)) + png.mid(end))
                     .animated);
}


// The still PNGs a real manual holds pass: colour with alpha and a stated resolution, and palettes
// of 8, 4 and 2 bits a pixel.
TEST(ImageInfo, AcceptsEveryKindOfStillPng) {
    QImage rgba(99, 101, QImage::Format_ARGB32);
    rgba.fill(qRgba(10, 200, 30, 128));
    rgba.setDotsPerMeterX(11811);  // 300 dpi
    rgba.setDotsPerMeterY(11811);
    QByteArray with_resolution;
    QBuffer buffer(&with_resolution);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(rgba.save(&buffer, "PNG"));
    // Makes sure the writer did store the resolution; without the chunk the first case below would
    // only test a plain RGBA image.
    ASSERT_TRUE(with_resolution.contains("pHYs"));
    const std::pair<const char*, QByteArray> cases[] = {
        {"rgba with pHYs", with_resolution}, {"8-bit palette", palette_png(8)},
        {"4-bit palette", palette_png(4)},   {"2-bit palette", palette_png(2)}};
    for (const auto& [name, png] : cases) {
        EXPECT_EQ(outcome(png), "99 101 image/png") << name;
        // And the editor reads it as the same picture.
        EXPECT_EQ(pictures::decode(png).image.size(), QSize(99, 101)) << name;
    }
}

TEST(ImageInfo, EveryKeptHostilePictureIsRefused) {
    // Only an accepted picture yields a media type, so finding "image/" in the outcome means one
    // got through. A file added to the folder is tested without any change here.
    const QDir folder(QStringLiteral(EVRELLE_FIXTURES_DIR "/hostile/pictures"));
    for (const QString& name : folder.entryList(QDir::Files)) {
        const QString result = outcome(evrelle::testing::read_bytes(folder.filePath(name)));
        EXPECT_FALSE(result.contains("image/")) << name.toStdString() << " " << result.toStdString();
    }
}
