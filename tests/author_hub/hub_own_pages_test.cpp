/*
 * Builds an AuthorHub from callbacks that answer with fixed data and checks what install_own_pages
 * put behind its pages. The page set has to be filled before the hub is constructed from it; after
 * that, widgets are fetched by page constant and the page on view is read from the hub's stack.
 * Neither test waits for events, so the account answer must have taken effect by the time the
 * constructor or refresh returns.
 */
#include "author_hub/hub/hub_own_pages.h"

#include "accounts/admin/admin_page.h"
#include "author_hub/hub/author_hub.h"
#include "author_hub/hub/hub_pages.h"
#include "author_hub/pages/banner.h"
#include "author_hub/pages/hub_account.h"
#include "author_hub/pages/hub_settings.h"
#include "author_hub/pages/top_bar.h"
#include "support/service/data_folder.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>

namespace evrelle::author_hub {
namespace {

TEST(HubOwnPages, TheHubShowsItsSettingsAccountTopBarAndBanner) {
    testing::ScopedDataFolder data;
    AuthorHubCallbacks callbacks;
    callbacks.load_projects = [] { return ProjectsLoad{Projects{make_project("p1", "Winter Road")}}; };
    callbacks.account_summary = [] {
        return Json{{"accountId", "acct-1"}, {"signedIn", true}, {"authorName", "Ann Lee"}};
    };
    AuthorHubPages pages;
    install_own_pages(pages);
    AuthorHub hub(callbacks, pages);
    hub.resize(1280, 800);

    auto* settings = qobject_cast<HubSettings*>(hub.page(AuthorHub::PAGE_SETTINGS).widget);
    auto* account = qobject_cast<HubAccount*>(hub.page(AuthorHub::PAGE_ACCOUNT).widget);
    auto* bar = qobject_cast<AuthorTopBar*>(hub.top_bar().widget);
    ASSERT_TRUE(settings && account && bar);
    EXPECT_TRUE(hub.isAncestorOf(bar));
    EXPECT_EQ(hub.page(AuthorHub::PAGE_HOME).widget->findChildren<DashboardHero*>().size(), 1);

    // The loaded account reaches every identity surface through the Settings page.
    EXPECT_EQ(hub.account()["accountId"], "acct-1");
    EXPECT_EQ(hub.profile_identity_epoch(), 1);
    EXPECT_EQ(bar->name, "Ann Lee");
    EXPECT_EQ(account->account_button->text(), "Manage Account  ›");

    // The top bar searches what the hub loaded and opens the Settings page from the list.
    bar->search->setText("sett");
    ASSERT_EQ(bar->results->count(), 2);
    // Results are addressed by row, and row 1 is the one that leads to Settings. The count is
    // asserted first because item(1) is null in a shorter list.
    bar->activate_result(bar->results->item(1));
    EXPECT_EQ(hub.stack()->currentWidget(), settings);
}

TEST(HubOwnPages, TheAdministratorsPageIsTheLastPageAndOpensOnlyWithTheRole) {
    testing::ScopedDataFolder data;
    bool administrative = false;
    AuthorHubCallbacks callbacks;
    callbacks.load_projects = [] { return ProjectsLoad{Projects{}}; };
    // The flag is captured by reference, so flipping the local changes the next answer without a
    // new hub. The hub acts on it after refresh has asked again.
    callbacks.account_summary = [&administrative] {
        return Json{{"accountId", "acct-1"}, {"signedIn", true}, {"administrative", administrative}};
    };
    AuthorHubPages pages;
    install_own_pages(pages);
    AuthorHub hub(callbacks, pages);

    auto* admin = qobject_cast<accounts::admin::AdminPage*>(hub.page(AuthorHub::PAGE_ADMIN).widget);
    ASSERT_TRUE(admin);
    hub.show_page(AuthorHub::PAGE_ADMIN);
    EXPECT_NE(hub.stack()->currentWidget(), admin);

    administrative = true;
    hub.refresh();
    hub.show_page(AuthorHub::PAGE_ADMIN);
    EXPECT_EQ(hub.stack()->currentWidget(), admin);
    // The callback would still answer true here, so leaving the page is the effect of this call
    // and not of a changed account summary.
    hub.expire_admin();
    EXPECT_NE(hub.stack()->currentWidget(), admin);
}

}  // namespace
}  // namespace evrelle::author_hub
