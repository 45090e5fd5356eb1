#pragma once

#include <functional>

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
};

}  // namespace evrelle::shell
