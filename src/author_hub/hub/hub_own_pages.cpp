/*
 * Supplies the built-in settings, account, top bar, administrator and dashboard pages, and the
 * host object through which pages reach the hub and its window. install_own_pages fills only the
 * slots still empty, so builders of one's own must be set before it runs. The builders run later,
 * each with the hub it builds for; all but the administrator's fetch that hub's single HubPageHost
 * and record their widget in it. Afterwards the hub drives a page through the callbacks in its
 * HubPage, while the host mostly forwards calls to the hub.
 */
#include "author_hub/hub/hub_own_pages.h"

#include "author_hub/hub/hub_page_host.h"

#include "accounts/admin/admin_page.h"
#include "author_hub/hub/author_hub.h"
#include "author_hub/hub/hub_pages.h"
#include "author_hub/pages/banner.h"
#include "author_hub/pages/hub_account.h"
#include "author_hub/pages/hub_host.h"
#include "author_hub/pages/hub_settings.h"
#include "author_hub/pages/top_bar.h"
#include "common/registry.h"
#include "publish/publish_hooks.h"
#include "shell/command_registry.h"
#include "shell/main_window.h"
#include "shell/prompts.h"
#include "theme/dashboard_artwork.h"

#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace evrelle::author_hub {

// The pages name the hub's pages by the same numbers as the hub.
static_assert(PAGE_HOME == AuthorHub::PAGE_HOME && PAGE_ACCOUNT == AuthorHub::PAGE_ACCOUNT &&
              PAGE_SETTINGS == AuthorHub::PAGE_SETTINGS && PAGE_ADMIN == AuthorHub::PAGE_ADMIN);

// The hub is the parent, so it deletes the host with itself. host_of searches by this object name;
// if the two differ, each call would make another host with its own empty page pointers.
HubPageHost::HubPageHost(AuthorHub& hub) : QObject(&hub), hub_(hub) { setObjectName(QStringLiteral("HubPageHost")); }

// QWidget::window() gives the widget itself when it has no parent, so there is a widget to return
// even for a hub that stands alone.
QWidget& HubPageHost::window_widget() { return *hub_.window(); }
// Null when the hub does not sit in the main window, so callers have to check it.
shell::MainWindow* HubPageHost::main_window() { return qobject_cast<shell::MainWindow*>(hub_.window()); }
const Registry& HubPageHost::registry() const {
    const auto* window = qobject_cast<const shell::MainWindow*>(hub_.window());
    // Outside the main window the empty registry stands in, so callers get a registry either way.
    return window ? window->registry() : Registry::empty();
}
shell::Prompts& HubPageHost::prompts() { return shell::prompts_for(&hub_); }
const AuthorHubCallbacks& HubPageHost::callbacks() const { return hub_.callbacks(); }
const Projects& HubPageHost::projects() const { return hub_.projects(); }
// Each entry carries its page index because missing buttons are skipped: if button 2 is null, the
// third entry holds index 3. A button that is merely hidden, such as the administrator's without
// the role, is still listed.
std::vector<NavigationEntry> HubPageHost::navigation() const {
    std::vector<NavigationEntry> entries;
    for (int index = 0; index < AuthorHub::PAGE_COUNT; ++index)
        if (QPushButton* button = hub_.nav_buttons()[std::size_t(index)]) entries.push_back({button->text(), index});
    return entries;
}
bool HubPageHost::admin_authorized() const { return hub_.admin_authorized(); }
// The reader journal's saved readers arrive with the reader subsystem; until then none.
Json HubPageHost::saved_readers() const { return Json::array(); }
QImage HubPageHost::dashboard_asset(const QString& name) const { return workspace::load_dashboard_asset(name); }
void HubPageHost::show_page(int index) { hub_.show_page(index); }
void HubPageHost::manage_project(const ProjectPtr& project) { hub_.manage_project(project); }
void HubPageHost::exit_requested() { emit hub_.exit_requested(); }
void HubPageHost::refresh() { hub_.refresh(); }
void HubPageHost::refresh_profile(bool sync) { hub_.refresh_profile(sync); }
// Returned by reference so that a page can change it. A new value while a profile sync runs makes
// the hub's poll_profile_sync discard that result.
int& HubPageHost::profile_identity_epoch() { return hub_.profile_identity_epoch(); }
// Requires that the settings builder below has already run for this hub, since the pointer is
// followed unchecked.
HubSettings& HubPageHost::settings_page() { return *settings; }
HubAccount* HubPageHost::account_page() { return account; }
AuthorTopBar* HubPageHost::top_bar() { return bar; }
DashboardHero* HubPageHost::dashboard_hero() { return hero; }
// Without an Insights page (its subsystem not installed) there is nothing to set.
void HubPageHost::set_insights_navigation(bool on) {
    const HubPage& insights = hub_.page(AuthorHub::PAGE_INSIGHTS);
    if (insights.set_overlay) insights.set_overlay(on);
}

