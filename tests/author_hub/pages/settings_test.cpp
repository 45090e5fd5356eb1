/*
 * Exercises the settings page: choosing and resetting pictures, account changes, and the Insights
 * option. Files are generated in the test's data folder and offered through scripted file dialogs,
 * after which the tests look at the stored preferences, the warnings and the other pages of the
 * FakeHub. An avatar travels inside the profile as a small JPEG and is synced, while a banner is
 * kept as a PNG file on this device. Small PNG builders make pictures whose header claims a size
 * without any pixels behind it.
 */
#include "author_hub/pages/hub_settings.h"

#include "author_hub/pages/fake_hub.h"
#include "author_hub/pages/identity_images.h"
#include "author_hub/pages/profile_widgets.h"
#include "author_hub/preferences.h"
#include "support/test_support.h"
#include "common/base64.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QtEndian>

namespace evrelle::author_hub {
namespace {

// The CRC-32 that PNG requires for its chunks, computed bit by bit with the reflected polynomial.
quint32 crc32(const QByteArray& bytes) {
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        // Without the cast a negative char would be sign-extended and flip the upper 24 bits as
        // well. The header bytes 0xC7 of 3015 and 0xD3 of 13267 are such cases.
        crc ^= quint8(byte);
        // 0u − 1u is all ones and 0u − 0u is zero, so the polynomial is applied exactly when the
        // lowest bit is set.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Layout of a PNG chunk: length, type, data, checksum. The length counts the data alone, whereas
// the checksum covers type and data; both are big-endian.
QByteArray chunk(const QByteArray& type, const QByteArray& data) {
    QByteArray out(4, '\0');
    qToBigEndian(quint32(data.size()), out.data());
    QByteArray crc(4, '\0');
    qToBigEndian(crc32(type + data), crc.data());
    return out + type + data + crc;
}

// A PNG that only claims its size: the header, an empty image data chunk and the end.
QByteArray claimed_png(quint32 width, quint32 height) {
    // Width and height take four bytes each, followed by five single-byte settings, of which only
    // the bit depth is not zero.
    QByteArray header(13, '\0');
    qToBigEndian(width, header.data());
    qToBigEndian(height, header.data() + 4);
    header[8] = 8;  // bit depth; colour type 0 (grey)
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", {}) + chunk("IEND", {});
}

// A wrong prefix or invalid base64 gives a null image, so the size checks of the caller fail
// instead of the helper.
QImage jpeg_of_data_url(const QString& url) {
    const QString prefix = QStringLiteral("data:image/jpeg;base64,");
    if (!url.startsWith(prefix)) return {};
    const auto bytes = strict_base64(url.mid(prefix.size()).toLatin1());
    return bytes ? QImage::fromData(*bytes, "JPEG") : QImage();
}

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override { hub.settings->set_account(SIGNED_IN); }
    QString picture(const QString& name, const QImage& image, const char* format) {
        const QString path = hub.data.app_folder() + QLatin1Char('/') + name;
        QDir().mkpath(hub.data.app_folder());
        // The format is passed explicitly, so the content does not depend on the file's suffix.
        EXPECT_TRUE(image.save(path, format)) << name.toStdString();
        return path;
    }
    QString file(const QString& name, const QByteArray& bytes) {
        const QString path = hub.data.app_folder() + QLatin1Char('/') + name;
        QDir().mkpath(hub.data.app_folder());
        testing::write_bytes(path, bytes);
        return path;
    }
    void choose(const QString& key, const QString& path) {
        // The answer must be queued before choose_image() runs, because that call opens the file
        // dialog at once.
        hub.prompts_.open_names.push_back(path);
        hub.settings->choose_image(key);
    }
    Json stored() { return to_sorted(preferences::load(SIGNED_IN)); }
    // Holds every prompt since the start of the test, so later checks see earlier warnings too.
    QStringList warnings() {
        QStringList out;
        for (const auto& message : hub.prompts_.shown) out << message.title + QStringLiteral(": ") + message.text;
        return out;
    }

    FakeHub hub;
};

TEST_F(SettingsTest, EpochMovesOnlyWhenWhoOrSignedInChanges) {
    // SetUp() has already moved the number to 1. A new email changes nothing, and an absent
    // signedIn counts as true, so the third step stays at 1. Signing out, another id and no id
    // each add one; signedIn without an id does not.
    const struct {
        Json account;
        int epoch;
    } steps[] = {
        {SIGNED_IN, 1},  // from the empty account of SetUp's hub
        {SIGNED_IN, 1},
        {Json{{"accountId", "acct-1"}, {"email", "other@example.com"}}, 1},
        {Json{{"accountId", "acct-1"}, {"signedIn", false}}, 2},
        {Json{{"accountId", "acct-2"}, {"signedIn", false}}, 3},
        {Json::object(), 4},
        {Json{{"signedIn", true}}, 4},
    };
    for (const auto& step : steps) {
        hub.settings->set_account(step.account);
        EXPECT_EQ(hub.epoch, step.epoch) << step.account.dump();
    }
}

TEST_F(SettingsTest, AvatarsBecomeA256PixelJpegInTheProfile) {
    const struct {
        const char* name;
        QSize size;
        const char* format;
        QSize stored;
    } cases[] = {
        {"wide.png", {1200, 600}, "PNG", {256, 128}},
        {"small.webp", {100, 50}, "WEBP", {256, 128}},
        {"tall.jpg", {300, 900}, "JPEG", {85, 256}},
    };
    hub.settings->set_account(Json{{"accountId", "acct-1"}, {"displayName", "Ann Lee"}});
    for (const auto& c : cases) {
        QImage image(c.size, QImage::Format_ARGB32);
        image.fill(QColor(200, 40, 40, 255));
        choose(QStringLiteral("avatar"), picture(c.name, image, c.format));
        const Json saved = stored();
        const QImage avatar = jpeg_of_data_url(json_text(saved["authorProfile"], "avatarData"));
        // The longer side becomes 256 whether the picture shrinks or grows: 100 × 50 turns into
        // 256 × 128.
        EXPECT_EQ(std::max(avatar.width(), avatar.height()), 256) << c.name;
        // 300 × 256 / 900 is 85.3, so a difference of one pixel is allowed for rounding.
        EXPECT_NEAR(std::min(avatar.width(), avatar.height()), std::min(c.stored.width(), c.stored.height()), 1) << c.name;
        EXPECT_TRUE(saved.value("profilePending", false)) << c.name;
    }
    // The avatar lives inside the preferences, so no picture file may appear beside them.
    EXPECT_EQ(QDir(preferences::directory(SIGNED_IN)).entryList(QDir::Files), QStringList{"preferences.json"});
    EXPECT_EQ(hub.profile_refreshes, (std::vector<bool>{true, true, true}));
    EXPECT_TRUE(hub.prompts_.shown.empty());
    // A profile without a name takes the shown one.
    EXPECT_EQ(json_text(stored()["authorProfile"], "name"), "Ann Lee");
}

TEST_F(SettingsTest, PicturesAreJudgedByTheirHeaderBeforeDecoding) {
    // Exactly 40,000,000 pixels, the largest size accepted. One byte per pixel keeps the test
    // image at about 40 MB.
    QImage largest(8000, 5000, QImage::Format_Grayscale8);
    largest.fill(128);
    choose(QStringLiteral("avatar"), picture("forty.png", largest, "PNG"));
    EXPECT_TRUE(warnings().isEmpty());
    EXPECT_FALSE(json_text(stored()["authorProfile"], "avatarData").isEmpty());

    // This file has no pixel data. If decoding came first, the warning would say that the image
    // could not be opened; the megapixel text shows that the header was enough.
    choose(QStringLiteral("avatar"), file("over.png", claimed_png(3015, 13267)));  // 40,000,005 pixels
    choose(QStringLiteral("heroBanner"), file("text.png", "not a picture"));
    EXPECT_EQ(warnings(), (QStringList{"Image: Choose an image smaller than 40 megapixels.",
                                       "Image: This image could not be opened."}));
}

TEST_F(SettingsTest, BannerIsStoredFullSizeAndAFailedWriteKeepsTheOldOne) {
    QImage art(1800, 500, QImage::Format_RGB32);
    art.fill(Qt::darkGreen);
    choose(QStringLiteral("heroBanner"), picture("art.webp", art, "WEBP"));
    const QString banner = preferences::directory(SIGNED_IN) + QStringLiteral("/heroBanner.png");
    // The stored file is PNG under a fixed name, although a WebP was chosen.
    EXPECT_EQ(json_text(stored(), "heroBanner"), banner);
    EXPECT_EQ(QImage(banner, "PNG").size(), QSize(1800, 500));
    EXPECT_EQ(hub.hero->art.image.size(), QSize(1800, 500));
    EXPECT_EQ(hub.settings->preview->image.size(), QSize(1800, 500));
    // A banner is not part of the synced profile, so the refresh asks for no upload.
    EXPECT_EQ(hub.profile_refreshes, std::vector<bool>{false});

    // The banner's name is taken by a folder, so the new file cannot replace it.
    QFile::remove(banner);
    // The inner folder keeps the obstacle from being empty, so it cannot simply be replaced.
    QDir().mkpath(banner + QStringLiteral("/keep"));
    OrderedJson previous = OrderedJson::object();
    previous["heroBanner"] = "earlier.png";
    preferences::save(SIGNED_IN, previous);
    choose(QStringLiteral("heroBanner"), picture("next.png", art, "PNG"));
    EXPECT_EQ(warnings(), QStringList{"Image: Could not save the image."});
    EXPECT_EQ(json_text(stored(), "heroBanner"), "earlier.png");
    // A failed write must leave no partial or temporary file. The obstructing folder is not
    // listed, since only files are asked for.
    EXPECT_EQ(QDir(preferences::directory(SIGNED_IN)).entryList(QDir::Files), QStringList{"preferences.json"});

    hub.settings->reset_image(QStringLiteral("heroBanner"));
    EXPECT_EQ(json_text(stored(), "heroBanner"), "");
    // With the preference emptied the hero returns to the packaged picture.
    EXPECT_EQ(hub.hero->art.image, hub.banner_art);
}

TEST_F(SettingsTest, BannerIsDecodedOncePerFileAndAgainWhenReplaced) {
    QImage art(600, 200, QImage::Format_RGB32);
    art.fill(Qt::red);
    choose(QStringLiteral("heroBanner"), picture("red.png", art, "PNG"));
    ASSERT_EQ(hub.hero->art.image.pixelColor(300, 100), QColor(Qt::red));
    // Every reload of the hub hands the account on again: the decoded picture stays.
    const qint64 decoded = hub.hero->art.image.cacheKey();
    hub.settings->set_account(SIGNED_IN);
    // A fresh decode would give the image a new cache key even with equal pixels, so an equal key
    // proves that the old one was kept.
    EXPECT_EQ(hub.hero->art.image.cacheKey(), decoded);

    // Another picture of the same size written to the same file is shown.
    art.fill(Qt::blue);
    // The stored path and the dimensions are the same as before, so neither is enough to notice
    // the replacement.
    choose(QStringLiteral("heroBanner"), picture("blue.png", art, "PNG"));
    EXPECT_EQ(hub.hero->art.image.pixelColor(300, 100), QColor(Qt::blue));
}

TEST_F(SettingsTest, RestoringTheAvatarClearsBothSourcesSoTheInitialsShow) {
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const QString old_file = picture("old.png", image, "PNG");
    OrderedJson older = OrderedJson::object();
    older["avatar"] = old_file.toStdString();
    preferences::save(SIGNED_IN, older);
    // Now both sources are filled: the older preference with a file path and the profile with
    // image data. Clearing just one would let the other show again.
    choose(QStringLiteral("avatar"), old_file);
    ASSERT_FALSE(hub.account->avatar->pixmap().isNull());

    hub.settings->reset_image(QStringLiteral("avatar"));
    EXPECT_EQ(json_text(stored()["authorProfile"], "avatarData"), "");
    EXPECT_EQ(json_text(stored(), "avatar"), "");
    EXPECT_TRUE(hub.account->avatar->pixmap().isNull());
    EXPECT_EQ(hub.account->avatar->text(), "A");
    // The removal is synced as well, since the avatar belongs to the profile.
    EXPECT_EQ(hub.profile_refreshes.back(), true);
}

TEST_F(SettingsTest, WithoutAnAccountIdTheAccountDialogOpensInstead) {
    hub.settings->set_account(Json::object());
    // The picture is over the size limit, so the absence of a warning shows that it was not
    // examined.
    choose(QStringLiteral("avatar"), file("never-read.png", claimed_png(3015, 13267)));
    EXPECT_TRUE(warnings().isEmpty());
    EXPECT_EQ(hub.refreshes, 1);
    hub.settings->edit_profile();
    EXPECT_EQ(hub.refreshes, 2);
    // An empty answer is a cancelled file dialog. The dialog comes before the account check, so
    // cancelling ends the call without opening the account dialog, and the count stays at 2.
    hub.prompts_.open_names.push_back(std::nullopt);
    hub.settings->choose_image(QStringLiteral("avatar"));
    EXPECT_EQ(hub.refreshes, 2);
}

TEST_F(SettingsTest, AdministratorLabelShowsOnlyForExactlyTrue) {
    // Only the JSON boolean true counts; the text "true" and the number 1 do not.
    const struct {
        Json value;
        bool shown;
    } cases[] = {{true, true}, {"true", false}, {1, false}, {false, false}, {nullptr, false}};
    for (const auto& c : cases) {
        Json account = SIGNED_IN;
        account["administrative"] = c.value;
        hub.settings->set_account(account);
        EXPECT_EQ(!hub.settings->admin_label->isHidden(), c.shown) << c.value.dump();
    }
}

TEST_F(SettingsTest, InsightsOptionIsReadPerAccountAndStored) {
    EXPECT_TRUE(hub.settings->navigation->isChecked());
    hub.settings->navigation->setChecked(false);
    // The fallback is true, so reading false proves that the choice was written.
    EXPECT_FALSE(stored().value("insightsNavigation", true));
    // The second account has no stored choice and shows the default; going back must bring up the
    // first account's own value.
    hub.settings->set_account(Json{{"accountId", "acct-2"}});
    EXPECT_TRUE(hub.settings->navigation->isChecked());
    hub.settings->set_account(SIGNED_IN);
    EXPECT_FALSE(hub.settings->navigation->isChecked());
    EXPECT_EQ(hub.insights.back(), false);
}

}  // namespace
}  // namespace evrelle::author_hub
