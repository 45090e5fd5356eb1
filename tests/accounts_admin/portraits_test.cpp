// Account portraits: data URLs and HTTPS downloads with their limits, the rule for pictures from
// the service, no redirect followed, no cookie kept, and late pictures not drawn.
#include "accounts/admin/portraits.h"
#include "common/workers.h"
#include "support/service/test_service.h"

#include <QBuffer>
#include <QEventLoop>
#include <QImage>
#include <QLabel>
#include <QSslConfiguration>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace evrelle::accounts::admin {
namespace {

using testing::TestService;

// Exercises portrait decoding and loading with JPEGs made in memory. The helpers turn a size into
// picture bytes, bytes into a data URL, and a source into the account JSON that PortraitLoader
// reads. The plain tests decode in the calling thread or on a pool, while the AdminDownloads tests
// fetch over HTTPS from a local test service whose answers are set beforehand. A QLabel shows what
// was drawn and the loader's cache shows what was kept, and the two are checked apart because a
// picture may be cached without being drawn.
QByteArray jpeg(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(0x20, 0x80, 0xc0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 80);
    return bytes;
}

// The same picture grown to exactly `total` bytes with comment segments after the start marker.
QByteArray padded(const QByteArray& picture, qsizetype total) {
    // Each comment segment is the two marker bytes FF FE, a two-byte big-endian length and a
    // payload. The gap between the picture and `total` must therefore be zero or at least 4 bytes.
    QByteArray padding;
    qsizetype remaining = total - picture.size();
    while (remaining > 0) {
        // 65537 is the largest segment: the length field holds at most 65535 and counts itself and
        // the payload, but not the two marker bytes.
        qsizetype segment = std::min<qsizetype>(remaining, 65537);
        // A rest of 1 to 3 bytes could not hold a segment, so this one gives up 4 bytes to it.
        // With 65539 bytes to fill, the first segment shrinks from 65537 to 65533 and leaves 6
        // instead of 2.
        if (remaining - segment > 0 && remaining - segment < 4) segment -= 4;
        const qsizetype length = segment - 2;
        padding += QByteArray("\xFF\xFE", 2) + char(length >> 8) + char(length & 0xFF) + QByteArray(segment - 4, 'c');
        remaining -= segment;
    }
    // The first two bytes are the JPEG start marker, which has to stay in front; the padding goes
    // between it and the rest.
    return picture.left(2) + padding + picture.mid(2);
}

QString data_url(const QByteArray& bytes, const char* type = "jpeg") {
    return QStringLiteral("data:image/%1;base64,").arg(QLatin1String(type)) + QString::fromLatin1(bytes.toBase64());
}

Json with_photo(const QString& source) { return Json{{"photoUrl", source.toStdString()}}; }

TEST(AdminPortraits, DataUrlsWithinTheirLimits) {
    const QByteArray small = jpeg(QSize(40, 30));
    // The prefix takes 23 characters and every 3 bytes become 4, so 134982 bytes give 23 + 179976
    // = 179999. Three bytes more give 180003, the next length that whole groups can reach, so the
    // two sources sit on either side of the limit.
    const QString longest = data_url(padded(small, 134982));   // 179,999 characters
    const QString too_long = data_url(padded(small, 134985));  // 180,003 characters
    ASSERT_EQ(longest.size(), 179999);
    ASSERT_EQ(too_long.size(), 180003);
    QString foreign = data_url(small);
    // Position 40 lies behind the 23-character prefix, so the stray character lands in the base64
    // text. The decoder has to refuse it, not skip it.
    foreign.insert(40, QLatin1Char('!'));
    struct Case {
        QString source;
        bool decoded;
    };
    // The "png" case carries the same good JPEG bytes, so it is the declared type alone that has
    // it refused. The 4096 and 4097 pixel wide pictures differ by one pixel across the side limit.
    const Case cases[] = {
        {data_url(small), true},
        {longest, true},
        {too_long, false},
        {foreign, false},
        {data_url(small, "png"), false},
        {data_url(jpeg(QSize(4096, 2))), true},
        {data_url(jpeg(QSize(4097, 2))), false},  // refused from its header
        {QStringLiteral("data:image/jpeg;base64,"), false},
    };
    for (const Case& item : cases) {
        const std::optional<QImage> image = decode_portrait_data(item.source);
        EXPECT_EQ(image.has_value(), item.decoded) << item.source.size();
        if (image) {
            // The bound applies to the shorter side, so a long, narrow picture may still be wider
            // than PORTRAIT_CACHE_SIDE.
            EXPECT_LE(std::min(image->width(), image->height()), PORTRAIT_CACHE_SIDE);
        }
        PortraitLoader loader;
        QLabel label(QStringLiteral("AB"));
        label.resize(28, 28);
        // No decoder pool is set here, so load() decodes before it returns and the label can be
        // checked without running an event loop.
        loader.load(&label, Json{{"avatarData", item.source.toStdString()}});
        EXPECT_EQ(!label.pixmap().isNull(), item.decoded);
        // A refused source leaves no entry behind, not even an empty one.
        EXPECT_EQ(loader.cached_count(), item.decoded ? 1 : 0);
    }
    // photoUrl comes before avatarData.
    EXPECT_EQ(portrait_source(Json{{"photoUrl", "https://a.example/p.jpg"}, {"avatarData", "data:x"}}), QStringLiteral("https://a.example/p.jpg"));
    // An empty photoUrl counts as missing and lets avatarData through.
    EXPECT_EQ(portrait_source(Json{{"photoUrl", ""}, {"avatarData", "data:x"}}), QStringLiteral("data:x"));
}

TEST(AdminPortraits, DecodedOnAPoolAndDrawnOnlyWhereStillWanted) {
    // Declared before the loader, which is given a pointer to it, so that the pool is destroyed
    // after the loader.
    WorkerPool pool(QStringLiteral("test-portraits"), 2);
    PortraitLoader loader;
    loader.set_decoder(&pool);
    const QString source = data_url(jpeg(QSize(300, 200)));
    QLabel wanting(QStringLiteral("AB")), moved_on(QStringLiteral("CD")), broken(QStringLiteral("EF"));
    for (QLabel* label : {&wanting, &moved_on, &broken}) label->resize(28, 28);
    QString foreign = source;
    foreign.insert(60, QLatin1Char('!'));
    int ended = 0;
    QObject::connect(&loader, &PortraitLoader::finished, [&](const QString&) { ++ended; });
    loader.load(&wanting, Json{{"avatarData", source.toStdString()}});
    loader.load(&moved_on, Json{{"avatarData", source.toStdString()}});
    loader.load(&broken, Json{{"avatarData", foreign.toStdString()}});
    // The label now wants no picture. The decode it shared with `wanting` goes on, but its result
    // must reach only `wanting`.
    loader.load(&moved_on, Json::object());  // another account before the picture arrived
    EXPECT_TRUE(wanting.pixmap().isNull());  // nothing is decoded on this thread
    // Four loads name two different sources, and the broken one also ends with a signal, hence 2.
    // Waiting runs the event loop, which lets the results reach the labels.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended == 2; }, 10000));  // one decode per source
    EXPECT_FALSE(wanting.pixmap().isNull());
    EXPECT_TRUE(moved_on.pixmap().isNull());
    EXPECT_TRUE(broken.pixmap().isNull());
    // A failed decode leaves the initials standing.
    EXPECT_EQ(broken.text(), QStringLiteral("EF"));
    EXPECT_TRUE(loader.cached(source));
    EXPECT_FALSE(loader.cached(foreign));
}

TEST(AdminPortraits, TheCacheIsEmptiedWhenFull) {
    PortraitLoader loader;
    const QImage image(4, 4, QImage::Format_RGB32);
    // Each index gives a key of its own, so the count rises by one per store. The image's pixels
    // are never set, as only the number of entries matters here.
    for (int index = 0; index < PORTRAIT_CACHE_ENTRIES; ++index) loader.store(QString::number(index), image);
    EXPECT_EQ(loader.cached_count(), PORTRAIT_CACHE_ENTRIES);
    loader.store(QStringLiteral("one more"), image);
    // The store that finds the cache full drops all the old entries and then adds its own, which
    // leaves 1.
    EXPECT_EQ(loader.cached_count(), 1);
}

// Holds the HTTPS service, a loader that accepts its certificate and one label. The loader is
// declared after the service and so is destroyed before it. Tests set their answers with serve()
// before they load, since the request goes out from load().
class AdminDownloads : public ::testing::Test {
protected:
    AdminDownloads() {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        // The service's certificate comes from its own test authority, which the system does not
        // know; without this the HTTPS downloads would fail in the handshake.
        ssl.addCaCertificates(TestService::ca());
        loader.set_ssl_configuration(ssl);
        label.resize(62, 62);
    }

