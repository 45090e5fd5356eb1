/*
 * Checks that a login text survives being sealed to a file and that damaged, moved or keyless
 * files are refused. The VaultTest cases run on both protection backends through the same save and
 * load calls. The replace tests pass in their own function for the final step from temporary file
 * to vault, so that they can make it fail at will. Real files in temporary folders carry the
 * state, and the tests read contents, modes and leftovers straight from them.
 */
#include "accounts/account_error.h"
#include "accounts/protection.h"
#include "accounts/vault.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <cerrno>
#include <sys/stat.h>
#include <sys/time.h>
#include <utime.h>

using namespace evrelle;
using namespace evrelle::accounts;
using evrelle::testing::error_of;
using evrelle::testing::read_bytes;
using evrelle::testing::write_bytes;

namespace {

// Keeps the nine permission bits, so the result compares with 0600 or 0700; the -1 for a file that
// cannot be examined fails such a comparison.
int mode_of(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return -1;
    return int(info.st_mode & 0777);
}

// QDir passes over hidden names unless Hidden is asked for, so temporary files with a leading dot
// count as well.
QStringList leftovers(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden);
}

// Runs every case on the key file and, when a keyring answers, on the keyring.
class VaultTest : public ::testing::TestWithParam<std::uint8_t> {
protected:
    void SetUp() override {
        // A missing keyring is normally a skip, but a run that sets the variable expects one, so
        // there it is a failure. Either way gtest does not go on to the test body.
        if (GetParam() == KeyringProtection::FORMAT && !KeyringProtection::available()) {
            if (qEnvironmentVariableIsSet("EVRELLE_EXPECT_KEYRING")) FAIL() << "no keyring answered";
            GTEST_SKIP() << "no Secret Service on the session bus (the keyring run covers it)";
        }
        ASSERT_TRUE(root_.isValid());
        // Two levels that do not exist yet: the first save has to create them.
        folder_ = root_.filePath(QStringLiteral("data/accounts"));
        // One branch names the base pointer type because the two make_shared results have no
        // common type of their own.
        protection_ = GetParam() == KeyringProtection::FORMAT ? std::shared_ptr<ProtectionBackend>(std::make_shared<KeyringProtection>())
                                                              : std::make_shared<KeyFileProtection>();
    }
    // Vaults made here share one backend. An empty replace leaves the vault to its own way of
    // moving the file into place.
    AccountVault vault(const QString& name = QStringLiteral("0123456789abcdef01234567.dat"), ReplaceFile replace = {}) {
        return AccountVault(QDir(folder_).filePath(name), protection_, std::move(replace));
    }

    QTemporaryDir root_;
    QString folder_;
    std::shared_ptr<ProtectionBackend> protection_;
};

TEST_P(VaultTest, MissingFileReadsAsNoneAndDeletingItIsNoError) {
    const AccountVault missing = vault();
    EXPECT_EQ(missing.load(), std::nullopt);
    EXPECT_NO_THROW(missing.save(std::nullopt));
    EXPECT_FALSE(QFileInfo::exists(folder_));
}

TEST_P(VaultTest, TextsComeBackUnchangedSealedForTheUserAlone) {
    const AccountVault login = vault();
    // An empty text is a stored value and must come back as such, distinct from the nullopt of a
    // missing file.
    for (const QString& text : {QString(), QStringLiteral("refresh-token-1"), QStringLiteral("Grüße, 世界 \U0001F600")}) {
        login.save(text);
        EXPECT_EQ(login.load(), std::optional<QString>(text));
        // A second vault object on the same path reads the same.
        EXPECT_EQ(vault().load(), std::optional<QString>(text));
    }
    login.save(QStringLiteral("secret-refresh-token"));
    const QByteArray bytes = read_bytes(login.path);
    EXPECT_FALSE(bytes.contains("secret-refresh-token"));
    // The first byte of the file names the backend that sealed it.
    EXPECT_EQ(std::uint8_t(bytes[0]), GetParam());
    EXPECT_EQ(mode_of(login.path), 0600);
    EXPECT_EQ(mode_of(folder_), 0700);
    if (GetParam() == KeyFileProtection::FORMAT) {
        EXPECT_EQ(mode_of(QDir(folder_).filePath(QStringLiteral("vault.key"))), 0600);
    }
    // Each save draws a new nonce.
    login.save(QStringLiteral("secret-refresh-token"));
    EXPECT_NE(read_bytes(login.path), bytes);
    EXPECT_TRUE(leftovers(folder_).isEmpty());
    login.save(std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(login.path));
}

