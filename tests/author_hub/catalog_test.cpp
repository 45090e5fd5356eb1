/*
 * Exercises the project catalog in a throwaway folder: records are registered, listed, checked for
 * ownership and purged, and the files on disk are inspected along with the answers. The owner file
 * links the steps of a case. The first named account to use the catalogs is written there, and
 * records with an empty owner then count as that account's. The order of calls inside a case
 * therefore matters, because an earlier account changes what later calls return.
 */
#include "author_hub/catalog.h"

#include "common/digest.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sys/wait.h>
#include <unistd.h>

namespace evrelle::author_hub {
namespace {

const QString BETA = QString::fromLatin1(catalog::BETA_MANUSCRIPTS);
const QString FORMAT = QString::fromLatin1(catalog::FORMAT_PROJECTS);

class CatalogTest : public ::testing::Test {
protected:
    QString location() const { return dir_.path(); }
    QString owner_file() const { return dir_.filePath(QString::fromLatin1(catalog::OWNER_FILE)); }
    // An empty owner stands for signed out. The path stays empty and the first step incomplete,
    // since the cases using this helper look only at ownership.
    void add(const QString& owner, const QString& id, const QString& collection = FORMAT) {
        catalog::register_project_as(owner, location(), id, id + QStringLiteral(" title"), {}, collection, false);
    }
    // Sorted so that the cases do not depend on the order of the entries. For a named account this
    // is no pure read: it may write the owner file.
    QStringList ids(const QString& owner, const QString& collection = FORMAT) {
        QStringList found;
        for (const Json& record : catalog::entries_for(owner, location(), collection)) found.append(json_text(record, "projectId"));
        found.sort();
        return found;
    }
    QTemporaryDir dir_;
};

TEST_F(CatalogTest, RecordFileIsNamedByDigestEscapedAndReplacedWhole) {
    const QString id = QStringLiteral("Ünïcode-😀");
    catalog::register_project_as(QStringLiteral("a"), location(), id, QStringLiteral("Tïtle \"q\""), QStringLiteral("/m/x.evr"), BETA, true);
    // Same id and collection, so the same file: title, path, flag and owner of the first call must
    // all be gone afterwards.
    catalog::register_project_as(QString(), location(), id, QStringLiteral("Second"), QString(), BETA, false);
    const QDir folder(catalog::directory(location(), BETA));
    ASSERT_EQ(folder.entryList(QDir::Files | QDir::Hidden).size(), 1);
    // The file name is the SHA-256 of the id's UTF-8 bytes in hex, so the id's own characters do
    // not appear in it.
    const QByteArray text = testing::read_bytes(folder.filePath(QString::fromLatin1(sha256_hex(id.toUtf8())) + QStringLiteral(".json")));
    EXPECT_EQ(text, QByteArray(R"({"projectId": "\u00dcn\u00efcode-\ud83d\ude00", "title": "Second", "manuscriptPath": "", )"
                               R"("firstStepComplete": false, "ownerAccountId": ""})"));
    const std::vector<Json> listed = catalog::entries_for(QString(), location(), BETA);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(json_text(listed[0], "projectId"), id);
    // The first registration fixed the legacy owner.
    EXPECT_EQ(testing::read_bytes(owner_file()), QByteArray(R"({"accountId": "a"})"));
}

TEST_F(CatalogTest, AccountsSeeAndOwnWhatIsTheirs) {
    EXPECT_TRUE(ids(QString()).isEmpty());  // no folder yet
    add(QString(), QStringLiteral("signed-out"));
    EXPECT_FALSE(QFile::exists(owner_file()));
    // Signed out, even an id without a record counts as owned, and asking does not claim the owner
    // file.
    EXPECT_TRUE(catalog::owns_for(QString(), location(), QStringLiteral("anything"), FORMAT));
    EXPECT_FALSE(QFile::exists(owner_file()));

    // The first account to use the catalogs inherits what was made signed out.
    EXPECT_EQ(ids(QStringLiteral("first")), QStringList{QStringLiteral("signed-out")});
    // Listing alone made the claim; this account has registered nothing yet.
    EXPECT_TRUE(QFile::exists(owner_file()));
    add(QStringLiteral("first"), QStringLiteral("p1"));
    add(QStringLiteral("second"), QStringLiteral("p2"));
    EXPECT_EQ(ids(QString()), (QStringList{QStringLiteral("p1"), QStringLiteral("p2"), QStringLiteral("signed-out")}));
    EXPECT_EQ(ids(QStringLiteral("first")), (QStringList{QStringLiteral("p1"), QStringLiteral("signed-out")}));
    EXPECT_EQ(ids(QStringLiteral("second")), QStringList{QStringLiteral("p2")});

    struct Case {
        const char* owner;
        const char* project;
        bool owned;
    };
    // An id without a record is judged like a record without an owner: "uncatalogued" belongs to
    // first, the owner file's account, and not to second.
    const Case cases[] = {
        {"first", "p1", true},        {"first", "signed-out", true}, {"first", "uncatalogued", true},
        {"first", "p2", false},       {"second", "p2", true},        {"second", "p1", false},
        {"second", "signed-out", false}, {"second", "uncatalogued", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(catalog::owns_for(QString::fromLatin1(c.owner), location(), QString::fromLatin1(c.project), FORMAT), c.owned)
            << c.owner << " " << c.project;
    }
}

TEST_F(CatalogTest, DamagedFilesAreSkippedAndADamagedOwnerFileStays) {
    add(QString(), QStringLiteral("good"));
    const QString folder = catalog::directory(location(), FORMAT);
    // The damage differs: an array instead of an object, cut-off JSON, a projectId that is no
    // string, and an array under the very file name that the id "listed" leads to, so that
    // owns_for meets it.
    testing::write_bytes(folder + QStringLiteral("/list.json"), "[1]");
    testing::write_bytes(folder + QStringLiteral("/broken.json"), "{");
    testing::write_bytes(folder + QStringLiteral("/no-id.json"), R"({"projectId": 5})");
    testing::write_bytes(folder + QString::fromLatin1(sha256_hex("listed")) + QStringLiteral(".json"), "[1]");
    testing::write_bytes(owner_file(), "{damaged");
    EXPECT_EQ(ids(QStringLiteral("someone")), QStringList{QStringLiteral("good")});
    // The owner file cannot be read, so no account can be shown to own the ownerless record: it is
    // still listed, but ownership is refused.
    EXPECT_FALSE(catalog::owns_for(QStringLiteral("someone"), location(), QStringLiteral("good"), FORMAT));
    EXPECT_FALSE(catalog::owns_for(QStringLiteral("someone"), location(), QStringLiteral("listed"), FORMAT));
    EXPECT_EQ(testing::read_bytes(owner_file()), QByteArray("{damaged"));
}

TEST_F(CatalogTest, APurgeTakesOnlyTheAccountsOwnRecords) {
    add(QStringLiteral("ann"), QStringLiteral("ann-format"));  // records the owner file as ann
    add(QStringLiteral("ann"), QStringLiteral("ann-beta"), BETA);
    add(QStringLiteral("bob"), QStringLiteral("bob-format"));
    add(QStringLiteral("bob"), QStringLiteral("bob-beta"), BETA);
    // Written before records carried an owner: the owner file's account owns it.
    add(QString(), QStringLiteral("legacy"));
    const QString damaged = QDir(catalog::directory(location(), FORMAT)).filePath(QStringLiteral("damaged.json"));
    testing::write_bytes(damaged, "{not json");

    // Bob is not the owner file's account, so the ownerless record must survive here and go only
    // with ann's purge.
    catalog::purge_owned(QStringLiteral("bob"), location());
    EXPECT_EQ(ids(QStringLiteral("ann")), (QStringList{QStringLiteral("ann-format"), QStringLiteral("legacy")}));
    EXPECT_EQ(ids(QStringLiteral("ann"), BETA), QStringList{QStringLiteral("ann-beta")});
    EXPECT_TRUE(ids(QStringLiteral("bob")).isEmpty());

    catalog::purge_owned(QStringLiteral("ann"), location());
    EXPECT_TRUE(ids(QStringLiteral("ann")).isEmpty());
    EXPECT_TRUE(ids(QStringLiteral("ann"), BETA).isEmpty());
    EXPECT_TRUE(QFile::exists(damaged));
    EXPECT_TRUE(QFile::exists(owner_file()));
}

TEST_F(CatalogTest, ProcessesRacingForTheOwnerAgreeOnOne) {
    constexpr int RACERS = 8;
    pid_t children[RACERS];
    for (int i = 0; i < RACERS; ++i) {
        children[i] = fork();
        ASSERT_GE(children[i], 0);
        if (children[i] == 0) {
            // An exception becomes exit status 1, which the parent can see. _exit skips
            // destructors, so a child does not remove the temporary folder it shares with the
            // others.
            try {
                // Each child offers its own name but writes down the owner it was told, which for
                // a loser is another racer's name.
                const QString answer = catalog::legacy_owner(location(), QStringLiteral("racer-%1").arg(i));
                testing::write_bytes(dir_.filePath(QStringLiteral("answer-%1").arg(i)), answer.toUtf8());
            } catch (...) {
                _exit(1);
            }
            _exit(0);
        }
    }
    // Waiting for the children first means that their answer files are complete before they are
    // read.
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const QString winner = catalog::legacy_owner(location());
    EXPECT_TRUE(winner.startsWith(QStringLiteral("racer-")));
    for (int i = 0; i < RACERS; ++i) EXPECT_EQ(QString::fromUtf8(testing::read_bytes(dir_.filePath(QStringLiteral("answer-%1").arg(i)))), winner);
    // Nothing but the owner file and the answers: no temporary file stays behind.
    EXPECT_EQ(QDir(location()).entryList(QDir::Files | QDir::Hidden).size(), RACERS + 1);
}

}  // namespace
}  // namespace evrelle::author_hub
