#include "word/ui/word_plugins.h"

#include "shell/window_hooks.h"
#include "word/docx_writer.h"

namespace evrelle::word {

void install(Registry& registry) {
    registry.edit<shell::WindowHooks>().write_docx = [](const model::ProjectRecord& project, const QString& path) {
        write_docx(project, path);
    };
}

}  // namespace evrelle::word