// Whichever page is built first creates the host, and the later ones find it. Only direct children
// are searched, so a host deeper in the widget tree is not picked up.
HubPageHost& host_of(AuthorHub& hub) {
    if (auto* host = hub.findChild<HubPageHost*>(QStringLiteral("HubPageHost"), Qt::FindDirectChildrenOnly)) return *host;
    return *new HubPageHost(hub);
}

void install_own_pages(AuthorHubPages& pages) {
    if (!pages.settings) {
        pages.settings = [](AuthorHub& hub) {
            HubPageHost& host = host_of(hub);
            host.settings = new HubSettings(host);
            HubSettings* settings = host.settings;
            HubPage page{settings};
            // The callbacks hold the widget's pointer, so they may be called only while the page
            // lives.
            page.set_account = [settings](const Json& account) { settings->set_account(account); };
            // Read from the page at each call, so the hub gets the account as it stands then and
            // not as it was when the page was built.
            page.account = [settings] { return settings->account; };
            return page;
        };
    }
    if (!pages.account) {
        pages.account = [](AuthorHub& hub) {
            HubPageHost& host = host_of(hub);
            host.account = new HubAccount(host);
            // Only the widget is given. The other callbacks stay empty, which is why the hub tests
            // each one before it calls it.
            return HubPage{host.account};
        };
    }
    if (!pages.top_bar) {
        pages.top_bar = [](AuthorHub& hub) {
            HubPageHost& host = host_of(hub);
            host.bar = new AuthorTopBar(host);
            AuthorTopBar* bar = host.bar;
            HubPage page{bar};
            page.set_account = [bar](const Json& account) { bar->set_account(account); };
            return page;
        };
    }
    if (!pages.admin) {
        // The administrator page needs no host. It receives the role as a function, not a value,
        // so it can ask again after the role has been withdrawn.
        pages.admin = [](AuthorHub& hub, std::function<bool()> role_granted) {
            accounts::admin::AdminPage* admin =
                accounts::admin::make_admin_page(&hub, shell::prompts_for(&hub), std::move(role_granted));
            HubPage page{admin};
            // The hub's withdraw_role calls this, so that the page's content goes when the role
            // does.
            page.clear = [admin] { admin->clear(); };
            return page;
        };
    }
    if (!pages.dashboard) {
        // The Dashboard stays a stand-in until the library subsystem builds it; the banner sits on top.
        pages.dashboard = [](AuthorHub& hub) {
            HubPageHost& host = host_of(hub);
            auto* page = new QWidget;
            auto* layout = new QVBoxLayout(page);
            layout->setContentsMargins(24, 22, 24, 0);
            host.hero = new DashboardHero(host);
            layout->addWidget(host.hero);
            // The stretch of 1 gives this part the spare height, so the banner and the buttons
            // keep their own.
            layout->addWidget(placeholder_page(QStringLiteral("Dashboard")), 1);
            // Looked up once, while the page is built: a hook registered later brings no button.
            // The click handler copies the function, so it does not depend on this reference.
            if (const auto& show_download = host.registry().get<publish::PublishHooks>().show_reader_download) {
                auto* get_read = new QPushButton(QStringLiteral("Get Evrelle Read"), page);
                get_read->setObjectName(QStringLiteral("SecondaryButton"));
                get_read->setToolTip(QStringLiteral("Scan a QR code with your phone or copy the mobile app link."));
                layout->addWidget(get_read, 0, Qt::AlignLeft);
                QObject::connect(get_read, &QPushButton::clicked, page,
                                 shell::guarded(QStringLiteral("Get Evrelle Read"), [show_download, page] { show_download(page); }));
            }
            auto* reset = new QPushButton(QString::fromUtf8(DEBUG_DELETE_ALL_TEXT), page);
            reset->setObjectName(QString::fromLatin1(DEBUG_DELETE_ALL_BUTTON));
            // Hidden until a render confirms the role through refresh_content below.
            reset->hide();
            layout->addWidget(reset, 0, Qt::AlignLeft);
            QObject::connect(reset, &QPushButton::clicked, reset,
                             shell::guarded(QStringLiteral("Delete all (Debug)"), [&hub] {
                                 // Looked up at the click and not when the page was built, so an
                                 // unset callback makes the click do nothing.
                                 if (hub.callbacks().debug_delete_all) hub.callbacks().debug_delete_all();
                             }));
            HubPage made{page};
            // Asked at every render: the role can change between two.
            made.refresh_content = [&hub, reset = QPointer<QPushButton>(reset)](const Projects&, const Json& account) {
                // The button may be gone by the time of a render, hence the QPointer. It shows
                // only with both a callback and an account whose "administrative" is exactly true;
                // if either is lost, the next render hides it again.
                if (reset) reset->setVisible(bool(hub.callbacks().debug_delete_all) && exactly_true(account, "administrative"));
            };
            return made;
        };
    }
}

}  // namespace evrelle::author_hub
