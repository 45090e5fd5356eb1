#include "accounts/service_client.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <sys/stat.h>

using namespace evrelle;
using namespace evrelle::testing;

namespace {

struct ToolRun {
    int exit_code = -1;
    Json output;     // the one JSON line on stdout, null when there is none
    QString errors;  // stderr
};

class AccounttoolTest : public ServiceClientTest {
protected:
    ToolRun tool(const QStringList& arguments) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), qEnvironmentVariable("XDG_DATA_HOME"));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(EVRELLE_ACCOUNTTOOL), arguments);
        EXPECT_TRUE(process.waitForFinished(60000)) << arguments.join(u' ').toStdString();
        ToolRun run;
        run.exit_code = process.exitCode();
        const QByteArray out = process.readAllStandardOutput();
        EXPECT_LE(out.count('\n'), 1) << out.toStdString();
        run.output = parse_json(out.trimmed()).value_or(Json());
        run.errors = QString::fromUtf8(process.readAllStandardError());
        return run;
    }
};

int file_mode(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

TEST_F(AccounttoolTest, ANewUserSignsUpReadsTheProfileAndLosesTheLoginOnA401) {
    ToolRun run = tool({QStringLiteral("sign-in"), QStringLiteral("New.User@Example.com"), QStringLiteral("correct horse"),
                        QStringLiteral("--create")});
    ASSERT_EQ(run.exit_code, 0) << run.errors.toStdString();
    EXPECT_EQ(run.output["account"]["email"], "new.user@example.com");

    const QString stem = accounts::vault_key(QStringLiteral("evrelle-local"));
    const QString login = data_.accounts_folder() + QLatin1Char('/') + stem + QStringLiteral(".dat");
    const QString cache = data_.accounts_folder() + QLatin1Char('/') + stem + QStringLiteral("-profile.dat");
    EXPECT_EQ(file_mode(login), 0600);
    EXPECT_EQ(file_mode(cache), 0600);
    EXPECT_EQ(file_mode(data_.accounts_folder()), 0700);
    EXPECT_FALSE(read_bytes(login).contains(client().refresh_token->toUtf8()));

    run = tool({QStringLiteral("token")});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output, Json::object());
    run = tool({QStringLiteral("json"), QStringLiteral("/v1/account"), QStringLiteral("--auth")});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output["email"], "new.user@example.com");
    run = tool({QStringLiteral("cached-profile")});
    EXPECT_EQ(run.output["offlineCached"], true);
    run = tool({QStringLiteral("reset-password"), QStringLiteral("nobody@example.com")});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output, Json::object());

    service_.fault(Json{{"path", "/v1/account"}, {"status", 401}, {"body", R"({"error": "Signed out elsewhere."})"}});
    run = tool({QStringLiteral("profile")});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.output, (Json{{"error", "Signed out elsewhere."}, {"status", 401}, {"retryAfter", nullptr}}));
    EXPECT_FALSE(QFileInfo::exists(login));
    EXPECT_FALSE(QFileInfo::exists(cache));
    run = tool({QStringLiteral("cached-profile")});
    EXPECT_EQ(run.output, Json());
    EXPECT_EQ(run.exit_code, 0);
}

TEST_F(AccounttoolTest, RefusalsExitOneAndMistakesExitTwo) {
    ToolRun run = tool({QStringLiteral("token")});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.output, (Json{{"error", "Please sign in first."}, {"status", nullptr}, {"retryAfter", nullptr}}));
    service_.fault(Json{{"path", "/v1/anything"}, {"status", 503}, {"headers", {{"Retry-After", "30"}}}, {"body", ""}});
    run = tool({QStringLiteral("json"), QStringLiteral("/v1/anything"), QStringLiteral("--data"), QStringLiteral("{}")});
    EXPECT_EQ(run.output, (Json{{"error", "Account service is unavailable (HTTP 503). Please try again."}, {"status", 503}, {"retryAfter", 30}}));
    run = tool({QStringLiteral("json"), QStringLiteral("/v1/health"), QStringLiteral("--cap"), QStringLiteral("2")});
    EXPECT_EQ(run.output["error"], "Account service returned an unexpected response.");
    for (const QStringList& wrong : {QStringList{QStringLiteral("sign-in")}, QStringList{QStringLiteral("json")},
                                     QStringList{QStringLiteral("json"), QStringLiteral("/x"), QStringLiteral("--data"), QStringLiteral("{")},
                                     QStringList{QStringLiteral("retry-after"), QStringLiteral("1"), QStringLiteral("--now"), QStringLiteral("later")},
                                     QStringList{QStringLiteral("failure-state"), QStringLiteral("often")}, QStringList{}}) {
        run = tool(wrong);
        EXPECT_EQ(run.exit_code, 2) << wrong.join(u' ').toStdString();
        EXPECT_EQ(run.output, Json()) << wrong.join(u' ').toStdString();
        EXPECT_FALSE(run.errors.isEmpty());
    }
}

}  // namespace
