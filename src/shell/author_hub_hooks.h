#pragma once

#include <QString>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <array>
#include <optional>
#include <vector>

class QDialog;
class QWidget;

namespace evrelle::shell {

class MainWindow;

// What the window asks of the author hub (the author workspace with its Beta Reading and Formatter
// pages), installed in the program's registry by the hub once it exists. Until then the account is
// never ready for Author features, so the window's Author entry points stay disabled and opening
// the workspace does nothing.
struct AuthorHubHooks {
    // The hub's pages as `show_page` takes them.
    static constexpr int PAGE_BETAS = 2;
    static constexpr int PAGE_FORMAT = 3;

    // Whether the signed-in account has an id, a verified e-mail and accepted terms.
    std::function<bool(const MainWindow& window)> author_access_ready;
    // Switches the window to the author workspace (nothing when access is not ready).
    std::function<void(MainWindow& window)> show_author_workspace;
    std::function<void(MainWindow& window, int page)> show_page;
    // Runs a dialog to its end, as a hub page while the hub shows; its result code. With
    // `on_navigate` (a Publish step's save) leaving the page through the hub runs it first and goes
    // ahead only once the dialog ended; without it the page has a back button.
    std::function<int(QDialog& dialog, std::function<void()> on_navigate)> exec_workflow;
    // Shows a window that stays open, as a hub page while the hub of `window` shows.
    std::function<void(QWidget& widget, QWidget* window)> show_workflow;
    // Applies an account profile, or none, to the window's Author entry points.
    std::function<void(MainWindow& window, const std::optional<nlohmann::json>& profile)> refresh_author_access;
    // Builds the hub as the window's second workspace page with its two commands; called once
    // while the window is built, after the menus, the Author Tools and the command rows exist.
    std::function<void(MainWindow& window)> install_author_hub;
    // The hub's library once it has loaded: each book's project id, title and status, in the hub's
    // order; nothing while it loads.
    std::function<std::optional<std::vector<std::array<QString, 3>>>(MainWindow& window)> library_books;
    // Reloads the hub's library when the hub is installed.
    std::function<void(MainWindow& window)> refresh_hub;
    // A cloud pass ended: the hub's bell reads the account's notifications again.
    std::function<void(MainWindow& window)> notifications_changed;
    // The window's close went ahead: no account state is restored into it afterwards.
    std::function<void(MainWindow& window)> close_author_access;
    // The window's current account profile ({`account`: …}), or none while signed out.
    std::function<std::optional<nlohmann::json>(const MainWindow& window)> account_profile;
};

// The account dialog, installed in the program's registry by the accounts subsystem; until it is,
// the window's account commands stay disabled.
struct AccountHooks {
    // Opens the account dialog over `window`; `root` is the installation folder. Gives the
    // account profile only when `return_authenticated` is asked for, the dialog ended accepted and
    // the account is ready for Author features.
    std::function<std::optional<nlohmann::json>(QWidget& window, const QString& root, bool return_authenticated)>
        show_account;
};

// The main window that holds `widget`, or null.
MainWindow* main_window_of(QWidget* widget);
// Runs `dialog` to its end over `parent` and gives its result code: through the hub when the
// window's registry has it (`on_navigate` as the hook takes it), else in the author look through
// the window's prompts (modally, also without a window).
int exec_workflow(QWidget* parent, QDialog& dialog, std::function<void()> on_navigate = {});
// Shows `widget`, a window that stays open, through the hub when installed, else as its own
// window, raised and active. Returns at once.
void show_workflow(QWidget& widget, QWidget* window);
// Tells every top-level main window that the account changed (`profile` none: signed out or
// unknown), through the hub's `refresh_author_access` of its registry.
void notify_author_access(const std::optional<nlohmann::json>& profile);

}  // namespace evrelle::shell
