// Decoding pictures from outside: formats, sizes, orientation and damaged data.
#include "common/images/image_bytes.h"
#include "common/images/pictures.h"
#include "fixtures/pictures.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <span>
#include <zlib.h>

using namespace evrelle;
using evrelle::testing::jpeg_with_orientation;
using evrelle::testing::picture_bytes;
using evrelle::testing::png_claiming;

namespace {

// A beige PNG far larger than its bytes, made a row at a time so the test never holds its pixels;
// interlaced (Adam7) when asked.
QByteArray large_png(QSize size, bool interlaced) {
    // PNG stores its numbers with the most significant byte first, whatever the machine's own
    // order.
    const auto be32 = [](quint32 v) {
        const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        return QByteArray(bytes, 4);
    };
    // Zeroed fields leave the allocator hooks null, which makes zlib use its own.
    z_stream stream{};
    deflateInit(&stream, Z_BEST_SPEED);
    QByteArray data, chunk(1 << 16, Qt::Uninitialized);
    // Compresses one row and appends whatever output is ready. A full output buffer means deflate
    // may hold more, so the loop runs again until some room is left; by then the row is used up,
    // and with Z_FINISH the stream is complete. The const_cast is there because zlib's input
    // pointer is not const by default, though deflate only reads from it.
    const auto feed = [&](const QByteArray& row, int flush) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.constData()));
        stream.avail_in = uInt(row.size());
        do {
            stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
            stream.avail_out = uInt(chunk.size());
            deflate(&stream, flush);
            data.append(chunk.constData(), chunk.size() - qsizetype(stream.avail_out));
        } while (stream.avail_out == 0);
    };
    // Adam7's passes: where each starts and its steps across and down.
    const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    const int plain[1][4] = {{0, 0, 1, 1}};
    // Spans give both tables one type, so the plain picture runs through the same loop as a single
    // pass with steps of one.
    for (const auto& [x, y, dx, dy] : interlaced ? std::span<const int[4]>(passes) : std::span<const int[4]>(plain)) {
        // Rounds up, as a pass also takes the pixel that starts an incomplete step. For 9000
        // columns starting at 4 in steps of 8 this is (9000 - 4 + 7) / 8 = 1125.
        const int columns = (size.width() - x + dx - 1) / dx, rows = (size.height() - y + dy - 1) / dy;
        // A pass without columns has no rows in the stream, not even their filter bytes. One
        // column with a start at 4 gives (1 - 4 + 7) / 8 = 0. A pass without rows needs no check,
        // as the loop below then does nothing.
        if (columns <= 0) continue;
        // Each row begins with its filter type, 0 for none, followed by three bytes a pixel: 9000
        // columns make 27001 bytes.
        const QByteArray row = QByteArray(1, '\0') + QByteArray("\xf0\xe0\xc0", 3).repeated(columns);
        for (int n = 0; n < rows; ++n) feed(row, Z_NO_FLUSH);
    }
    // Empty input with Z_FINISH drains what deflate still holds and writes the stream's trailer,
    // so it has to come before deflateEnd.
    feed({}, Z_FINISH);
    deflateEnd(&stream);
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    // Eight bits a channel, colour type 2 (red, green, blue), then the standard compression and
    // filter methods; the last byte marks interlacing. The length 4 is given because the zero
    // bytes would otherwise end the string early.
    png += evrelle::testing::png_chunk("IHDR", be32(quint32(size.width())) + be32(quint32(size.height())) +
                                                   QByteArray("\x08\x02\x00\x00", 4) + char(interlaced ? 1 : 0));
    png += evrelle::testing::png_chunk("IDAT", data);
    png += evrelle::testing::png_chunk("IEND", {});
    return png;
}

}  // namespace

