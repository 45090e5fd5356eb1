// The program's own PNG writer: what it writes decodes to the very pixels it was given, and the
// same picture always gives the same bytes.
#include "common/images/pictures.h"
#include "common/images/png_writer.h"

#include <QColorSpace>
#include <QCryptographicHash>
#include <QImage>
#include <gtest/gtest.h>

using namespace evrelle;

namespace {

// Pixels no filter predicts exactly: every row takes a different filter somewhere.
QImage pattern(QSize size, QImage::Format format) {
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgba((x * 37 + y * 11) % 256, (x * x + y * 3) % 256, (x ^ y) * 5 % 256,
                                       (x + 2 * y) * 29 % 256));
    // The resolution is written too: fixed, so the bytes do not follow the screen's.
    image.setDotsPerMeterX(3780);
    image.setDotsPerMeterY(3780);
    return image.convertToFormat(format);
}

// The pixels as plain colours, alpha kept apart from colour.
QImage plain(const QImage& image) {
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}

}  // namespace

TEST(PngWriter, DecodesToTheSamePixelsInEveryFormat) {
    struct Case {
        const char* name;
        QImage image;
        QImage::Format decoded;  // what the toolkit reads back
    } cases[] = {
        {"opaque colour", pattern({61, 17}, QImage::Format_RGB32), QImage::Format_RGB32},
        {"colour in three bytes", pattern({5, 9}, QImage::Format_RGB888), QImage::Format_RGB32},
        {"transparency", pattern({33, 20}, QImage::Format_ARGB32), QImage::Format_ARGB32},
        {"premultiplied", pattern({33, 20}, QImage::Format_ARGB32_Premultiplied), QImage::Format_ARGB32},
        {"grey", pattern({19, 23}, QImage::Format_Grayscale8), QImage::Format_Grayscale8},
        {"indexed", pattern({16, 16}, QImage::Format_RGB32).convertToFormat(QImage::Format_Indexed8), QImage::Format_RGB32},
        {"black and white", pattern({13, 5}, QImage::Format_RGB32).convertToFormat(QImage::Format_Mono), QImage::Format_RGB32},
        {"one pixel", pattern({1, 1}, QImage::Format_RGB32), QImage::Format_RGB32},
        {"one column", pattern({1, 40}, QImage::Format_ARGB32), QImage::Format_ARGB32},
        {"sixteen bits a channel", pattern({12, 7}, QImage::Format_RGBA64), QImage::Format_RGBA64},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const QByteArray png = pictures::write_png(test.image);
        ASSERT_FALSE(png.isEmpty());
        EXPECT_TRUE(pictures::verify_structure(png).sound);
        const pictures::Decoded back = pictures::decode(png);
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(back.image.format(), test.decoded);
        EXPECT_EQ(plain(back.image), plain(test.image));
    }
    EXPECT_TRUE(pictures::write_png(QImage()).isEmpty());
}

TEST(PngWriter, TheSamePictureAlwaysGivesTheSameBytes) {
    const QImage picture = pattern({40, 30}, QImage::Format_RGB32);
    const QByteArray png = pictures::write_png(picture);
    EXPECT_EQ(pictures::write_png(picture.copy()), png);
    // The same pixels held another way are the same picture.
    EXPECT_EQ(pictures::write_png(picture.convertToFormat(QImage::Format_RGB888)), png);
    EXPECT_EQ(pictures::write_png(picture.convertToFormat(QImage::Format_ARGB32).convertToFormat(QImage::Format_RGB32)), png);
    // Fingerprints hash these bytes: a change here changes every stored fingerprint of a book with
    // pictures, and must be made knowingly.
    EXPECT_EQ(QCryptographicHash::hash(png, QCryptographicHash::Sha256).toHex().toStdString(),
              "c9671dd6588620456d438a6a40acda240405227da1cb76705cbf0c491ef6abbc");
}

TEST(PngWriter, KeepsResolutionAndColourProfile) {
    QImage picture = pattern({20, 10}, QImage::Format_RGB32);
    picture.setDotsPerMeterX(11811);
    picture.setDotsPerMeterY(5906);
    picture.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    const pictures::Decoded back = pictures::decode(pictures::write_png(picture));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.image.dotsPerMeterX(), 11811);
    EXPECT_EQ(back.image.dotsPerMeterY(), 5906);
    EXPECT_EQ(back.image.colorSpace(), QColorSpace(QColorSpace::DisplayP3));
}
