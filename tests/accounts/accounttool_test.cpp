#include "support/account_client/service_client.h"

#include "common/storage/zip.h"

#include <QDir>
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

TEST_F(AccounttoolTest, CallRunsTheClientsRequestsWithJsonArguments) {
    ASSERT_EQ(tool({QStringLiteral("sign-in"), QStringLiteral("ann@example.com"), QStringLiteral("correct horse"), QStringLiteral("--create")})
                  .exit_code, 0);
    const auto page = [&](const std::string& query, const char* id, const Json& next) {
        service_.fault(Json{{"path", "/author/publications"}, {"query", query}, {"status", 200},
                            {"body", Json{{"publications", {{{"publicationId", id}}}}, {"nextCursor", next}}.dump()}});
    };
    take_requests();
    page("", "p1", "A");
    page("cursor=A", "p2", "B");
    page("cursor=B", "p3", nullptr);
    ToolRun run = tool({QStringLiteral("call"), QStringLiteral("author_publications")});
    ASSERT_EQ(run.exit_code, 0) << run.errors.toStdString();
    EXPECT_EQ(run.output, Json::parse(R"([{"publicationId":"p1"},{"publicationId":"p2"},{"publicationId":"p3"}])"));
    page("", "p1", "A");
    page("cursor=A", "p2", "A");
    run = tool({QStringLiteral("call"), QStringLiteral("author_publications"), QStringLiteral("null")});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.output["error"], "The publication service returned an invalid cursor.");
    // Each run made one exchange for all its pages.
    std::vector<std::string> pages;
    for (const Json& request : take_requests()) {
        const std::string target = request["target"].get<std::string>();
        pages.push_back(target.starts_with("/v1/token") ? "token" : target);
    }
    EXPECT_EQ(pages, (std::vector<std::string>{"token", "/author/publications", "/author/publications?cursor=A",
                                               "/author/publications?cursor=B", "token", "/author/publications",
                                               "/author/publications?cursor=A"}));

    service_.fault(Json{{"path", "/author/publications/a%2Fb/unpublish"}, {"status", 200},
                        {"body", R"({"publicationId": "a/b", "status": "pulled"})"}});
    run = tool({QStringLiteral("call"), QStringLiteral("unpublish_publication"), QStringLiteral("\"a/b\"")});
    EXPECT_EQ(run.output, (Json{{"publicationId", "a/b"}, {"status", "pulled"}}));
    service_.fault(Json{{"path", "/v1/admin/accounts"}, {"status", 200},
                        {"body", R"({"accounts": [{"email": "mary@x.com"}, {"email": "mary@x.co"}]})"}});
    run = tool({QStringLiteral("call"), QStringLiteral("admin_search"), QStringLiteral("\"Mary@X.com\"")});
    EXPECT_EQ(run.output["accounts"], Json::parse(R"([{"email":"mary@x.com"}])"));
    std::vector<std::string> targets;
    for (const Json& request : take_requests()) targets.push_back(request["method"].get<std::string>() + " " + request["target"].get<std::string>());
    ASSERT_EQ(targets.size(), 4u);
    EXPECT_EQ(targets[1], "POST /author/publications/a%2Fb/unpublish");
    EXPECT_EQ(targets[3], "GET /v1/admin/accounts?q=mary%40x.com");

    run = tool({QStringLiteral("call"), QStringLiteral("author_invitation_action"), QStringLiteral("\"i\""), QStringLiteral("\"drop\"")});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.output, (Json{{"error", "Unknown invitation action."}, {"status", nullptr}, {"retryAfter", nullptr}}));
    EXPECT_EQ(take_requests(), Json::array());
    for (const QStringList& wrong : {QStringList{QStringLiteral("call")}, QStringList{QStringLiteral("call"), QStringLiteral("no_such")},
                                     QStringList{QStringLiteral("call"), QStringLiteral("admin_account"), QStringLiteral("u1")},
                                     QStringList{QStringLiteral("call"), QStringLiteral("profile"), QStringLiteral("1")}}) {
        EXPECT_EQ(tool(wrong).exit_code, 2) << wrong.join(u' ').toStdString();
    }
}