    void serve(const char* path, int status, const QByteArray& body, Json headers = Json::object(), int repeat = 1,
               double delay = 0) {
        Json fault{{"method", "GET"}, {"path", path}, {"status", status}, {"headers", std::move(headers)},
                   {"bodyBase64", body.toBase64().toStdString()}, {"times", 5}};
        // Repeating a body lets a large answer be described by a small JSON: 512 KiB six times
        // makes 3 MiB.
        if (repeat > 1) fault["repeat"] = repeat;
        if (delay > 0) fault["delaySeconds"] = delay;
        service.fault(fault);
    }
    QString at(const char* path) const { return service.url() + QLatin1String(path); }
    // Loads and waits until the download ends; false when none ended within 15 s.
    bool load_and_wait(const QString& source) {
        QEventLoop loop;
        bool ended = false;
        // Connected before load() so that an end signalled during the call is not missed.
        // Comparing the source keeps the end of some other download from counting as this one.
        const auto connection = QObject::connect(&loader, &PortraitLoader::finished, &loop, [&](const QString& done) {
            if (done == source) {
                ended = true;
                loop.quit();
            }
        });
        loader.load(&label, with_photo(source));
        QTimer::singleShot(15000, &loop, &QEventLoop::quit);
        // quit() has no effect on a loop that is not running yet, so exec() is skipped when the
        // download has already ended.
        if (!ended) loop.exec();
        QObject::disconnect(connection);
        return ended;
    }
    int requests_for(const char* path) {
        int count = 0;
        for (const Json& request : service.requests()) count += json_text(request, "target") == QLatin1String(path) ? 1 : 0;
        return count;
    }

