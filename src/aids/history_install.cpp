#include "aids/history_dialog.h"
#include "aids/aids_plugins.h"
#include "shell/main_window.h"
#include "shell/menus.h"
#include "shell/window_hooks.h"

#include <QAction>
#include <QMenu>

namespace evrelle::aids {

void install_revision_history(Registry& registry) {
    // "Revision History" ends the View menu until the Author Tools menu takes it.
    registry.edit<shell::ChromeHooks>().install_revision_history = [](shell::MainWindow& window) {
        QMenu* view = window.menus().view;
        if (!view) return;
        QAction* action = view->addAction(QStringLiteral("Revision History"));
        QObject::connect(action, &QAction::triggered, &window, [&window] { open_history(window); });
    };
}

}  // namespace evrelle::aids
