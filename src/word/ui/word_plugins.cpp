/*
 * Hands the registry a set of lambdas that forward to the Word export, import and merge functions.
 * An import result travels between the reading and the installing hook inside a std::any, so the
 * hooks' signatures need no Word type.
 */
#include "word/ui/word_plugins.h"

#include "shell/self_check.h"
#include "shell/window_hooks.h"
#include "word/docx_writer.h"
#include "word/ui/editing_copy_ui.h"
#include "word/ui/merge_dialog.h"
#include "word/ui/word_import.h"

namespace evrelle::word {

void install(Registry& registry) {
    shell::WindowHooks& hooks = registry.edit<shell::WindowHooks>();
    hooks.write_docx = [](const model::ProjectRecord& project, const QString& path) { write_docx(project, path); };
    hooks.open_word = [](shell::DocumentSession& session, const QString& filename) -> std::optional<bool> {
        // The optional returned here holds a value in either case; false inside it means the
        // reading failed.
        return open_word(session, filename);
    };
    hooks.read_word = [](shell::DocumentSession& session, const QString& filename) -> std::optional<std::any> {
        if (std::optional<ImportResult> result = read_word(session, filename)) return std::any(std::move(*result));
        return std::nullopt;
    };
    hooks.install_word = [](shell::DocumentSession& session, const std::any& result) {
        // The cast throws std::bad_any_cast unless the value holds an ImportResult, as the
        // read_word hook stores it. The result is copied, so the caller's value stays whole.
        return install_word(session, std::any_cast<const ImportResult&>(result));
    };
    hooks.show_merge = [](shell::MainWindow& window, bool existing) { show_merge(window, existing); };
    registry.edit<shell::SelfCheckHooks>().word_round_trip = [](const model::ProjectRecord& project, const QString& path) {
        write_docx(project, path);
        return import_docx(path).project;
    };
    install_editing_copies(registry);
}

}  // namespace evrelle::word
