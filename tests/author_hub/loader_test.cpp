#include "author_hub/loader.h"

#include "accounts/account_client.h"
#include "author_hub/hub_service.h"
#include "author_hub/preferences.h"
#include "common/error.h"
#include "common/reading_edition.h"

#include <QThread>

namespace evrelle::author_hub {
namespace {

Projects local_records() {
    Projects records{make_project(QStringLiteral("p1"), QStringLiteral("Local Book"))};
    records[0]->manuscript_path = QStringLiteral("/books/local.evr");
    return records;
}

AuthorLibrary finish(PendingLoad& pending) {
    pending.result.waitForFinished();
    return pending.result.result();
}

class LoaderTest : public testing::HubServiceTest {};

TEST_F(LoaderTest, SignedOutShowsNothingAndAsksForSignIn) {
    const Projects local = local_records();
    PendingLoad pending = load_projects_async(local);
    EXPECT_TRUE(pending.initial_projects.empty());
    const AuthorLibrary library = finish(pending);
    EXPECT_EQ(library.state, "auth");
    EXPECT_EQ(library.beta_state, "partial");
    EXPECT_EQ(library.message, SIGN_IN_MESSAGE);
    EXPECT_TRUE(library.projects.empty());
    EXPECT_EQ(library.account, Json::object());
    const std::optional<AuthorLibrary> interim = pending.dashboard_updates->take();
    ASSERT_TRUE(interim);
    EXPECT_EQ(interim->beta_state, "loading");
    EXPECT_FALSE(pending.dashboard_updates->take());
}

TEST_F(LoaderTest, SignedInPushesThePendingProfileAndSummarises) {
    const Json account = sign_in(QStringLiteral("ann@example.com"));
    ASSERT_EQ(service_.grant_admin(QStringLiteral("ann@example.com")), 0);
    preferences::save_profile(account, Json{{"name", "Ann Lee"}});
    const Projects local = local_records();
    PendingLoad pending = load_projects_async(local);
    ASSERT_EQ(pending.initial_projects.size(), 1u);
    EXPECT_NE(pending.initial_projects[0], local[0]);  // copies: the worker never shares a record
    const AuthorLibrary library = finish(pending);
    EXPECT_EQ(library.state, "ready");
    EXPECT_EQ(library.beta_state, "partial");
    EXPECT_EQ(library.message, "");
    ASSERT_EQ(library.projects.size(), 1u);
    EXPECT_EQ(library.projects[0]->manuscript_path, "/books/local.evr");
    const Json& summary = library.account;
    EXPECT_EQ(json_text(summary, "accountId"), json_text(account, "accountId"));
    EXPECT_EQ(json_text(summary, "authorName"), "Ann Lee");
    EXPECT_EQ(json_text(summary["authorProfile"], "name"), "Ann Lee");
    EXPECT_EQ(summary["signedIn"], true);
    EXPECT_EQ(summary["emailVerified"], true);
    EXPECT_EQ(summary["cloudReady"], false);
    EXPECT_EQ(summary["administrative"], true);
    EXPECT_FALSE(to_sorted(preferences::load(account)).value("profilePending", true));
}

TEST_F(LoaderTest, ALocalBookTheAccountPublishedIsListedAsPublished) {
    sign_in(QStringLiteral("ann@example.com"));
    Projects local = local_records();
    local.push_back(make_project(QStringLiteral("p2"), QStringLiteral("Pulled Book")));
    const QString published = reading_edition::publication_id(QStringLiteral("p1"));
    const QString pulled = reading_edition::publication_id(QStringLiteral("p2"));
    service_.fault(Json{{"path", "/author/publications"},
                        {"status", 200},
                        {"body", Json{{"publications",
                                       {{{"publicationId", published.toStdString()}, {"status", "published"}},
                                        {{"publicationId", pulled.toStdString()}, {"status", "unpublished"}}}},
                                      {"nextCursor", nullptr}}
                                     .dump()}});
    PendingLoad pending = load_projects_async(local);
    const AuthorLibrary library = finish(pending);
    ASSERT_EQ(library.projects.size(), 2u);
    EXPECT_EQ(library.projects[0]->remote_id, published);
    EXPECT_EQ(library.projects[0]->status, AuthorProjectStatus::PUBLISHED);
    EXPECT_TRUE(library.projects[1]->remote_id.isEmpty());
    EXPECT_EQ(library.projects[1]->status, AuthorProjectStatus::DRAFT);
    // The caller's records stay as they were.
    EXPECT_TRUE(local[0]->remote_id.isEmpty());
}

TEST_F(LoaderTest, ServiceFailureGivesTheOfflineSummaryWithoutAdministration) {
    sign_in(QStringLiteral("ann@example.com"));
    ASSERT_EQ(service_.grant_admin(QStringLiteral("ann@example.com")), 0);
    sign_in(QStringLiteral("ann@example.com"), false);  // the cached profile now knows the role
    service_.fault(Json{{"path", "/v1/account"}, {"status", 503}, {"body", ""}});
    const AuthorLibrary library = load_projects(local_records());
    EXPECT_EQ(library.state, "error");
    EXPECT_EQ(library.message, CLOUD_UNAVAILABLE_MESSAGE);
    EXPECT_EQ(library.projects.size(), 1u);
    EXPECT_EQ(library.account["offline"], true);
    EXPECT_EQ(library.account["signedIn"], true);
    EXPECT_FALSE(library.account.contains("administrative"));
}

TEST_F(LoaderTest, ProfilePushAnswersOnlyForTheSameAccount) {
    const Json account = sign_in(QStringLiteral("ann@example.com"));
    preferences::save_profile(account, Json{{"name", "Ann"}, {"bio", "Pushed"}});
    const auto push = [](const Json& summary) {
        QFuture<std::optional<Json>> future = sync_profile_async(summary);
        future.waitForFinished();
        return future.result();
    };
    EXPECT_FALSE(push(Json::object()));
    EXPECT_FALSE(push(Json{{"accountId", "someone-else"}}));
    const std::optional<Json> synced = push(Json{{"accountId", json_text(account, "accountId").toStdString()}});
    ASSERT_TRUE(synced);
    EXPECT_EQ(json_text(*synced, "bio"), "Pushed");
    // Still pending after a refused upload: nothing to apply.
    preferences::save_profile(account, Json{{"bio", "Refused"}});
    service_.fault(Json{{"path", "/v1/account/author-profile"}, {"status", 500}, {"body", ""}});
    EXPECT_FALSE(push(Json{{"accountId", json_text(account, "accountId").toStdString()}}));
}

TEST_F(LoaderTest, TheCloudResetTrustsOnlyAnAnswerForItsOwnRequest) {
    sign_in(QStringLiteral("ann@example.com"));
    ASSERT_EQ(service_.grant_admin(QStringLiteral("ann@example.com")), 0);
    accounts::EvrelleAccountClient client = accounts::account_client();
    const QString ann = json_text(client.profile()["account"], "accountId");
    const QString id = QStringLiteral("6f1c2a3e-8b4d-4c5e-9f60-718293a4b5c6");
    const auto failure = [&](const QString& account) -> QString {
        try {
            reset_cloud(client, account, id);
            return {};
        } catch (const Error& error) {
            return error.message();
        }
    };
    const QString invalid = QStringLiteral("The cloud reset returned an invalid response.");
    for (const Json& answer : {Json{{"requestId", "00000000-0000-4000-8000-000000000000"}, {"state", "complete"}},
                               Json{{"requestId", id.toStdString()}, {"state", "done"}}, Json::array()}) {
        service_.fault(Json{{"path", "/v1/author/debug-reset"}, {"status", 200}, {"body", answer.dump()}});
        EXPECT_EQ(failure(ann), invalid) << answer.dump();
    }
    service_.reset();
    EXPECT_EQ(failure(QStringLiteral("someone-else")), QStringLiteral("Account changed. Sign in with the account that started the reset."));
    EXPECT_FALSE(saw_request(QStringLiteral("debug-reset")));
    // The real service answers "running" first, then "complete".
    EXPECT_EQ(failure(ann), QString());
}

class UnverifiedLoaderTest : public testing::HubServiceTest {
protected:
    UnverifiedLoaderTest() : HubServiceTest(false) {}
};

TEST_F(UnverifiedLoaderTest, UnverifiedShowsLocalRecordsAndAsksForVerification) {
    sign_in(QStringLiteral("new@example.com"));
    const AuthorLibrary library = load_projects(local_records());
    EXPECT_EQ(library.state, "auth");
    EXPECT_EQ(library.message, VERIFY_MESSAGE);
    EXPECT_EQ(library.projects.size(), 1u);
    EXPECT_EQ(library.account["emailVerified"], false);
}

}  // namespace
}  // namespace evrelle::author_hub