TEST_P(VaultTest, BytesMovedToAnotherVaultOrDamagedDoNotOpen) {
    const AccountVault login = vault();
    login.save(QStringLiteral("token"));
    const AccountVault other = vault(QStringLiteral("other.dat"));
    // Both vaults use the same backend object, so a refusal here means the sealed bytes are bound
    // to the vault they were saved for.
    write_bytes(other.path, read_bytes(login.path));
    const QString refused = QString::fromUtf8(VAULT_REFUSED_MESSAGE);
    EXPECT_EQ(error_of([&] { other.load(); }), refused);

    QByteArray damaged = read_bytes(login.path);
    // Flipping one bit in the middle leaves length and first byte as they were, so the damage has
    // to be found in the sealed content itself.
    damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x01);
    const AccountVault damaged_vault = vault();
    write_bytes(damaged_vault.path, damaged);
    EXPECT_EQ(error_of([&] { damaged_vault.load(); }), refused);
    for (const QByteArray& bytes : {QByteArray("x"), QByteArray(40, '\x01'), QByteArray(40, '\x09')}) {
        write_bytes(damaged_vault.path, bytes);
        EXPECT_EQ(error_of([&] { damaged_vault.load(); }), refused) << bytes.toHex().toStdString();
    }
}

TEST_P(VaultTest, TheProfileCacheLiesBesideTheLoginVault) {
    const AccountVault login = vault();
    // The suffix takes the place of .dat, so both files share the folder and the stem.
    const AccountVault cache = login.sibling(QStringLiteral("-profile.dat"));
    EXPECT_EQ(QFileInfo(cache.path).fileName(), u"0123456789abcdef01234567-profile.dat");
    EXPECT_EQ(QFileInfo(cache.path).absolutePath(), QFileInfo(login.path).absolutePath());
    cache.save(QStringLiteral("{}"));
    EXPECT_EQ(cache.load(), std::optional<QString>(QStringLiteral("{}")));
    EXPECT_EQ(login.load(), std::nullopt);
    const QString temporary = AccountVault::temporary_path(cache.path);
    EXPECT_TRUE(QFileInfo(temporary).fileName().startsWith(u"0123456789abcdef01234567-profile."));
    EXPECT_TRUE(QFileInfo(temporary).fileName().endsWith(u".tmp"));
    // 32 characters of id plus the 4 of .tmp follow the stem.
    EXPECT_EQ(QFileInfo(temporary).fileName().size(), QStringLiteral("0123456789abcdef01234567-profile.").size() + 32 + 4);
}

INSTANTIATE_TEST_SUITE_P(Backends, VaultTest,
                         ::testing::Values(KeyFileProtection::FORMAT, KeyringProtection::FORMAT),
                         [](const auto& info) {
                             return std::string(info.param == KeyFileProtection::FORMAT ? "KeyFile" : "Keyring");
                         });

class VaultReplaceTest : public ::testing::Test {
protected:
    QTemporaryDir root_;
    // Uses the key file backend alone, so these tests need no keyring and are not skipped.
    std::shared_ptr<ProtectionBackend> protection_ = std::make_shared<KeyFileProtection>();
    QString path() const { return root_.filePath(QStringLiteral("accounts/k.dat")); }
};

TEST_F(VaultReplaceTest, ARefusedReplaceIsTriedSixTimesWithGrowingWaitsAndKeepsTheOldFile) {
    AccountVault(path(), protection_).save(QStringLiteral("old"));
    std::vector<qint64> attempts;
    QElapsedTimer clock;
    clock.start();
    const AccountVault held(path(), protection_, [&](const QString& from, const QString&) {
        attempts.push_back(clock.elapsed());
        // The temporary file must outlast the refusals, or a later attempt would have nothing to
        // move.
        EXPECT_TRUE(QFileInfo::exists(from));
        throw VaultFileError(QStringLiteral("Could not replace: permission denied"), EACCES);
    });
    EXPECT_EQ(error_of([&] { held.save(QStringLiteral("new")); }), u"Could not replace: permission denied");
    ASSERT_EQ(attempts.size(), 6u);
    // Six attempts have five waits between them, of at least 20, 40, 60, 80 and 100 ms. The 2 ms
    // allow for the clock's whole milliseconds.
    for (size_t i = 1; i < attempts.size(); ++i) EXPECT_GE(attempts[i] - attempts[i - 1], qint64(20 * i) - 2) << i;
    EXPECT_EQ(AccountVault(path(), protection_).load(), std::optional<QString>(QStringLiteral("old")));
    EXPECT_TRUE(leftovers(QFileInfo(path()).absolutePath()).isEmpty());
}

