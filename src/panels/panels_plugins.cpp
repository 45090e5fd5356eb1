#include "panels/panels_plugins.h"

#include "panels/style_dialogs.h"
#include "shell/main_window.h"
#include "shell/window_hooks.h"

namespace evrelle::panels {

void install(Registry& registry) {
    shell::StyleDialogHooks& styles = registry.edit<shell::StyleDialogHooks>();
    styles.create = create;
    styles.manage = manage;
    styles.ask_name = [](shell::MainWindow& window, const QString& title,
                         const QString& initial) -> std::optional<QString> {
        const auto chosen = name_dialog(&window, title, initial, false);
        if (!chosen) return std::nullopt;
        return chosen->first;
    };
}

}  // namespace evrelle::panels
