// The window's Publish start: the account re-checked with the service off the interface thread
// before the wizard opens.
#include "accounts/account_client.h"
#include "accounts/account_error.h"
#include "accounts/account_ready.h"
#include "aids/author_tools.h"
#include "author_hub/hub/author_hub.h"
#include "author_hub/hub/hub_window.h"
#include "common/paths.h"
#include "common/registry.h"
#include "common/workers.h"
#include "publish/publish_hooks.h"
#include "shell/author_hub_hooks.h"
#include "shell/command_registry.h"
#include "shell/main_window.h"
#include "shell/menus.h"

#include <QAction>
#include <QMenu>
#include <QScopeGuard>
#include <QTimer>
#include <exception>

namespace evrelle::author_hub {

PublishCheck check_publish_account(const ClientFactory& client_factory) {
    PublishCheck check;
    std::optional<accounts::EvrelleAccountClient> client;
    try {
        client.emplace(client_factory ? client_factory() : accounts::account_client());
    } catch (const std::exception&) {
        return check;
    }
    check.configuration_usable = true;
    if (!client->signed_in()) return check;
    try {
        check.profile = client->profile();
    } catch (const std::exception&) {
        // The account dialog answers a service failure.
    }
    return check;
}

bool publish_available(const shell::MainWindow& window) {
    return bool(window.registry().get<publish::PublishHooks>().show_publish_start);
}

void apply_publish_entries(shell::MainWindow& window) {
    const WindowBridge* held = bridge(window);
    const bool ready = author_access_ready(window);
    const bool idle = !held || !held->publish_future;
    const QString tip = QString::fromUtf8(ready ? ACCESS_READY_TIP : ACCESS_MISSING_TIP);
    shell::Menus& menus = window.menus();
    if (menus.publish) {
        menus.publish->setEnabled(ready && idle);
        menus.publish->menuAction()->setToolTip(tip);
    }
    if (menus.publish_action) {
        // Until Publish installs its start, enabling the command would offer one that does nothing.
        const bool works = window.commands().wired(menus.publish_action) || publish_available(window);
        menus.publish_action->setEnabled(ready && idle && works);
        menus.publish_action->setToolTip(tip);
    }
}

void start_publish(shell::MainWindow& window) {
    WindowBridge* held = bridge(window);
    if (!held || !author_access_ready(window) || held->publish_future) return;
    aids::AuthorTools* tools = aids::author_tools(window);
    if (!tools) return;
    held->publish_future = tools->pool().submit([] { return check_publish_account(); });
    apply_publish_entries(window);
    window.setCursor(Qt::BusyCursor);
    held->publish_timer->start();
}

void poll_publish_start(shell::MainWindow& window) {
    WindowBridge* held = bridge(window);
    if (!held || !held->publish_future || !held->publish_future->isFinished()) return;
    held->publish_timer->stop();
    QFuture<PublishCheck> job = *held->publish_future;
    held->publish_future.reset();
    window.unsetCursor();
    apply_publish_entries(window);

    PublishCheck check;
    try {
        check = job.result();
    } catch (const std::exception&) {
        // Counted as an unusable configuration: the account dialog says why.
    }
    // However the start ends (the wizard closed, the account dialog left, a save declined), the
    // sidebar marks the page the hub shows, not the Publish entry that began it.
    const auto mark_shown = qScopeGuard([&window] {
        if (WindowBridge* now = bridge(window); now && now->hub) now->hub->check_shown();
    });
    const auto& show_account = window.registry().get<shell::AccountHooks>().show_account;
    if (!check.configuration_usable) {
        if (show_account) show_account(window, resource_root(), false);
        return;
    }
    std::optional<Json> profile = check.profile;
    if (!accounts::publishing_account_ready(profile)) {
        profile = show_account ? show_account(window, resource_root(), true) : std::nullopt;
    }
    if (!accounts::publishing_account_ready(profile)) return;
    const auto& show_start = window.registry().get<publish::PublishHooks>().show_publish_start;
    if (!show_start) return;
    QPointer<AuthorHub> hub = held->hub;
    const auto wizard_over = qScopeGuard([hub] {
        // The wizard saved, published or dropped a draft: the pages show the library as it now stands.
        if (hub) hub->refresh();
    });
    show_start(window, json_member(*profile, "account", null_json()));
}

}  // namespace evrelle::author_hub