TEST(Pictures, DecodesRasterFormatsAndRefusesEverythingElse) {
    const QByteArray png = picture_bytes({40, 20});
    const QByteArray jpeg = picture_bytes({40, 20}, "JPEG", 90);
    // An SVG is a document that can name other files, here a local one, so it has to be refused
    // instead of drawn.
    const QByteArray svg("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"20\">"
                         "<image href=\"file:///etc/hostname\" width=\"40\" height=\"20\"/></svg>");
    struct Case {
        const char* name;
        QByteArray bytes;
        pictures::Problem problem;
        QSize size;
    } cases[] = {
        {"png", png, pictures::Problem::none, {40, 20}},
        {"jpeg", jpeg, pictures::Problem::none, {40, 20}},
        {"webp", picture_bytes({40, 20}, "WEBP"), pictures::Problem::none, {40, 20}},
        {"gif", QByteArray("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00,\x00\x00\x00\x00"
                           "\x01\x00\x01\x00\x00\x02\x02D\x01\x00;", 35),
         pictures::Problem::none, {1, 1}},
        {"bmp", picture_bytes({40, 20}, "BMP"), pictures::Problem::none, {40, 20}},
        {"jpeg turned by its orientation tag", jpeg_with_orientation({40, 20}, 6), pictures::Problem::none, {20, 40}},
        {"truncated jpeg", jpeg.left(jpeg.size() * 2 / 3), pictures::Problem::unreadable, {}},
        {"jpeg without its end marker", jpeg.left(jpeg.size() - 2), pictures::Problem::unreadable, {}},
        {"truncated png", png.left(png.size() - 20), pictures::Problem::unreadable, {}},
        {"png claiming 50000 x 50000", png_claiming(50000, 50000), pictures::Problem::too_large, {}},
        {"png claiming one long side", png_claiming(30001, 10), pictures::Problem::too_large, {}},
        {"text named like a picture", QByteArray("just some words, not a picture\n"), pictures::Problem::unreadable, {}},
        {"svg", svg, pictures::Problem::unreadable, {}},
        {"nothing", QByteArray(), pictures::Problem::unreadable, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const pictures::Decoded decoded = pictures::decode(c.bytes);
        EXPECT_EQ(decoded.problem, c.problem);
        // The probe has to reach the same verdict as the full decode, also for truncated files
        // whose header is still intact.
        EXPECT_EQ(pictures::probe(c.bytes).problem, c.problem);
        if (c.problem != pictures::Problem::none) {
            EXPECT_TRUE(decoded.image.isNull());
            // A refused picture has no size to compare.
            continue;
        }
        ASSERT_FALSE(decoded.image.isNull());
        EXPECT_EQ(decoded.image.size(), c.size);
        // The probe reports the size after turning: the JPEG stored as 40 x 20 with orientation 6
        // counts as 20 x 40.
        EXPECT_EQ(pictures::probe(c.bytes).upright_size, c.size);
    }
}

TEST(Pictures, OrientationTurnsThePixelsToo) {
    // A quarter turn clockwise brings the red left half to the top.
    const pictures::Decoded decoded = pictures::decode(jpeg_with_orientation({40, 20}, 6));
    ASSERT_TRUE(decoded.ok());
    // The turned picture is 20 wide and 40 high, with the colours meeting at y = 20. Both samples
    // lie 15 rows or so from that edge, where JPEG compression mixes the colours, and the loose
    // thresholds allow for its losses elsewhere.
    const QColor top = decoded.image.pixelColor(10, 5);
    const QColor bottom = decoded.image.pixelColor(10, 35);
    EXPECT_GT(top.red(), 200);
    EXPECT_LT(top.blue(), 60);
    EXPECT_GT(bottom.blue(), 200);
}

TEST(Pictures, PicturesBelowTheLimitDecodeWhateverTheReadersDefaultLimit) {
    // 35 megapixels take 140 MB decoded, more than the toolkit's reader allows by default.
    const QByteArray jpeg = picture_bytes({7000, 5000}, "JPEG", 30);
    const pictures::Decoded decoded = pictures::decode(jpeg);
    EXPECT_TRUE(decoded.ok());
    EXPECT_EQ(decoded.image.size(), QSize(7000, 5000));
}

TEST(Pictures, APictureOverTheLimitsDecodesAtTheLargestSizeWithinThem) {
    const QByteArray long_jpeg = picture_bytes({30001, 8}, "JPEG", 60);
    // Expected sizes are rounded down, so that neither limit is passed. 30001 x 8 shrinks to 30000
    // wide and 7.9997 high, which gives 7. For 40 million pixels a square may have sides of 6324,
    // as 6324 x 6324 is 39,992,976 while 6325 x 6325 is already 40,005,625.
    struct Case {
        const char* name;
        QByteArray bytes;
        pictures::Problem problem;
        QSize size;
    } cases[] = {
        {"jpeg with one side too long", long_jpeg, pictures::Problem::none, {30000, 7}},
        {"jpeg over 40 million pixels", picture_bytes({6400, 6400}, "JPEG", 30), pictures::Problem::none, {6324, 6324}},
        {"png with one side too long", picture_bytes({2, 30010}), pictures::Problem::none, {1, 30000}},
        // Read whole, it would pass the decoder's allocation limit: its reader scales it row by row.
        {"png of 9000 x 9000", large_png({9000, 9000}, false), pictures::Problem::none, {6324, 6324}},
        // Interlaced, its reader needs it whole first, which the limit refuses.
        {"interlaced png of 9000 x 9000", large_png({9000, 9000}, true), pictures::Problem::too_large, {}},
        {"within the limits, as it is", picture_bytes({40, 20}), pictures::Problem::none, {40, 20}},
        // No pixels behind the header: nothing to scale.
        {"png claiming 50000 x 50000", png_claiming(50000, 50000), pictures::Problem::too_large, {}},
        {"truncated jpeg over the limits", long_jpeg.left(long_jpeg.size() / 2), pictures::Problem::unreadable, {}},
        {"text", QByteArray("not a picture"), pictures::Problem::unreadable, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Unlike plain decode, this call shrinks a picture that is too big. It reports too_large
        // only where the reader cannot deliver pixels to scale, and damaged data stays unreadable
        // whatever its size.
        const pictures::Decoded decoded = pictures::decode_within_limits(c.bytes);
        EXPECT_EQ(decoded.problem, c.problem);
        if (c.problem == pictures::Problem::none) { EXPECT_EQ(decoded.image.size(), c.size); }
        else EXPECT_TRUE(decoded.image.isNull());
    }
}

TEST(Pictures, FilesUnderStrictRulesAreJudgedByContentAndJpegsDecodeReduced) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // At most 1,000,000 bytes, four formats told by content, and 100 pixels as the least side a
    // reduced JPEG may keep.
    const pictures::FileRules rules{1'000'000, {"jpeg", "png", "webp", "bmp"}, 100};
    const QByteArray gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00,\x00\x00\x00\x00"
                         "\x01\x00\x01\x00\x00\x02\x02D\x01\x00;", 35);
    // Names and contents disagree on purpose: a JPEG called .png is read, a GIF called .jpg is
    // not. For the reductions, 800 x 600 at 1/8 would be 100 x 75, too low, so 1/4 gives 200 x
    // 150; 150 x 120 is already too small to halve. The oversized file is a sound PNG with a
    // million zero bytes behind it, so only its length can refuse it.
    struct Case {
        const char* name;
        QByteArray bytes;
        QSize size;  // empty: refused
    } cases[] = {
        // The smallest of 1/2, 1/4 and 1/8 that keeps both sides at least 100 pixels.
        {"jpeg.png", picture_bytes({800, 800}, "JPEG", 80), {100, 100}},
        {"wide.jpg", picture_bytes({800, 600}, "JPEG", 80), {200, 150}},
        {"small.jpg", picture_bytes({150, 120}, "JPEG", 80), {150, 120}},
        {"png.jpg", picture_bytes({40, 20}), {40, 20}},
        {"picture.webp", picture_bytes({40, 20}, "WEBP"), {40, 20}},
        {"picture.bmp", picture_bytes({40, 20}, "BMP"), {40, 20}},
        {"gif.jpg", gif, {}},
        {"picture.tif", picture_bytes({40, 20}, "TIFF"), {}},
        {"picture.ico", picture_bytes({16, 16}, "ICO"), {}},
        {"too large.png", picture_bytes({40, 20}) + QByteArray(1'000'000, '\0'), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.filePath(QString::fromLatin1(c.name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        // Closing flushes the buffered bytes; the decoder opens the file by its path and would
        // otherwise see it incomplete.
        file.close();
        const pictures::Decoded decoded = pictures::decode_file(path, rules);
        // A default QSize counts as empty, which is how the table marks a refusal.
        EXPECT_EQ(decoded.ok(), !c.size.isEmpty());
        if (decoded.ok()) {
            EXPECT_EQ(decoded.image.size(), c.size);
        }
    }
    // A folder can exist and still not be a regular file. Both this and a missing path give a
    // false result, not an exception.
    EXPECT_FALSE(pictures::read_regular_file(folder.path(), 1000));
    EXPECT_FALSE(pictures::read_regular_file(folder.filePath(QStringLiteral("missing")), 1000));
}

// Each kept case reaches its outcome. The damaged PNGs the decoder still reads whole are taken
// for the screen as before; the publication check refuses them (tests/publishing).
TEST(Pictures, EveryKeptHostilePictureFileReachesItsOutcome) {
    // The byte limit is 100 MiB, and JPEGs keep at least 1920 pixels a side when they are reduced.
    const pictures::FileRules rules{104'857'600, {"jpeg", "png", "webp", "bmp"}, 1920};
    const std::map<QString, pictures::Problem> outcomes = {
        {"gif-named.jpg", pictures::Problem::unreadable},
        {"svg-named.png", pictures::Problem::unreadable},
        {"ico-named.bmp", pictures::Problem::unreadable},
        {"tiff-named.jpg", pictures::Problem::unreadable},
        {"png-too-many-pixels.png", pictures::Problem::too_large},
        {"png-side-too-long.png", pictures::Problem::too_large},
        {"png-truncated.png", pictures::Problem::unreadable},
        {"png-animated.png", pictures::Problem::none},
        {"png-bad-checksum.png", pictures::Problem::none},
        {"png-header-not-first.png", pictures::Problem::unreadable},
        {"png-data-after-end.png", pictures::Problem::none},
        {"jpeg-side-too-long.jpg", pictures::Problem::too_large},
        {"jpeg-no-scan.jpg", pictures::Problem::unreadable},
        {"bmp-lying-size.bmp", pictures::Problem::unreadable},
        {"bmp-too-many-pixels.bmp", pictures::Problem::too_large},
        {"webp-lying-size.webp", pictures::Problem::unreadable},
        {"empty.png", pictures::Problem::unreadable},
    };
    const QDir folder(QStringLiteral(EVRELLE_FIXTURES_DIR "/hostile/pictures"));
    const QStringList files = folder.entryList(QDir::Files);
    // Equal counts here and the lookup of each name below together prove that files and outcomes
    // match one to one. A new file without an outcome fails, and so does an outcome whose file is
    // gone.
    ASSERT_EQ(files.size(), qsizetype(outcomes.size())) << "every kept case names its outcome";
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        // Has to stop the test here, as at() would throw for an unknown name.
        ASSERT_TRUE(outcomes.count(name));
        const pictures::Decoded decoded = pictures::decode_file(folder.filePath(name), rules);
        EXPECT_EQ(decoded.problem, outcomes.at(name));
        // An image comes back exactly when there is no problem.
        EXPECT_EQ(decoded.image.isNull(), !decoded.ok());
    }
}

TEST(Pictures, AStoredPictureEncodesAsItsUprightPixelsAndIsKnownAgainByItsBytes) {
    // Stored bytes that are not what the PNG writer makes: a turned JPEG and a PNG at another level.
    for (const QByteArray& stored : {jpeg_with_orientation(QSize(40, 20), 6), picture_bytes(QSize(37, 23), "PNG", 0)}) {
        const pictures::Decoded decoded = pictures::decode(stored);
        ASSERT_TRUE(decoded.ok());
        // The stored path gives the bytes the picture itself gives, so assets and fingerprints
        // never depend on which way a picture was reached.
        const std::optional<QByteArray> png = pictures::stored_image_bytes(stored);
        ASSERT_TRUE(png);
        EXPECT_EQ(*png, pictures::image_bytes(decoded.image));
        EXPECT_EQ(pictures::stored_image_base64(stored), png->toBase64());
        // The same bytes in another buffer (the manuscript reopened) are the same picture.
        const QByteArray reopened(stored.constData(), stored.size());
        // The constructor above copied the bytes, so the two arrays share no buffer and the match
        // has to come from their content. This is asked before the next conversion, so the answer
        // can only rest on the one made from the first buffer.
        EXPECT_TRUE(pictures::has_stored_image_bytes(reopened));
        EXPECT_EQ(pictures::stored_image_bytes(reopened), png);
    }
    // Nothing has converted this picture before, so it must be unknown. Its size should stay one
    // that no other test in this program converts.
    EXPECT_FALSE(pictures::has_stored_image_bytes(picture_bytes(QSize(41, 19))));
    // Two uncompressed pictures that differ only in their middle are still two pictures.
    QImage plain(300, 300, QImage::Format_RGB32);
    plain.fill(Qt::white);
    QImage dotted = plain;
    // One pixel in the middle differs, so a comparison that looks only at the length, the
    // beginning and the end would take both for one picture.
    dotted.setPixelColor(150, 150, Qt::black);
    const auto bmp = [](const QImage& image) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "BMP");
        return bytes;
    };
    // Equal lengths are the precondition of this case: otherwise the size alone would tell the
    // pictures apart.
    ASSERT_EQ(bmp(plain).size(), bmp(dotted).size());
    EXPECT_EQ(pictures::stored_image_bytes(bmp(plain)), pictures::image_bytes(plain));
    EXPECT_EQ(pictures::stored_image_bytes(bmp(dotted)), pictures::image_bytes(dotted));
    // The cut PNG keeps its signature and header but loses pixel data. Both functions answer with
    // no value, which callers can tell from empty bytes.
    for (const QByteArray& broken : {QByteArray("not a picture"), picture_bytes(QSize(300, 200)).left(200)}) {
        EXPECT_EQ(pictures::stored_image_bytes(broken), std::nullopt);
        EXPECT_EQ(pictures::stored_image_base64(broken), std::nullopt);
    }
}
