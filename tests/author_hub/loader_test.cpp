/*
 * Runs the hub's background calls against a scripted account service. The fixture supplies
 * service_, which answers as the real service would until fault() queues replies for a path. One
 * test covers the profile upload, and the other two cover reset_cloud(), which repeats its request
 * until the service reports "complete". Pauses and time are injected, so the waiting rules are
 * checked without real waiting.
 */
#include "author_hub/loader.h"

#include "accounts/account_client.h"
#include "accounts/account_error.h"
#include "support/account_client/hub_service.h"
#include "author_hub/preferences.h"
#include "common/error.h"

#include <QThread>

namespace evrelle::author_hub {
namespace {

class LoaderTest : public testing::HubServiceTest {};

TEST_F(LoaderTest, ProfilePushAnswersOnlyForTheSameAccount) {
    const Json account = sign_in(QStringLiteral("ann@example.com"));
    // Saving marks the profile as waiting for upload, so there is something for the push to send.
    preferences::save_profile(account, Json{{"name", "Ann"}, {"bio", "Pushed"}});
    const auto push = [](const Json& summary) {
        QFuture<std::optional<Json>> future = sync_profile_async(summary);
        future.waitForFinished();
        return future.result();
    };
    // A summary without an account id, or with another account's id, yields an empty optional even
    // though an upload is waiting.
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
    // Returns the error's message, or an empty string when the reset succeeds, so success and
    // failure can be compared the same way.
    const auto failure = [&](const QString& account) -> QString {
        try {
            reset_cloud(client, account, id);
            return {};
        } catch (const Error& error) {
            return error.message();
        }
    };
    const QString invalid = QStringLiteral("The cloud reset returned an invalid response.");
    // Each answer breaks one condition: a foreign request id with a good state, the right id with
    // an unknown state, and JSON that is no object.
    for (const Json& answer : {Json{{"requestId", "00000000-0000-4000-8000-000000000000"}, {"state", "complete"}},
                               Json{{"requestId", id.toStdString()}, {"state", "done"}}, Json::array()}) {
        service_.fault(Json{{"path", "/v1/author/debug-reset"}, {"status", 200}, {"body", answer.dump()}});
        EXPECT_EQ(failure(ann), invalid) << answer.dump();
    }
    // Clears the recorded requests too; otherwise the debug-reset calls of the loop above would
    // still be found below.
    service_.reset();
    EXPECT_EQ(failure(QStringLiteral("someone-else")), QStringLiteral("Account changed. Sign in with the account that started the reset."));
    // The account is compared before anything is sent, so a mismatch leaves no trace at the
    // service.
    EXPECT_FALSE(saw_request(QStringLiteral("debug-reset")));
    // The real service answers "running" first, then "complete"; the documents are asked of that reset alone.
    EXPECT_EQ(failure(ann), QString());
    EXPECT_TRUE(saw_request(QStringLiteral("/v1/reader/purges?requestId=") + id));
}

TEST_F(LoaderTest, TheCloudResetWaitsBetweenAnswersAndRenewsItsToken) {
    sign_in(QStringLiteral("ann@example.com"));
    ASSERT_EQ(service_.grant_admin(QStringLiteral("ann@example.com")), 0);
    accounts::EvrelleAccountClient client = accounts::account_client();
    const QString ann = json_text(client.profile()["account"], "accountId");
    const QString id = QStringLiteral("6f1c2a3e-8b4d-4c5e-9f60-718293a4b5c6");
    const std::string running = Json{{"requestId", id.toStdString()}, {"state", "running"}}.dump();
    // A slow service: every pause also lets 400 s pass, so the hour-long token must be renewed.
    double clock = 0;
    std::vector<double> pauses;
    // The first function tells the time in seconds, the second performs a pause and returns
    // whether to carry on.
    const ResetPacing fake{[&] { return clock; }, [&](double seconds) {
                               pauses.push_back(seconds);
                               clock += seconds + 400;
                               return true;
                           }};
    const auto tokens = [&] {
        int count = 0;
        // Counts the token requests since the last service_.reset().
        for (const Json& request : service_.requests())
            if (json_text(request, "target").contains(QStringLiteral("/v1/token"))) ++count;
        return count;
    };
    service_.reset();
    // A "running" answer may name its own pause.
    service_.fault(Json::array({Json{{"path", "/v1/author/debug-reset"},
                                     {"status", 200},
                                     {"headers", {{"Retry-After", "3"}}},
                                     {"body", running},
                                     {"times", 1}},
                                Json{{"path", "/v1/author/debug-reset"}, {"status", 200}, {"body", running}, {"times", 5}},
                                Json{{"path", "/v1/author/debug-reset"}, {"status", 503}, {"body", ""}, {"times", 2}},
                                Json{{"path", "/v1/author/debug-reset"},
                                     {"status", 429},
                                     {"headers", {{"Retry-After", "90"}}},
                                     {"body", ""}}}));
    EXPECT_NO_THROW(reset_cloud(client, ann, id, fake));
    // Then the real service: "running" once more, then "complete".
    EXPECT_EQ(pauses, (std::vector<double>{3, 0.5, 1, 2, 4, 5, 0.25, 0.5, 60, 5}));
    // Ten pauses move the clock by 10 × 400 + 81.25 = 4081.25 s, which is past the hour.
    EXPECT_GE(tokens(), 3);  // the first, and renewals as the hour passed

    // Six busy answers in a row end the attempt with the service's sentence.
    service_.reset();
    service_.fault(Json{{"path", "/v1/author/debug-reset"}, {"status", 503}, {"body", ""}, {"times", 6}});
    pauses.clear();
    try {
        reset_cloud(client, ann, id, fake);
        ADD_FAILURE() << "a sixth busy answer is not waited out";
    } catch (const accounts::AccountError& failure) {
        EXPECT_EQ(failure.status, 503);
    }
    // The sixth answer throws before any pause, so only the waits after the first five are
    // counted.
    EXPECT_EQ(pauses.size(), std::size_t(DEBUG_RESET_BUSY_RETRIES));

    // A program that quits stops waiting at once.
    service_.reset();
    service_.fault(Json{{"path", "/v1/author/debug-reset"}, {"status", 200}, {"body", running}});
    // A pause function that returns false stands for the quitting program; the reset then throws
    // instead of asking again.
    EXPECT_THROW(reset_cloud(client, ann, id, ResetPacing{[] { return 0.0; }, [](double) { return false; }}), Error);
}

}  // namespace
}  // namespace evrelle::author_hub
