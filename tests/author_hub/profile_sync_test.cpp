/*
 * Checks how an author profile saved on this computer reaches the account service. Saving a
 * profile stores it with a pending flag, and syncing sends it and clears the flag only if the
 * stored profile is still the one that was sent. The tests cover a plain upload, an edit made
 * during a slow upload, and uploads that are refused or find no service.
 */
#include "author_hub/preferences.h"

#include "support/account_client/hub_service.h"

#include <QThread>
#include <thread>

namespace evrelle::author_hub {
namespace {

namespace prefs = preferences;

class ProfileSyncTest : public testing::HubServiceTest {
protected:
    bool pending(const Json& account) { return to_sorted(prefs::load(account)).value("profilePending", false); }
    // Asks the service through a new client, so the name is what the service holds and not the
    // local copy.
    QString served_name() {
        accounts::EvrelleAccountClient client = accounts::account_client();
        return json_text(json_member(client.profile()["account"], "authorProfile", null_json()), "name");
    }
};

TEST_F(ProfileSyncTest, UploadClearsThePendingFlagOnlyForTheProfileSent) {
    const Json account = sign_in(QStringLiteral("ann@example.com"));
    accounts::EvrelleAccountClient client = accounts::account_client();

    // Nothing pending: the service's copy, nothing sent.
    service_.reset();
    prefs::sync_profile(account, client);
    EXPECT_FALSE(saw_request(QStringLiteral("author-profile")));

    // A flag without a profile counts as nothing pending.
    prefs::save(account, OrderedJson{{"profilePending", true}});
    prefs::sync_profile(account, client);
    EXPECT_FALSE(saw_request(QStringLiteral("author-profile")));

    prefs::save_profile(account, Json{{"name", "Ann Lee"}});
    EXPECT_EQ(json_text(prefs::sync_profile(account, client), "name"), "Ann Lee");
    EXPECT_FALSE(pending(account));
    EXPECT_EQ(served_name(), "Ann Lee");
}

TEST_F(ProfileSyncTest, AnEditSavedDuringADelayedUploadStaysPending) {
    const Json account = sign_in(QStringLiteral("ann@example.com"));
    prefs::save_profile(account, Json{{"name", "First"}});
    service_.fault(Json{{"path", "/v1/account/author-profile"}, {"delaySeconds", 2}});
    service_.reset();
    Json synced;
    // The thread builds its own client and shares only account and synced by reference, so both
    // must outlive the join.
    std::thread worker([&] {
        accounts::EvrelleAccountClient client = accounts::account_client();
        synced = prefs::sync_profile(account, client);
    });
    // Waits at most 300 times 10 ms, about three seconds, for the upload to start. The two-second
    // delay then leaves room to save again before the reply.
    for (int i = 0; i < 300 && !saw_request(QStringLiteral("author-profile")); ++i) QThread::msleep(10);
    prefs::save_profile(account, Json{{"name", "Second"}});
    worker.join();
    EXPECT_EQ(json_text(synced, "name"), "First");
    EXPECT_TRUE(pending(account));
    EXPECT_EQ(json_text(prefs::author_profile(account), "name"), "Second");
}

TEST_F(ProfileSyncTest, FailedUploadsKeepTheProfilePending) {
    const Json account = sign_in(QStringLiteral("ann@example.com"));
    prefs::save_profile(account, Json{{"name", "Kept"}});

    service_.fault(Json{{"path", "/v1/account/author-profile"}, {"status", 401}, {"body", ""}});
    accounts::EvrelleAccountClient refused = accounts::account_client();
    EXPECT_EQ(json_text(prefs::sync_profile(account, refused), "name"), "Kept");
    EXPECT_TRUE(pending(account));
    EXPECT_FALSE(refused.signed_in());  // a 401 ends the login

    sign_in(QStringLiteral("ann@example.com"), false);
    // Made while the service still runs, after a new sign-in, so the only failure left to meet is
    // the stopped service.
    accounts::EvrelleAccountClient offline = accounts::account_client();
    service_.stop();
    EXPECT_EQ(json_text(prefs::sync_profile(account, offline), "name"), "Kept");
    EXPECT_TRUE(pending(account));
}

}  // namespace
}  // namespace evrelle::author_hub
