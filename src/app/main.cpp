#include "app/plugins/program_plugins.h"
#include "common/registry.h"
#include "common/workers.h"
#include "editor/attachments.h"
#include "editor/paged_editor.h"
#include "shell/application.h"
#include "shell/main_window.h"
#include "shell/settings_hooks.h"
#include "shell/self_check.h"
#include "shell/startup.h"
#include "editor/text_box_view.h"

using namespace evrelle;

int main(int argc, char** argv) {
    // Before any thread exists: the allocator's arenas are chosen as threads first allocate.
    tune_allocator();
    // Every plug-in point of the program, filled here and handed down; it lives until exit.
    static Registry registry;

    editor::Attachments attachments;
    // Errors the editor catches at its own event boundaries go to the program's handler.
    attachments.report_exception = [](const std::exception& error) {
        shell::Application::report(error, QStringLiteral("  caught by the manuscript editor"));
    };
    registry.install(std::move(attachments));

    // The window's paragraph commands act on a text box while its text is edited.
    registry.install(shell::TextBoxEditing{
        [](editor::PagedEditor& editor) { return editor.text_box_view().text_box_editor() != nullptr; },
        [](editor::PagedEditor& editor) { editor.text_box_view().box_paragraph_dialog(); },
        [](editor::PagedEditor& editor, bool whole) { editor.text_box_view().remove_box_paragraph_spacing(whole); }});

    shell::StartupSteps steps;
    steps.build_window = [] {
        shell::WindowOptions options;
        options.registry = &registry;
        return std::make_unique<shell::MainWindow>(std::nullopt, false, std::move(options));
    };
    steps.open_startup_editor = [](QMainWindow& window, const std::optional<QString>& filename) {
        shell::open_startup_editor(static_cast<shell::MainWindow&>(window), filename);
    };
    steps.offer_recovery = [](QMainWindow& window) { static_cast<shell::MainWindow&>(window).offer_recovery(); };
    steps.self_check = [](const QString& folder) { return shell::run_self_check(folder, registry); };
    registry.install(std::move(steps));

    app::install_program(registry);
    return shell::run_program(argc, argv, registry);
}
