/*
 * Fills the registry's hook tables with small lambdas through which the shell reaches the author
 * hub. Hooks that need the hub itself first look up the window's `WindowBridge`; without one they
 * do nothing or return an empty optional. The others pass the window or dialog on to the hub's own
 * functions. The pages are installed in the registry first, and each window reads them from there
 * when its hub is made.
 */
#include "author_hub/hub/hub_plugins.h"

#include "author_hub/hub/hub_actions.h"
#include "author_hub/hub/hub_own_pages.h"
#include "author_hub/hub/hub_pages.h"
#include "author_hub/hub/hub_window.h"
#include "author_hub/hub/hub_workflows.h"
#include "author_hub/pages/top_bar.h"
#include "author_hub/records.h"
#include "common/registry.h"
#include "shell/author_hub_hooks.h"
#include "shell/main_window.h"
#include "shell/notes_view.h"

#include <array>
#include <functional>
#include <utility>

namespace evrelle::author_hub {

void install(Registry& registry) {
    install_own_pages(registry.edit<AuthorHubPages>());
    shell::AuthorHubHooks& hooks = registry.edit<shell::AuthorHubHooks>();
    // The factories are read when a window asks for its hub, not when this hook is set, so a page
    // that a subsystem installs after this call is still picked up.
    hooks.install_author_hub = [](shell::MainWindow& window) {
        install_author_hub(window, window.registry().get<AuthorHubPages>());
    };
    hooks.author_access_ready = [](const shell::MainWindow& window) { return author_access_ready(window); };
    hooks.account_profile = [](const shell::MainWindow& window) -> std::optional<Json> {
        const WindowBridge* held = bridge(window);
        return held ? held->profile : std::nullopt;
    };
    hooks.show_author_workspace = [](shell::MainWindow& window) { show_author_workspace(window); };
    hooks.show_page = [](shell::MainWindow& window, int page) {
        if (WindowBridge* held = bridge(window)) held->hub->show_page(page);
    };
    hooks.close_author_access = [](shell::MainWindow& window) { close_author_access(window); };
    hooks.exec_workflow = [](QDialog& dialog, std::function<void()> on_navigate) {
        return exec_workflow(dialog, std::move(on_navigate));
    };
    hooks.refresh_hub = [](shell::MainWindow& window) {
        if (WindowBridge* held = bridge(window)) held->hub->refresh();
    };
    hooks.notifications_changed = [](shell::MainWindow& window) {
        WindowBridge* held = bridge(window);
        if (!held) return;
        // The top bar comes from a replaceable factory: a missing widget or one of another class
        // casts to null and is skipped.
        if (auto* bar = qobject_cast<AuthorTopBar*>(held->hub->top_bar().widget)) bar->refresh_notifications();
        // A cloud sync ended, whichever page asked for it: the shown page takes what it brought.
        held->hub->reload_library();
    };
    hooks.library_books = [](shell::MainWindow& window) -> std::optional<std::vector<std::array<QString, 3>>> {
        WindowBridge* held = bridge(window);
        // Until the library is "ready" the answer is nullopt, not an empty list, so the caller can
        // tell "not loaded" from "no books".
        if (!held || held->hub->library_state() != QLatin1String("ready")) return std::nullopt;
        std::vector<std::array<QString, 3>> books;
        // Each row is read by position: project id, title, then the status as display text.
        for (const auto& project : held->hub->projects())
            books.push_back({project->project_id, project->title, status_text(project->status)});
        return books;
    };
    hooks.show_workflow = [](QWidget& widget, QWidget* window) { show_workflow(widget, window); };
    registry.edit<shell::NotesHooks>().return_to_beta_review = [](shell::MainWindow& window) {
        return_to_beta_review(window);
    };
    hooks.refresh_author_access = [](shell::MainWindow& window, const std::optional<Json>& profile) {
        refresh_author_access(window, profile);
    };
}

}  // namespace evrelle::author_hub
