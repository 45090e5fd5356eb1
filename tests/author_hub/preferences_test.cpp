/*
 * Tests the preferences kept for each account in a JSON file, in a folder named by a hash of the
 * account's identity. Saving merges the given keys into what is stored, and the other functions
 * build on that: the profile is chosen between the stored copy and the one in the account, the
 * dashboard name falls back from field to field, and the avatar comes from the profile or a saved
 * file. Each test works in its own data folder, so the order of the tests does not matter.
 */
#include "author_hub/preferences.h"

#include "support/service/data_folder.h"
#include "common/digest.h"
#include "common/images/pictures.h"
#include "common/json_writer.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <thread>

namespace evrelle::author_hub {
namespace {

namespace prefs = preferences;

// Signed in, with both an id and an email address, but without a profile from the service. Tests
// add what they need through with().
const Json ACCOUNT = {{"accountId", "acct-1"}, {"email", "ann@example.com"}, {"signedIn", true}};

// Works on a copy, so ACCOUNT stays as it is. Only top-level keys are replaced; a nested object is
// swapped whole, not merged.
Json with(Json base, const Json& changes) {
    for (const auto& [key, value] : changes.items()) base[key] = value;
    return base;
}

QByteArray picture_bytes(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The prefix says PNG whatever the bytes are. The JPEG further down is still drawn, so the
// declared type does not decide how a picture is read.
QString data_url(const QByteArray& bytes) { return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64()); }

class PreferencesTest : public ::testing::Test {
protected:
    QString file(const Json& account) { return prefs::directory(account) + QStringLiteral("/preferences.json"); }
    // Writes the bytes directly, past prefs::save, so a test can leave a file that saving would
    // not produce. The folder has to be made first.
    void store(const Json& account, const QByteArray& text) {
        QDir().mkpath(prefs::directory(account));
        testing::write_bytes(file(account), text);
    }
    // GoogleTest builds a new fixture for each test, so each one starts with a fresh folder.
    testing::ScopedDataFolder data_;
};

TEST_F(PreferencesTest, FolderIsNamedByTheAccountsIdentity) {
    // The identity is the account id, else the email address, else "signed-out". ACCOUNT has both
    // id and address, and its id wins.
    const auto folder_of = [](const char* identity) {
        return QStringLiteral("author-preferences/") + QString::fromLatin1(sha256_hex(QByteArray(identity)));
    };
    EXPECT_TRUE(prefs::directory(Json::object()).endsWith(folder_of("signed-out")));
    EXPECT_TRUE(prefs::directory(Json{{"email", "ann@example.com"}}).endsWith(folder_of("ann@example.com")));
    EXPECT_TRUE(prefs::directory(ACCOUNT).endsWith(folder_of("acct-1")));
    EXPECT_TRUE(prefs::directory(ACCOUNT).startsWith(data_.app_folder()));
}

TEST_F(PreferencesTest, DamagedFilesReadAsEmptyAndSaveKeepsKeyOrderWithoutBackground) {
    // The first and last are valid JSON but not objects, the second cannot be parsed. All three
    // read as empty and none throws.
    for (const QByteArray& text : {QByteArray("[1, 2]"), QByteArray("{not json"), QByteArray("\"text\"")}) {
        store(ACCOUNT, text);
        EXPECT_TRUE(prefs::load(ACCOUNT).empty()) << text.constData();
    }
    store(ACCOUNT, R"({"zeta": 1, "background": "x", "alpha": "Å", "mid": true})");
    EXPECT_FALSE(prefs::load(ACCOUNT).contains("background"));
    // "alpha" is replaced in its old place, "new" goes to the end, and "zeta" and "mid" stay
    // untouched. "background" is gone from the file, and the accented letter is written as it is,
    // not as an escape.
    prefs::save(ACCOUNT, OrderedJson{{"alpha", "é"}, {"new", 2}});
    EXPECT_EQ(testing::read_bytes(file(ACCOUNT)), QByteArray(R"({"zeta": 1, "alpha": "é", "mid": true, "new": 2})"));
}

// A stored profile wins while it is pending or the account is offline. Otherwise the service's
// copy wins, and if the preferred copy is missing, the other one is shown.
TEST_F(PreferencesTest, WhichProfileIsShown) {
    const Json local = {{"name", "Local"}, {"bio", ""}, {"website", ""}, {"avatarData", ""}};
    const Json remote = {{"name", "Remote"}, {"bio", ""}, {"website", ""}, {"avatarData", ""}};
    const Json with_remote = with(ACCOUNT, {{"authorProfile", remote}});
    struct Case {
        const char* what;
        bool pending;
        bool local_stored;
        Json account;
        QString name;
    };
    const Case cases[] = {
        {"pending: local wins", true, true, with_remote, "Local"},
        {"offline: local wins", false, true, with(with_remote, {{"offline", true}}), "Local"},
        {"synced: service wins", false, true, with_remote, "Remote"},
        {"synced, no service copy", false, true, ACCOUNT, "Local"},
        {"pending without a local copy", true, false, with_remote, "Remote"},
        {"nothing anywhere", false, false, ACCOUNT, ""},
    };
    for (const Case& c : cases) {
        // Saving merges, so without this the profile stored by one case would still be there in
        // the cases that expect none.
        QFile::remove(file(ACCOUNT));
        OrderedJson stored = OrderedJson::object();
        if (c.local_stored) stored["authorProfile"] = to_ordered(local);
        stored["profilePending"] = c.pending;
        prefs::save(ACCOUNT, stored);
        EXPECT_EQ(json_text(prefs::author_profile(c.account), "name"), c.name) << c.what;
    }
}

TEST_F(PreferencesTest, DashboardName) {
    // A name of spaces counts as no name, so the profile cannot answer and the later fall-backs
    // are reached.
    const Json blank_profile = {{"name", "  "}, {"bio", ""}, {"website", ""}, {"avatarData", ""}};
    const Json account = with(ACCOUNT, {{"authorProfile", blank_profile}});
    // The author is given once as an object with a name and once as plain text. Trimmed, both read
    // "Ann Lee" and count as one author.
    const Json same = Json::array({{{"author", {{"name", " Ann Lee "}}}}, {{"author", "Ann Lee"}}});
    // Two different authors give no name at all, since neither can be taken for the account's
    // owner.
    const Json different = Json::array({{{"author", "Ann Lee"}}, {{"author", "Bo Chen"}}});
    // The order is displayName, then name, each trimmed and passed over when blank; the books'
    // author comes last.
    EXPECT_EQ(prefs::dashboard_name(with(account, {{"displayName", " Shown "}, {"name", "Other"}})), "Shown");
    EXPECT_EQ(prefs::dashboard_name(with(account, {{"displayName", " "}, {"name", "Named"}})), "Named");
    EXPECT_EQ(prefs::dashboard_name(account, same), "Ann Lee");
    EXPECT_EQ(prefs::dashboard_name(account, different), "");
    EXPECT_EQ(prefs::dashboard_name(account), "");
}

TEST_F(PreferencesTest, SaveProfileKeepsWhatTheEditLeavesOutAndMarksItPending) {
    const Json shown = {{"name", "Ann"}, {"bio", "Old"}, {"website", "https://ann.example"}, {"avatarData", "data:,x"}};
    prefs::save(ACCOUNT, OrderedJson{{"heroBanner", ""}});
    // The edit holds only the bio. Name, website and avatar are filled in from the profile that
    // was shown, and the unrelated heroBanner key survives.
    prefs::save_profile(with(ACCOUNT, {{"authorProfile", shown}}), Json{{"bio", "New"}});
    const OrderedJson stored = prefs::load(ACCOUNT);
    EXPECT_EQ(write_json(stored, JsonStyle::canonical_in_order()), R"({"heroBanner":"","authorProfile":{"name":"Ann","bio":"New","website":"https://ann.example","avatarData":"data:,x"},"profilePending":true})");
    // An empty name is a change like any other, not a missing one, so it replaces "Ann". The bio
    // comes from the stored copy, as this account brings no profile.
    prefs::save_profile(ACCOUNT, Json{{"name", ""}});
    EXPECT_EQ(json_text(prefs::author_profile(ACCOUNT), "name"), "");
    EXPECT_EQ(json_text(prefs::author_profile(ACCOUNT), "bio"), "New");
}

// A save reads the file, merges and writes it back. If two saves overlapped, the later write would
// drop the other's key, so the count shows that they take turns.
TEST_F(PreferencesTest, TwoThreadsSavingDifferentKeysLoseNone) {
    constexpr int ROUNDS = 150;
    const auto writer = [](const char* prefix) {
        for (int i = 0; i < ROUNDS; ++i) prefs::save(ACCOUNT, OrderedJson{{std::string(prefix) + std::to_string(i), i}});
    };
    std::thread first(writer, "a");
    std::thread second(writer, "b");
    first.join();
    second.join();
    const OrderedJson stored = prefs::load(ACCOUNT);
    // Keys a0 to a149 and b0 to b149 make 300.
    EXPECT_EQ(stored.size(), std::size_t(2 * ROUNDS));
    // Hidden files are counted too, so a leftover temporary or lock file would show.
    EXPECT_EQ(QDir(prefs::directory(ACCOUNT)).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(PreferencesTest, Avatars) {
    // Twice as wide as high, so the square result below shows that the picture is fitted to the
    // circle's box.
    QImage red(40, 20, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QString good = data_url(picture_bytes(red, "png"));
    const QString avatar_file = data_.app_folder() + QStringLiteral("/avatar.png");
    QDir().mkpath(data_.app_folder());
    red.save(avatar_file);
    // One pixel over the limit in width and only one high: the limit holds for each side, not for
    // the area.
    QImage wide(4097, 1, QImage::Format_RGB32);
    wide.fill(Qt::blue);
    // Exactly at the limit on both sides, which is still accepted.
    QImage largest(4096, 4096, QImage::Format_RGB32);
    largest.fill(Qt::green);
    const QString largest_url = data_url(picture_bytes(largest, "jpeg"));

    // No value leaves the avatarData key out, while an empty string stores it empty. The first
    // falls back to the saved file, the second means no picture.
    const auto profile = [](const std::optional<QString>& avatar) {
        Json p = {{"name", "Ann"}, {"bio", ""}, {"website", ""}};
        if (avatar) p["avatarData"] = avatar->toStdString();
        return p;
    };
    struct Case {
        const char* what;
        Json account;
        bool drawn;
    };
    const Case cases[] = {
        {"a picture", with(ACCOUNT, {{"authorProfile", profile(good)}}), true},
        {"signed out", with(ACCOUNT, {{"authorProfile", profile(good)}, {"signedIn", false}}), false},
        {"no account id", Json{{"authorProfile", profile(good)}}, false},
        {"bad Base64", with(ACCOUNT, {{"authorProfile", profile(QStringLiteral("data:image/png;base64,@@@"))}}), false},
        {"no comma", with(ACCOUNT, {{"authorProfile", profile(QStringLiteral("iVBORw0KGgo="))}}), false},
        {"empty: no fall-back to the file", with(ACCOUNT, {{"authorProfile", profile(QString())}}), false},
        {"no key: the file", with(ACCOUNT, {{"authorProfile", profile(std::nullopt)}}), true},
        {"4097 px wide", with(ACCOUNT, {{"authorProfile", profile(data_url(picture_bytes(wide, "png")))}}), false},
        {"4096 by 4096", with(ACCOUNT, {{"authorProfile", profile(largest_url)}}), true},
    };
    // The file is on offer in every case, so a case that draws nothing shows that it was not used.
    prefs::save(ACCOUNT, OrderedJson{{"avatar", avatar_file.toStdString()}});
    for (const Case& c : cases) {
        const QImage image = prefs::avatar_pixmap(c.account, 50);
        EXPECT_EQ(!image.isNull(), c.drawn) << c.what;
        if (image.isNull()) continue;
        EXPECT_EQ(image.size(), QSize(50, 50)) << c.what;
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << c.what;  // outside the circle
        EXPECT_EQ(qAlpha(image.pixel(25, 25)), 255) << c.what;
    }
    // The reason is reported as well, so a picture that is too big can be told from one that
    // cannot be read.
    EXPECT_EQ(pictures::decode_service_picture(picture_bytes(wide, "png")).problem, pictures::Problem::too_large);
    // The requested 100 is a lower bound: the decoded width may be larger, but must be below the
    // full 4096.
    const pictures::Decoded reduced = pictures::decode_service_picture(picture_bytes(largest, "jpeg"), 100);
    ASSERT_TRUE(reduced.ok());
    EXPECT_LT(reduced.image.width(), 4096);
    EXPECT_GE(reduced.image.width(), 100);
}

}  // namespace
}  // namespace evrelle::author_hub
