/*
 * Opens the Format window for the active manuscript and puts that action into the registry hook.
 * The session remembers its window, so a second call shows the same one again unless it has
 * retired.
 */
#include "format_workspace/ui/format_workspace_plugins.h"

#include "common/error.h"
#include "format_workspace/format_workspace.h"
#include "format_workspace/ui/format_window.h"
#include "shell/author_hub_hooks.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/prompts.h"

#include <exception>

namespace evrelle::format_workspace {

void show_formatter(shell::MainWindow& window) {
    const QString title = QStringLiteral("Book Formatter");
    shell::DocumentSession* session = window.active_session();
    if (!session || session->read_only() || session->closed()) {
        window.prompts().message(&window, {QMessageBox::Information, title,
                                           QStringLiteral("Return to the current editable manuscript before formatting a book.")});
        return;
    }
    // A window being retired can still be alive until its deferred deletion runs, so finding one
    // is not enough: a retired one is replaced.
    auto* formatter = qobject_cast<FormatterWindow*>(session->formatter_window.data());
    if (!formatter || formatter->retired()) {
        try {
            formatter = new FormatterWindow(*session);
        } catch (const std::exception& failure) {
            window.prompts().message(&window, {QMessageBox::Warning, title, error_text(failure)});
            return;
        }
        // Reached only when the constructor did not throw, so the session never remembers a
        // half-built window.
        session->formatter_window = formatter;
    }
    shell::show_workflow(*formatter, &window);
}

void install(Registry& registry) { registry.edit<FormatWorkspaceHooks>().open_formatter = show_formatter; }

}  // namespace evrelle::format_workspace