TEST_F(VaultReplaceTest, OtherFailuresStopAtOnceAndALateSuccessStores) {
    int calls = 0;
    const AccountVault broken(path(), protection_, [&](const QString&, const QString&) {
        ++calls;
        // A full disk is not expected to clear within a few milliseconds, unlike the EACCES of a
        // file held for a moment, so one call must be the end of it.
        throw VaultFileError(QStringLiteral("Could not replace: no space"), ENOSPC);
    });
    EXPECT_EQ(error_of([&] { broken.save(QStringLiteral("new")); }), u"Could not replace: no space");
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(leftovers(QFileInfo(path()).absolutePath()).isEmpty());

    calls = 0;
    const AccountVault busy(path(), protection_, [&](const QString& from, const QString& to) {
        if (++calls < 3) throw VaultFileError(QStringLiteral("busy"), EACCES);
        // QFile::rename does not replace an existing target; that is enough here because the
        // broken vault stored nothing at this path.
        QFile::rename(from, to);
    });
    busy.save(QStringLiteral("stored"));
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(busy.load(), std::optional<QString>(QStringLiteral("stored")));
    EXPECT_TRUE(leftovers(QFileInfo(path()).absolutePath()).isEmpty());
}

TEST_F(VaultReplaceTest, AVaultWhoseKeyIsGoneIsRefused) {
    AccountVault(path(), protection_).save(QStringLiteral("token"));
    QFile::remove(QFileInfo(path()).dir().filePath(QStringLiteral("vault.key")));
    // A fresh process has no key in memory.
    const AccountVault later(path(), std::make_shared<KeyFileProtection>());
    EXPECT_EQ(error_of([&] { later.load(); }), QString::fromUtf8(VAULT_REFUSED_MESSAGE));
}

TEST_F(VaultReplaceTest, StaleTemporaryFilesOfTheVaultAreSwept) {
    const QDir folder(root_.filePath(QStringLiteral("accounts")));
    QDir().mkpath(folder.path());
    const QString hex = QUuid::createUuid().toString(QUuid::Id128);
    // Same shape as the vault's own names: stem, 32 hex digits, .tmp. Of the four files this one
    // alone has both the right name and an old date; fresh is new, foreign lacks the digits, and
    // twin belongs to the k-profile vault, whose stem begins with k too.
    const QString stale = folder.filePath(QStringLiteral("k.") + hex + QStringLiteral(".tmp"));
    const QString fresh = folder.filePath(QStringLiteral("k.") + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".tmp"));
    const QString foreign = folder.filePath(QStringLiteral("k.notours.tmp"));
    const QString twin = folder.filePath(QStringLiteral("k-profile.") + hex + QStringLiteral(".tmp"));
    for (const QString& name : {stale, fresh, foreign, twin}) write_bytes(name, "x");
    for (const QString& name : {stale, foreign, twin}) {
        // Sets access and modification time to a moment in 2001, so these files count as old.
        struct utimbuf old {1000000000, 1000000000};
        ::utime(QFile::encodeName(name).constData(), &old);
    }
    AccountVault::sweep_stale_temporaries(path());
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_TRUE(QFileInfo::exists(fresh));
    EXPECT_TRUE(QFileInfo::exists(foreign));
    EXPECT_TRUE(QFileInfo::exists(twin));
}

// Run by the keyring session (accounts_keyring); skipped where no keyring answers.
TEST(KeyringDefault, NewVaultsAreSealedInTheKeyringAndKeyFileVaultsStillOpen) {
    if (!KeyringProtection::available()) {
        if (qEnvironmentVariableIsSet("EVRELLE_EXPECT_KEYRING")) FAIL() << "no keyring answered";
        GTEST_SKIP() << "no Secret Service on the session bus";
    }
    QTemporaryDir root;
    // No backend is passed, so the vault makes the choice itself.
    const AccountVault chosen(root.filePath(QStringLiteral("accounts/a.dat")));
    chosen.save(QStringLiteral("token"));
    EXPECT_EQ(std::uint8_t(read_bytes(chosen.path)[0]), KeyringProtection::FORMAT);
    // Must come before the next vault, whose key file backend writes vault.key into this same
    // folder.
    EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("accounts/vault.key"))));
    // A vault sealed where no keyring answered opens in a session that has one.
    const QString older = root.filePath(QStringLiteral("accounts/b.dat"));
    AccountVault(older, std::make_shared<KeyFileProtection>()).save(QStringLiteral("older"));
    EXPECT_EQ(AccountVault(older).load(), std::optional<QString>(QStringLiteral("older")));
    EXPECT_EQ(chosen.load(), std::optional<QString>(QStringLiteral("token")));
}

}  // namespace
