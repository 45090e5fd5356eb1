// The hub over the real library loader and a real service: the administrator role reaches the hub
// only from the service's own answer, never from the offline copy, and records the author removed
// from the dashboard stay away.
#include "author_hub/hub/author_hub.h"

#include "support/account_client/hub_service.h"
#include "author_hub/loader.h"
#include "library/library_loader.h"
#include "author_hub/preferences.h"
#include "support/test_support.h"

#include <QPushButton>

namespace evrelle::author_hub {
namespace {

// These tests build a hub whose load callback runs the real asynchronous loader, then wait for
// each load to settle before reading the state. A refresh starts another load and needs its own
// settle().
class HubOverServiceTest : public testing::HubServiceTest {
protected:
    std::unique_ptr<AuthorHub> make(Projects local = {}) {
        AuthorHubCallbacks callbacks;
        // `local` is captured by value because the hub calls this again on every refresh, long
        // after make() has returned.
        callbacks.load_projects = [local]() -> ProjectsLoad { return library::load_projects_async(local); };
        auto hub = std::make_unique<AuthorHub>(callbacks);
        settle(*hub);
        return hub;
    }
    static void settle(AuthorHub& hub) { ASSERT_TRUE(testing::wait_until([&] { return !hub.load_pending(); }, 15000)); }
    // Looks at the sidebar entry, which is how the role shows to the author.
    static bool admin_shown(const AuthorHub& hub) {
        return hub.nav_buttons()[AuthorHub::PAGE_ADMIN]->isVisibleTo(&hub);
    }
};

TEST_F(HubOverServiceTest, RoleComesFromTheServiceAndNeverFromTheOfflineCopy) {
    sign_in(QStringLiteral("ann@example.com"));
    std::unique_ptr<AuthorHub> hub = make();
    EXPECT_EQ(hub->library_state(), "ready");
    EXPECT_FALSE(admin_shown(*hub));

    ASSERT_EQ(service_.grant_admin(QStringLiteral("ann@example.com")), 0);
    sign_in(QStringLiteral("ann@example.com"), false);  // the cached profile now carries the role too
    hub->refresh();
    settle(*hub);
    EXPECT_TRUE(admin_shown(*hub));
    EXPECT_TRUE(hub->admin_authorized());

    // With the account request failing, the hub falls back to the cached profile, marked offline.
    // That copy names an administrator too, yet the role must go.
    service_.fault(Json{{"path", "/v1/account"}, {"status", 503}, {"body", ""}});
    hub->refresh();
    settle(*hub);
    EXPECT_EQ(hub->library_state(), "error");
    EXPECT_EQ(hub->account()["offline"], true);
    EXPECT_FALSE(admin_shown(*hub));
    EXPECT_FALSE(hub->admin_authorized());
}

TEST_F(HubOverServiceTest, RecordsRemovedFromTheDashboardStayAway) {
    const Json account = sign_in(QStringLiteral("ann@example.com"));
    ProjectPtr publication = make_project(QStringLiteral("p1"), QStringLiteral("Cloud"));
    publication->remote_id = QStringLiteral("pub-1");
    ProjectPtr beta = make_project(QStringLiteral("b1"), QStringLiteral("Beta"));
    // This record has no remote id, so its removal is matched by project id, while a publication's
    // is matched by remote id.
    beta->extra["cloud_beta"] = true;
    ProjectPtr kept = make_project(QStringLiteral("pub-2-local"), QStringLiteral("Kept"));
    kept->remote_id = QStringLiteral("pub-2");
    OrderedJson removed = OrderedJson::object();
    // "publication:" with nothing after it must match no record. The project "local" has an empty
    // remote id and still has to be shown.
    removed["debugRemovedCloudProjects"] = {"publication:pub-1", "beta:b1", "publication:"};
    preferences::save(account, removed);

    std::unique_ptr<AuthorHub> hub = make({publication, beta, kept, make_project(QStringLiteral("local"), QStringLiteral("Local"))});
    QStringList shown;
    for (const ProjectPtr& record : hub->projects()) shown << record->project_id;
    // The surviving records also keep the order in which they were given.
    EXPECT_EQ(shown, (QStringList{"pub-2-local", "local"}));
}

}  // namespace
}  // namespace evrelle::author_hub
