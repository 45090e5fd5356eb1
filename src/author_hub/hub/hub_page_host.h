#pragma once
// The hub as its own pages see it (Settings, Account, the top bar, the Dashboard's banner), and
// as the pages of later subsystems find it: one per hub, a child of it.

#include "author_hub/hub/author_hub.h"
#include "author_hub/pages/hub_host.h"

#include <QObject>
#include <QPointer>

namespace evrelle::author_hub {

class HubAccount;
class HubSettings;
class AuthorTopBar;
class DashboardHero;

class HubPageHost : public QObject, public HubHost {
public:
    explicit HubPageHost(AuthorHub& hub);

    QWidget& window_widget() override;
    shell::MainWindow* main_window() override;
    const Registry& registry() const override;
    shell::Prompts& prompts() override;
    const AuthorHubCallbacks& callbacks() const override;
    const Projects& projects() const override;
    std::vector<NavigationEntry> navigation() const override;
    bool admin_authorized() const override;
    Json saved_readers() const override;
    QImage dashboard_asset(const QString& name) const override;
    void show_page(int index) override;
    void manage_project(const ProjectPtr& project) override;
    void exit_requested() override;
    void refresh() override;
    void refresh_profile(bool sync) override;
    int& profile_identity_epoch() override;
    HubSettings& settings_page() override;
    HubAccount* account_page() override;
    AuthorTopBar* top_bar() override;
    DashboardHero* dashboard_hero() override;
    void set_insights_navigation(bool) override;

    AuthorHub& hub() { return hub_; }

    QPointer<HubSettings> settings;
    QPointer<HubAccount> account;
    QPointer<AuthorTopBar> bar;
    QPointer<DashboardHero> hero;

private:
    AuthorHub& hub_;
};

// The hub's one page host, made on first use.
HubPageHost& host_of(AuthorHub& hub);

}  // namespace evrelle::author_hub