    TestService service;
    PortraitLoader loader;
    QLabel label;
};

TEST_F(AdminDownloads, PicturesUnderTheServiceRule) {
    // Path=/ makes the cookie valid for /huge.jpg too, so the second request would carry it if the
    // loader kept cookies.
    serve("/portrait.jpg", 200, jpeg(QSize(4096, 3)), Json{{"Content-Type", "image/jpeg"}, {"Set-Cookie", "session=secret; Path=/"}});
    serve("/huge.jpg", 200, jpeg(QSize(4097, 3)), Json{{"Content-Type", "image/jpeg"}});
    ASSERT_TRUE(load_and_wait(at("/portrait.jpg")));
    EXPECT_FALSE(label.pixmap().isNull());
    EXPECT_EQ(label.pixmap().width(), 62);

    // Takes the first picture away, so that a null pixmap below speaks for /huge.jpg alone.
    label.clear();
    ASSERT_TRUE(load_and_wait(at("/huge.jpg")));
    EXPECT_TRUE(label.pixmap().isNull());
    EXPECT_FALSE(loader.cached(at("/huge.jpg")));
    // The cookie the first answer set is never sent back.
    for (const Json& request : service.requests()) EXPECT_FALSE(request["headers"].contains("cookie")) << request.dump();
}

TEST_F(AdminDownloads, NoRedirectNoPlainHttpNoOversizedBody) {
    serve("/portrait.jpg", 200, jpeg(QSize(20, 20)));
    serve("/moved.jpg", 302, QByteArray(), Json{{"Location", at("/portrait.jpg").toStdString()}});
    serve("/big.jpg", 200, QByteArray(512 * 1024, 'x'), Json{{"Content-Type", "image/jpeg"}}, 6);  // 3 MiB
    ASSERT_TRUE(load_and_wait(at("/moved.jpg")));
    EXPECT_TRUE(label.pixmap().isNull());
    // Had the redirect been followed, the service would have seen a request for its target.
    EXPECT_EQ(requests_for("/portrait.jpg"), 0);

    ASSERT_TRUE(load_and_wait(at("/big.jpg")));
    EXPECT_TRUE(label.pixmap().isNull());

    const QString plain = QString(at("/portrait.jpg")).replace(QStringLiteral("https:"), QStringLiteral("http:"));
    // Waits a fixed 300 ms instead of using load_and_wait(), so the check does not depend on a
    // finished signal for a refused address.
    loader.load(&label, with_photo(plain));
    QEventLoop loop;
    QTimer::singleShot(300, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(requests_for("/portrait.jpg"), 0);
    EXPECT_TRUE(label.pixmap().isNull());
}

TEST_F(AdminDownloads, APortraitArrivingAfterTheLabelMovedOnIsCachedNotDrawn) {
    serve("/slow.jpg", 200, jpeg(QSize(20, 20)), Json::object(), 1, 0.4);
    const QString source = at("/slow.jpg");
    QEventLoop loop;
    QObject::connect(&loader, &PortraitLoader::finished, &loop, &QEventLoop::quit);
    loader.load(&label, with_photo(source));
    // This account has no picture, so the label stops waiting while the answer is still held back
    // for 0.4 s.
    loader.load(&label, Json{{"displayName", "Another account"}});
    QTimer::singleShot(15000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(loader.cached(source));
    EXPECT_TRUE(label.pixmap().isNull());
    // Asked again, it is drawn from the cache at once.
    loader.load(&label, with_photo(source));
    // No event loop runs between the load and this check, so the picture can only have come from
    // the cache.
    EXPECT_FALSE(label.pixmap().isNull());
}

}  // namespace
}  // namespace evrelle::accounts::admin
