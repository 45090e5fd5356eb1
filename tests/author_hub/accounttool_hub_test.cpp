/*
 * Runs the command-line account tool as a separate process against the hub service of the test
 * fixture and compares what it prints. The test signs in first and the tool then acts for that
 * account, so what one call saves must reach the next through stored data and not through memory.
 * Preferences are followed from a pending save to a finished sync, and the catalog is read as two
 * accounts in turn.
 */
#include "support/account_client/hub_service.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace evrelle::author_hub {
namespace {

// The hub's files through the developer tool, as someone checking from outside would.
class AccounttoolHubTest : public testing::HubServiceTest {
protected:
    // The one line the tool printed; fails the test unless it exited 0.
    QByteArray tool(const QStringList& arguments) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The test's current data directory is passed on explicitly, so that the tool works on the
        // same files as the fixture.
        environment.insert(QStringLiteral("XDG_DATA_HOME"), qEnvironmentVariable("XDG_DATA_HOME"));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(EVRELLE_ACCOUNTTOOL), arguments);
        // Waits up to 60 seconds. These checks do not end the helper, so a failed run still
        // returns its output and the comparison that follows fails too.
        EXPECT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0) << arguments.join(u' ').toStdString() << ": "
                                         << process.readAllStandardError().toStdString();
        return process.readAllStandardOutput().trimmed();
    }
};

TEST_F(AccounttoolHubTest, PreferencesAndCatalogFromOutside) {
    sign_in(QStringLiteral("ann@example.com"));
    EXPECT_EQ(tool({QStringLiteral("preferences"), QStringLiteral("save-profile"), QStringLiteral("--name"), QStringLiteral("Ann"),
                    QStringLiteral("--bio"), QStringLiteral("Brontë")}),
              QByteArray(R"({"authorProfile": {"name": "Ann", "bio": "Bront\u00eb", "website": "", "avatarData": ""}, "profilePending": true})"));
    // The fault answers one request with status 500. The first sync must therefore leave the
    // profile pending, and the second gets through and clears it.
    service_.fault(Json{{"path", "/v1/account/author-profile"}, {"status", 500}, {"body", ""}});
    EXPECT_TRUE(tool({QStringLiteral("preferences"), QStringLiteral("sync")}).endsWith(R"("pending": true})"));
    EXPECT_TRUE(tool({QStringLiteral("preferences"), QStringLiteral("sync")}).endsWith(R"("pending": false})"));

    QTemporaryDir location;
    tool({QStringLiteral("catalog"), QStringLiteral("register"), location.path(), QStringLiteral("p1"), QStringLiteral("Book"),
          QStringLiteral("--first-step")});
    const Json listed = parse_json(tool({QStringLiteral("catalog"), QStringLiteral("entries"), location.path()})).value_or(Json());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["firstStepComplete"], true);
    // No owner was given when registering, so the entry must have received one from the signed-in
    // account.
    EXPECT_FALSE(json_text(listed[0], "ownerAccountId").isEmpty());
    // A project id that the catalog does not list counts as owned. The answer is false further
    // down, where "p1" is registered to another account.
    EXPECT_EQ(tool({QStringLiteral("catalog"), QStringLiteral("owns"), location.path(), QStringLiteral("elsewhere")}), "true");

    // The location and its files stay the same and just the account changes, so the empty list
    // shows that entries are filtered by owner.
    sign_in(QStringLiteral("bo@example.com"));
    EXPECT_EQ(tool({QStringLiteral("catalog"), QStringLiteral("entries"), location.path()}), "[]");
    EXPECT_EQ(tool({QStringLiteral("catalog"), QStringLiteral("owns"), location.path(), QStringLiteral("p1")}), "false");
}

}  // namespace
}  // namespace evrelle::author_hub
