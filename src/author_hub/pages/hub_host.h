#pragma once

#include "author_hub/records.h"
#include "common/json.h"

#include <QImage>
#include <QString>
#include <vector>

class QWidget;

namespace evrelle {
class Registry;
}
namespace evrelle::shell {
class MainWindow;
class Prompts;
}

namespace evrelle::author_hub {

class AuthorTopBar;
class DashboardHero;
class HubAccount;
class HubSettings;

// The hub's pages in stack order; the index is also the place of the page's navigation button.
inline constexpr int PAGE_HOME = 0;
inline constexpr int PAGE_BOOKS = 1;
inline constexpr int PAGE_BETAS = 2;
inline constexpr int PAGE_FORMAT = 3;
inline constexpr int PAGE_PUBLISH = 4;
inline constexpr int PAGE_QUERY = 5;
inline constexpr int PAGE_ACCOUNT = 6;
inline constexpr int PAGE_SETTINGS = 7;
inline constexpr int PAGE_INSIGHTS = 8;
inline constexpr int PAGE_ADMIN = 9;

// A navigation button of the hub as the top bar's search sees it.
struct NavigationEntry {
    QString text;
    int index = 0;
};

// What the top bar, the Account and Settings pages and the banner ask of the hub that holds them,
// so that they never name the hub's class. Every member is called on the interface thread.
class HubHost {
public:
    virtual ~HubHost() = default;

    // The widget dialogs open over and the account dialog takes as its window.
    virtual QWidget& window_widget() = 0;
    // The main window of the hub, when it has one (the Publish hooks take it).
    virtual shell::MainWindow* main_window() = 0;
    virtual const Registry& registry() const = 0;
    virtual shell::Prompts& prompts() = 0;
    virtual const AuthorHubCallbacks& callbacks() const = 0;

    virtual const Projects& projects() const = 0;
    virtual std::vector<NavigationEntry> navigation() const = 0;
    virtual bool admin_authorized() const = 0;
    // The reader journal's saved readers ({id, name, email}); empty without a journal.
    virtual Json saved_readers() const = 0;
    // A packaged artwork of the author dashboard by name; a null image when there is none.
    virtual QImage dashboard_asset(const QString& name) const = 0;

    virtual void show_page(int index) = 0;
    virtual void manage_project(const ProjectPtr& project) = 0;
    virtual void exit_requested() = 0;
    // Reloads the library from the host.
    virtual void refresh() = 0;
    // Hands the held account to the pages again and, when asked, syncs the profile.
    virtual void refresh_profile(bool sync) = 0;
    // The counter the profile sync checks before it applies a result.
    virtual int& profile_identity_epoch() = 0;
    // The Settings page, keeper of the hub's account and of the identity operations.
    virtual HubSettings& settings_page() = 0;
    // The Account page and the top bar, when the hub holds them; the Settings page hands them
    // every account change.
    virtual HubAccount* account_page() = 0;
    virtual AuthorTopBar* top_bar() = 0;
    // The Dashboard's welcome banner, when the hub shows one.
    virtual DashboardHero* dashboard_hero() = 0;
    // Whether the Insights page draws manuscript navigation; nothing without an Insights page.
    virtual void set_insights_navigation(bool on) = 0;
};

}  // namespace evrelle::author_hub
