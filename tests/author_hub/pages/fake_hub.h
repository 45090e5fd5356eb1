/*
 * Pages call the hub through HubHost, and this version answers from plain public members that
 * tests set beforehand or inspect afterwards. Requests such as show_page() or refresh() are only
 * noted down, while refresh_profile() also hands the current account back to the settings page.
 * The real pages are built in the constructor as children of one window, so a change in one can
 * reach the others through the hub.
 */
#pragma once
// A stand-in hub for the hub's own pages: it records what the pages ask of it and holds the
// Settings page, the Account page, the top bar and the Dashboard banner as the hub does.

#include "author_hub/pages/banner.h"
#include "author_hub/pages/hub_account.h"
#include "author_hub/pages/hub_host.h"
#include "author_hub/pages/hub_settings.h"
#include "author_hub/pages/top_bar.h"
#include "common/registry.h"
#include "support/prompts/scripted_prompts.h"
#include "support/service/data_folder.h"

#include <QWidget>
#include <vector>

namespace evrelle::author_hub {

class FakeHub : public HubHost {
public:
    // The members below are ready before this body runs, but the page pointers stay null until
    // their line is reached. A page's constructor must therefore not ask the hub for a page made
    // after it; settings_page() would dereference null.
    explicit FakeHub(AuthorHubCallbacks callbacks = {}) : callbacks_(std::move(callbacks)) {
        banner_art = QImage(300, 100, QImage::Format_RGB32);
        banner_art.fill(QColor("#336699"));
        const QStringList texts{"Dashboard", "My Books", "Beta Reading", "Formatter", "Publish",
                                "Query",     "Account",  "Settings",     "Insights",  "Admin"};
        for (int i = 0; i < texts.size(); ++i) nav.push_back({texts[i], i});
        window.resize(1200, 800);
        settings = new HubSettings(*this, &window);
        hero = new DashboardHero(*this, &window);
        hero->resize(900, 180);
        account = new HubAccount(*this, &window);
        bar = new AuthorTopBar(*this, &window);
    }

    QWidget& window_widget() override { return window; }
    shell::MainWindow* main_window() override { return nullptr; }
    const Registry& registry() const override { return registry_; }
    shell::Prompts& prompts() override { return prompts_; }
    const AuthorHubCallbacks& callbacks() const override { return callbacks_; }
    const Projects& projects() const override { return projects_; }
    std::vector<NavigationEntry> navigation() const override { return nav; }
    bool admin_authorized() const override { return admin; }
    Json saved_readers() const override { return readers; }
    QImage dashboard_asset(const QString& name) const override {
        // Any other asset name yields a null image.
        return name == QLatin1String("hero_banner") ? banner_art : QImage();
    }
    void show_page(int index) override { shown_pages.push_back(index); }
    void manage_project(const ProjectPtr& project) override { managed.push_back(project); }
    void exit_requested() override { ++exits; }
    void refresh() override { ++refreshes; }
    void refresh_profile(bool sync) override {
        profile_refreshes.push_back(sync);
        // Setting the same account again imitates a reload: the pages read their preferences anew,
        // with no change of identity.
        settings->set_account(settings->account);
    }
    // Returned by reference so that the settings page can advance the number and tests can read it
    // in epoch.
    int& profile_identity_epoch() override { return epoch; }
    HubSettings& settings_page() override { return *settings; }
    HubAccount* account_page() override { return account; }
    AuthorTopBar* top_bar() override { return bar; }
    DashboardHero* dashboard_hero() override { return hero; }
    void set_insights_navigation(bool on) override { insights.push_back(on); }

    // Declared first, so the data folder exists before the pages are built and outlives them.
    testing::ScopedDataFolder data;
    test_support::ScriptedPrompts prompts_;
    Registry registry_;
    AuthorHubCallbacks callbacks_;
    Projects projects_;
    std::vector<NavigationEntry> nav;
    bool admin = false;
    Json readers = Json::array();
    QImage banner_art;

    std::vector<int> shown_pages;
    std::vector<ProjectPtr> managed;
    int exits = 0;
    int refreshes = 0;
    std::vector<bool> profile_refreshes;
    int epoch = 0;
    std::vector<bool> insights;

    // Owns the pages through Qt's parent relation. It is declared after the records and settings
    // above so that it is destroyed before them, while the pages can still reach the hub. The
    // pointers below own nothing.
    QWidget window;
    HubSettings* settings = nullptr;
    DashboardHero* hero = nullptr;
    HubAccount* account = nullptr;
    AuthorTopBar* bar = nullptr;
};

// The usual account for tests. Its id also selects the preferences folder, so tests read stored
// data back with the same value.
inline const Json SIGNED_IN = {{"accountId", "acct-1"}, {"email", "ann@example.com"}, {"signedIn", true}};

}  // namespace evrelle::author_hub
