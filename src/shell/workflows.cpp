// The account dialog and the author hub's workflows reach the window through these, so that they
// run the same way with or without the hub installed.
#include "common/json.h"
#include "common/registry.h"
#include "shell/author_hub_hooks.h"
#include "shell/main_window.h"
#include "shell/prompts.h"
#include "theme/author_theme.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <utility>
#include <vector>

namespace evrelle::shell {

MainWindow* main_window_of(QWidget* widget) {
    for (QWidget* each = widget; each; each = each->parentWidget()) {
        if (auto* window = qobject_cast<MainWindow*>(each)) return window;
    }
    return nullptr;
}

Prompts& prompts_for(QWidget* widget) {
    if (MainWindow* window = main_window_of(widget)) return window->prompts();
    static Prompts real;
    return real;
}

int exec_workflow(QWidget* parent, QDialog& dialog, std::function<void()> on_navigate) {
    MainWindow* window = main_window_of(parent ? parent : dialog.parentWidget());
    if (window) {
        if (const auto& hosted = window->registry().get<AuthorHubHooks>().exec_workflow)
            return hosted(dialog, std::move(on_navigate));
    }
    workspace::author_theme::apply_workflow_theme(&dialog);
    return window ? window->prompts().run(dialog) : dialog.exec();
}

void show_workflow(QWidget& widget, QWidget* window) {
    if (MainWindow* main = main_window_of(window)) {
        if (const auto& hosted = main->registry().get<AuthorHubHooks>().show_workflow) return hosted(widget, window);
    }
    widget.show();
    widget.raise();
    widget.activateWindow();
}

void notify_author_access(const std::optional<Json>& profile) {
    // A refresh may close or open windows; only those alive when it began are told, each once.
    std::vector<QPointer<MainWindow>> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<MainWindow*>(widget)) windows.emplace_back(window);
    }
    for (const QPointer<MainWindow>& window : windows) {
        if (!window) continue;
        if (const auto& refresh = window->registry().get<AuthorHubHooks>().refresh_author_access) refresh(*window, profile);
    }
}

}  // namespace evrelle::shell
