#include "accounts/account_client.h"
#include "accounts/account_error.h"
#include "accounts/protection.h"
#include "common/digest.h"

#include "support/service/data_folder.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace evrelle;
using namespace evrelle::accounts;
using evrelle::testing::error_of;
using evrelle::testing::read_bytes;
using evrelle::testing::ScopedDataFolder;
using evrelle::testing::write_bytes;

namespace {

const QString UNAVAILABLE = QString::fromUtf8(UNAVAILABLE_MESSAGE);

Json config_with(const QString& accounts_url, const QString& identity_url = QStringLiteral("https://id.example.com")) {
    return Json{{"accountsUrl", accounts_url.toStdString()},
                {"identityUrl", identity_url.toStdString()},
                {"firebaseApiKey", "key"},
                {"firebaseProjectId", "project"}};
}

class ConfigurationTest : public ::testing::Test {
protected:
    AccountVault vault() const { return AccountVault(data_.accounts_folder() + QStringLiteral("/v.dat")); }
    ScopedDataFolder data_;
};

TEST_F(ConfigurationTest, OnlyABareHttpsAddressIsAServiceAddress) {
    struct Case {
        const char* url;
        const char* endpoint;  // null: refused
    };
    const Case cases[] = {
        {"https://accounts.example.com", "https://accounts.example.com"},
        {"https://accounts.example.com/", "https://accounts.example.com"},
        {"https://127.0.0.1:8443/", "https://127.0.0.1:8443"},
        {"HTTPS://accounts.example.com", "HTTPS://accounts.example.com"},
        {"http://accounts.example.com", nullptr},
        {"https://accounts.example.com/v1", nullptr},
        {"https://accounts.example.com//", nullptr},
        {"https://user@accounts.example.com", nullptr},
        {"https://user:pass@accounts.example.com", nullptr},
        {"https://accounts.example.com?x=1", nullptr},
        {"https://accounts.example.com/?", nullptr},
        {"https://accounts.example.com#top", nullptr},
        {"https://", nullptr},
        {"https://accounts.example.com:99999", nullptr},
        {"https://accounts example.com", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        const QString url = QString::fromUtf8(c.url);
        for (const bool as_identity : {false, true}) {
            const Json config = as_identity ? config_with(QStringLiteral("https://a.example.com"), url) : config_with(url);
            try {
                EvrelleAccountClient client(config, vault());
                EXPECT_TRUE(c.endpoint) << c.url << " accepted";
                if (!as_identity) {
                    EXPECT_EQ(client.endpoint, QString::fromUtf8(c.endpoint));
                }
            } catch (const AccountError& error) {
                EXPECT_FALSE(c.endpoint) << c.url << " refused";
                EXPECT_EQ(error.message(), UNAVAILABLE);
                EXPECT_EQ(error.status, std::nullopt);
            }
        }
    }
}

TEST_F(ConfigurationTest, IdentityKeysMustBeNonEmptyTexts) {
    for (const char* key : {"firebaseApiKey", "firebaseProjectId", "identityUrl", "accountsUrl"}) {
        for (const Json& value : {Json(""), Json(nullptr), Json(7)}) {
            Json config = config_with(QStringLiteral("https://a.example.com"));
            config[key] = value;
            EXPECT_EQ(error_of([&] { EvrelleAccountClient(config, vault()); }), UNAVAILABLE) << key << value.dump();
            config.erase(key);
            EXPECT_EQ(error_of([&] { EvrelleAccountClient(config, vault()); }), UNAVAILABLE) << key;
        }
    }
    const EvrelleAccountClient client(config_with(QStringLiteral("https://a.example.com")), vault());
    EXPECT_FALSE(client.signed_in());
    EXPECT_EQ(client.config["firebaseProjectId"], "project");
}

TEST_F(ConfigurationTest, TheShippedSettingsNameNoServiceUntilALocalServiceWroteItsOwn) {
    EXPECT_EQ(error_of([] { account_client(); }), UNAVAILABLE);

    const QString service = data_.app_folder() + QStringLiteral("/service");
    QDir().mkpath(service);
    write_bytes(service + QStringLiteral("/accounts.json"),
                R"({"accountsUrl": "https://127.0.0.1:4443/", "identityUrl": "https://127.0.0.1:4443",
                    "firebaseApiKey": "k", "firebaseProjectId": "evrelle-local", "localService": true})");
    const EvrelleAccountClient client = account_client();
    EXPECT_EQ(client.endpoint, u"https://127.0.0.1:4443");
    EXPECT_EQ(client.config["localService"], true);
    const QString stem = QString::fromLatin1(sha256_hex("evrelle-local").left(24));
    EXPECT_EQ(client.vault.path, data_.accounts_folder() + QLatin1Char('/') + stem + QStringLiteral(".dat"));
    EXPECT_EQ(client.profile_cache().path, data_.accounts_folder() + QLatin1Char('/') + stem + QStringLiteral("-profile.dat"));
    EXPECT_EQ(vault_key(QString()), QString::fromLatin1(sha256_hex("").left(24)));

    write_bytes(service + QStringLiteral("/accounts.json"), "[1, 2]");
    EXPECT_EQ(error_of([] { account_client(); }).contains(u"not a JSON object"), true);
    write_bytes(service + QStringLiteral("/accounts.json"), "{\"accountsUrl\": \"\xff\"}");
    EXPECT_THROW(account_client(), ValueError);
}

TEST_F(ConfigurationTest, TrustedCertificatesAreReadBesideTheSettings) {
    Json config = config_with(QStringLiteral("https://a.example.com"));
    config["trustedCertificates"] = "missing.pem";
    EXPECT_TRUE(error_of([&] { EvrelleAccountClient(config, vault(), data_.app_folder()); }).startsWith(u"Could not read"));
    QDir().mkpath(data_.app_folder());
    write_bytes(data_.app_folder() + QStringLiteral("/junk.pem"), "not a certificate");
    config["trustedCertificates"] = Json::array({"junk.pem"});
    EXPECT_EQ(error_of([&] { EvrelleAccountClient(config, vault(), data_.app_folder()); }), UNAVAILABLE);
}

TEST_F(ConfigurationTest, AnUnreadableLoginIsReportedOnceThenSetAsideWithItsProfile) {
    const Json config = config_with(QStringLiteral("https://a.example.com"));
    const AccountVault login = vault();
    login.save(QStringLiteral("token"));
    login.sibling(QStringLiteral("-profile.dat")).save(QStringLiteral("{}"));
    EXPECT_TRUE(EvrelleAccountClient(config, vault()).signed_in());

    QByteArray bytes = read_bytes(login.path);
    bytes[bytes.size() - 1] = char(bytes[bytes.size() - 1] ^ 0x40);
    write_bytes(login.path, bytes);
    EXPECT_EQ(error_of([&] { EvrelleAccountClient(config, vault()); }), QString::fromUtf8(VAULT_REFUSED_MESSAGE));
    EXPECT_FALSE(QFileInfo::exists(login.path));
    EXPECT_EQ(read_bytes(login.path + QStringLiteral(".unreadable")), bytes);
    EXPECT_TRUE(QFileInfo::exists(data_.accounts_folder() + QStringLiteral("/v-profile.dat.unreadable")));
    EXPECT_FALSE(EvrelleAccountClient(config, vault()).signed_in());
}

// A keyring that is locked or gone from the bus this time.
class SilentKeyring : public KeyFileProtection {
protected:
    QByteArray key(const QString&, bool) override { throw KeyUnavailableError(QString::fromUtf8(VAULT_REFUSED_MESSAGE)); }
};

TEST_F(ConfigurationTest, ALoginWhoseKeyDoesNotAnswerIsReportedButKept) {
    const AccountVault login = vault();
    login.save(QStringLiteral("token"));
    const AccountVault unanswered(login.path, std::make_shared<SilentKeyring>());
    EXPECT_EQ(error_of([&] { EvrelleAccountClient(config_with(QStringLiteral("https://a.example.com")), unanswered); }),
              QString::fromUtf8(VAULT_REFUSED_MESSAGE));
    EXPECT_TRUE(QFileInfo::exists(login.path));
    EXPECT_TRUE(EvrelleAccountClient(config_with(QStringLiteral("https://a.example.com")), vault()).signed_in());
}

}  // namespace