TEST_F(AccounttoolTest, CallWorksTheMoneyRulesOverACatalogOfItsOwn) {
    struct Case {
        QStringList arguments;
        Json output;
    };
    const QString root = data_.app_folder() + QStringLiteral("/install");
    QDir().mkpath(root + QStringLiteral("/assets"));
    write_bytes(root + QStringLiteral("/assets/pricing-catalog.json"), R"({"products": [
        {"product_id": "tip", "display_name": "Tip", "description": "", "price_cents": 0, "currency": "EUR",
         "billing_type": "one_time", "scope": "account", "entitlement_type": "none", "duration_days": null,
         "active": true, "metadata": {"preset_cents": [100, 200, 300]}}],
        "policy": {"support_min_cents": 250, "support_max_cents": 1000, "author_share_bps": 7000, "platform_share_bps": 1500}})");
    const QString call = QStringLiteral("call");
    const Case cases[] = {
        {{call, QStringLiteral("money"), QStringLiteral("2.675")}, "2.68"},
        {{call, QStringLiteral("money"), QStringLiteral("\"-0.005\"")}, "-0.01"},
        {{call, QStringLiteral("money"), QStringLiteral("\" 99999999999999999999999999.994 \"")}, "99999999999999999999999999.99"},
        {{call, QStringLiteral("money"), QStringLiteral("\"1e26\"")}, {{"error", "Invalid money amount."}, {"status", nullptr}, {"retryAfter", nullptr}}},
        {{QStringLiteral("--root"), root, call, QStringLiteral("support_amount"), QStringLiteral("\"2.50\"")}, 250},
        {{QStringLiteral("--root"), root, call, QStringLiteral("support_amount"), QStringLiteral("2.49")},
         {{"error", "Support amount is outside the allowed range."}, {"status", nullptr}, {"retryAfter", nullptr}}},
        {{QStringLiteral("--root"), root, call, QStringLiteral("product"), QStringLiteral("\"tip\"")},
         Json::parse(R"({"product_id": "tip", "display_name": "Tip", "description": "", "price_cents": 0, "currency": "EUR",
             "billing_type": "one_time", "scope": "account", "entitlement_type": "none", "duration_days": null,
             "active": true, "metadata": {"preset_cents": [100, 200, 300]}})")},
        {{QStringLiteral("--root"), root, call, QStringLiteral("revenue_breakdown"), QStringLiteral("\"0.05\"")},
         Json::parse(R"({"gross": "0.05", "discount": "0.00", "taxes": "0.00", "processor_fees": "0.00", "refunds": "0.00",
             "chargebacks": "0.00", "net": "0.05", "evrelle_share": "0.01", "author_earnings": "0.04", "currency": "USD"})")},
    };
    for (const Case& c : cases) {
        const ToolRun run = tool(c.arguments);
        EXPECT_EQ(run.output, c.output) << c.arguments.join(u' ').toStdString() << " " << run.errors.toStdString();
        EXPECT_EQ(run.exit_code, c.output.is_object() && c.output.contains("error") ? 1 : 0);
    }
}

TEST_F(AccounttoolTest, PublishingCommandsSyncADraftAndPrintAnOperationsState) {
    ASSERT_EQ(tool({QStringLiteral("sign-in"), QStringLiteral("ann@example.com"), QStringLiteral("correct horse"),
                    QStringLiteral("--create")}).exit_code, 0);
    const QString book = QStringLiteral("8f14e45f-ceea-467f-a0e6-4a1b2c3d4e5f");
    const QString draft = data_.app_folder() + QStringLiteral("/draft.json");
    write_bytes(draft, R"({"workDetails": {"title": "The Salt Road"}, "manuscriptPath": "/home/ann/salt.pmq"})");

    ToolRun run = tool({QStringLiteral("publishing"), QStringLiteral("save-draft"), book, draft});
    ASSERT_EQ(run.exit_code, 0) << run.errors.toStdString();
    const Json revision = run.output["revision"];
    run = tool({QStringLiteral("publishing"), QStringLiteral("save-draft"), book, draft});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.output["status"], 409);
    run = tool({QStringLiteral("publishing"), QStringLiteral("load-draft"), book});
    EXPECT_EQ(run.output["draft"]["revision"], revision);
    EXPECT_FALSE(run.output["draft"].contains("manuscriptPath"));

    // The operation's state comes with the failure.
    verify_author_email();
    service_.fault(Json{{"path", "/v1/publishing/" + book.toStdString() + "/*"}, {"status", 200}, {"body", R"({"state": "processing"})"},
                        {"headers", {{"Content-Type", "application/json"}}}, {"times", 2}});
    const QString package = data_.app_folder() + QStringLiteral("/edition.pmr");
    evrelle::zip::Writer writer{evrelle::zip::EarliestTime{}};
    writer.add("manifest.json", QByteArray::fromStdString(Json{{"publicationId", book.toStdString()}, {"version", "v"}}.dump()));
    write_bytes(package, writer.finish());
    run = tool({QStringLiteral("publishing"), QStringLiteral("publish"), book, package, QStringLiteral("--operation"),
                QStringLiteral("0d9a3f2e-7b1c-4e8a-9f00-112233445566"), QStringLiteral("--revision"),
                QString::fromStdString(revision.dump())});
    EXPECT_EQ(run.exit_code, 1) << run.errors.toStdString();
    EXPECT_EQ(run.output["operationState"], "processing");
    EXPECT_TRUE(run.errors.contains(u"Uploading and validating the private Read edition…"));

    run = tool({QStringLiteral("publishing"), QStringLiteral("reason"), QStringLiteral("nospace"), QStringLiteral("--saved")});
    EXPECT_EQ(run.output, "Evrelle could not prepare this publication.\n\nReason: The disk is full. Free some space on the drive "
                          "that stores the manuscript and publishing draft, then retry.\n\nYour publishing settings are saved "
                          "locally. Publishing has not continued.");
}

}  // namespace
